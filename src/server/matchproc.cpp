// A match process: the forked server runs one game with the game's own
// code (the match as a local game plays it, on a real clock), its sides
// played by people through the server or by the computer. Its screen
// stream goes to the server over the channel; the people's actions come
// back from it, and their other keys reach the game's keyboard (the wait
// between rounds) through standard input. It ends after the game-over page,
// on a forfeit, or when the server goes.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include "engine/match.h"
#include "frontend/frontend.h"
#include "net/guard.h"
#include "net/socket.h"
#include "platform/platform.h"
#include "platform/publish.h"
#include "record/record.h"
#include "server/internal.h"

namespace server {

namespace {

constexpr uint64_t HeartbeatMs = 1000;
constexpr uint64_t GameOverStayMs = 10000;  // the game-over page, before the match ends by itself
constexpr uint64_t StalledServerMs = 10000;
constexpr size_t MaxQueued = 16;
constexpr uint64_t ActionsKeepMs = 1000;
// zlib's level for a match's recording: hundreds are written at once, and
// the best level costs far more time for a few percent of size.
constexpr int RecordLevel = 6;

struct QueuedActions {
  Commands Actions;
  uint64_t Ms;
};

struct ChildState {
  int Channel = -1;
  int KeysIn = -1;  // the write end of standard input's pipe
  std::string In;
  std::deque<QueuedActions> Actions[3];
  net::ActionLimit Limits[3];
  uint64_t StartMs = 0, SentMs = 0, OverMs = 0;
  bool ResultSent = false;
  bool TroubleSaid = false;  // the recording's failure is in the log
  timer_t Timer{};
};
ChildState Child;

// Every way out: the recording finished first (its zlib end and index), so
// a match that ends leaves a whole file; a killed one leaves what its writer
// flushed, at most a second behind.
[[noreturn]] void End(int code) {
  record::StopRecording(true);
  _exit(code);
}

// A recording the disk stopped taking is given up at once, said once; the
// match goes on without it.
void WatchRecording() {
  if (Child.TroubleSaid || !record::Recording()) return;
  const std::string trouble = record::RecordingTrouble();
  if (trouble.empty()) return;
  Child.TroubleSaid = true;
  Log("a match's recording stopped early (" + trouble + "): the match goes on unrecorded");
  record::StopRecording(true);
}

// Writes all of bytes, waiting for the server to take them; a server that
// takes nothing for long is gone, and so is the match.
void Write(const std::string& bytes) {
  size_t at = 0;
  const uint64_t until = net::MonotonicMs() + StalledServerMs;
  while (at < bytes.size()) {
    if (!net::SendSome(Child.Channel, bytes, at)) End(0);
    if (at == bytes.size()) break;
    if (net::MonotonicMs() > until) End(0);
    pollfd wait = {Child.Channel, POLLOUT, 0};
    poll(&wait, 1, 100);
  }
  Child.SentMs = net::MonotonicMs();
}

void Send(stream::MessageType type, std::string_view payload) {
  std::string out;
  stream::AppendMessage(out, type, payload);
  Write(out);
}

uint8_t Round() { return static_cast<uint8_t>(::Match.Level + 1 > 255 ? 255 : ::Match.Level + 1); }

void SendResult(uint8_t winner, uint8_t forfeited) {
  if (Child.ResultSent) return;
  Child.ResultSent = true;
  MatchResult result;
  result.Winner = winner;
  result.Forfeited = forfeited;
  result.Rounds = Round();
  result.Seconds = static_cast<uint32_t>((net::MonotonicMs() - Child.StartMs) / 1000);
  Send(stream::MessageType::Bye, ResultPayload(result));
}

void SendFrame(const stream::Frame& frame, const stream::Page&) {
  Send(stream::MessageType::Frame, stream::EncodeFrame(frame));
}

// A person's keys that are no actions reach the game's keyboard as a
// terminal would send them: plain characters only.
void KeysToKeyboard(std::string_view keys) {
  std::string plain;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == 0) {
      ++i;
      continue;
    }
    plain.push_back(keys[i]);
  }
  if (!plain.empty() && write(Child.KeysIn, plain.data(), plain.size()) < 0) {
    // A full pipe drops keys nobody is reading.
  }
}

bool TakeMessage(const stream::Message& message, uint64_t now) {
  const std::string_view p = message.Payload;
  const auto type = static_cast<stream::MessageType>(message.Type);
  if (p.empty()) return false;
  const int side = static_cast<uint8_t>(p[0]);
  if (type == stream::MessageType::Bye) {
    if (side == 0) End(0);  // the server stops
    if (side != 1 && side != 2) return false;
    SendResult(static_cast<uint8_t>(3 - side), static_cast<uint8_t>(side));
    End(0);
  }
  if (side != 1 && side != 2) return false;
  if (type == stream::MessageType::Actions && p.size() == 2) {
    std::deque<QueuedActions>& queue = Child.Actions[side];
    const Commands commands = static_cast<Commands>(static_cast<uint8_t>(p[1])) & PlayerCommandMask;
    if (commands != NoCommands && queue.size() < MaxQueued && Child.Limits[side].Take(now))
      queue.push_back({commands, now});
    return true;
  }
  if (type == stream::MessageType::Keys) {
    KeysToKeyboard(p.substr(1));
    return true;
  }
  return false;
}

// The outside-input service: the server's messages, the heartbeat, the
// result once the game is over, and the end after the game-over page.
bool ServeChannel() {
  const uint64_t now = net::MonotonicMs();
  const bool open = net::ReceiveSome(Child.Channel, Child.In, 65536);
  bool arrived = false;
  size_t at = 0;
  for (;;) {
    stream::Message message;
    size_t used = 0;
    const auto read = stream::ReadMessage(std::string_view(Child.In).substr(at), message, used);
    if (read == stream::ReadResult::NeedMore) break;
    if (read == stream::ReadResult::Bad || !TakeMessage(message, now)) End(1);
    at += used;
    arrived = true;
  }
  Child.In.erase(0, at);
  if (!open) End(0);  // the server is gone
  if (::Match.GameOver && !Child.ResultSent) {
    SendResult(::Match.Winner, 0);
    Child.OverMs = now;
  }
  if (Child.ResultSent && now - Child.OverMs >= GameOverStayMs) End(0);
  WatchRecording();
  if (now - Child.SentMs >= HeartbeatMs) Send(stream::MessageType::Welcome, std::string(1, static_cast<char>(Round())));
  return arrived;
}

Commands TakeRemote(int p, PassKind) {
  std::deque<QueuedActions>& queue = Child.Actions[p];
  const uint64_t now = net::MonotonicMs();
  while (!queue.empty() && now - queue.front().Ms > ActionsKeepMs) queue.pop_front();
  if (queue.empty()) return NoCommands;
  const Commands commands = queue.front().Actions;
  queue.pop_front();
  return commands;
}

unsigned RemoteTicks(int p, uint16_t) { return Child.Actions[p].empty() ? NoSeatCommand : 0; }

constexpr SeatSource RemoteSeat = {TakeRemote, RemoteTicks, false};

// The server's signals are blocked for its signal descriptor; a match
// takes the defaults back, and dies with the server.
void ResetSignals() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_UNBLOCK, &all, nullptr);
  for (int signal : {SIGTERM, SIGINT, SIGCHLD, SIGPIPE, SIGHUP}) std::signal(signal, SIG_DFL);
  std::signal(SIGPIPE, SIG_IGN);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// Wakes the game's waits every half second, so the heartbeat goes and the
// game-over page ends even while the game waits for a key.
void StartWakeTimer() {
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGIO;
  if (timer_create(CLOCK_MONOTONIC, &event, &Child.Timer) != 0) return;
  itimerspec every{};
  every.it_value.tv_nsec = every.it_interval.tv_nsec = 500 * 1000000L;
  timer_settime(Child.Timer, 0, &every, nullptr);
}

}  // namespace

void RunMatchProcess(int channel, const MatchSeats& seats, StartMatchMachine start, const std::string& recordTo) {
  ResetSignals();
  Child.Channel = channel;
  int keys[2];
  if (pipe2(keys, O_CLOEXEC) != 0 || dup2(keys[0], STDIN_FILENO) < 0) End(1);
  close(keys[0]);
  Child.KeysIn = keys[1];
  fcntl(Child.KeysIn, F_SETFL, fcntl(Child.KeysIn, F_GETFL) | O_NONBLOCK);
  net::RaiseSigio(channel);
  Child.StartMs = Child.SentMs = net::MonotonicMs();
  start();
  std::string why;
  if (!recordTo.empty() && !record::StartRecording(recordTo, why, RecordLevel)) Log("a match is not recorded: " + why);
  StartWakeTimer();
  plat::AddFrameConsumer(SendFrame);
  plat::SetOutsideService(ServeChannel);
  PauseAllowed = seats.Pausable;
  for (int p = 1; p <= 2; ++p) {
    Seats[p] = &RemoteSeat;
    if (seats.Computer[p]) bot::SeatComputer(p, seats.Levels[p]);
  }
  PlayLoneMatch();
  plat::KeyPressed();  // the last frame out
  SendResult(::Match.Winner, 0);
  End(0);
}

}  // namespace server
