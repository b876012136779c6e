// A match as the server holds it: the forked process, its channel, the
// page its stream left, its heartbeat and its result.
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/socket.h"
#include "server/internal.h"

namespace server {

namespace {

// Holds the server's end of a match. StartMatch forks the process and joins it by a socket pair,
// ReadMatch turns what arrives into the page, round and result kept in Match, and SendToMatch
// queues messages the other way. Partial input waits in In, and unsent output waits in Out from
// OutAt on. ResultPayload and DecodeResult are two halves of one 7-byte format and must change
// together; Get32 reads its seconds, low byte first.
uint32_t Get32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return value;
}

// The child keeps the channel as descriptor 3 and closes every other of
// the server's (the listening sockets, the people's connections).
int KeepOnly(int channel) {
  // The channel must be at 3 before the next line, which closes everything from 4 up, its old
  // descriptor included.
  if (channel != 3 && dup2(channel, 3) < 0) _exit(1);
  close_range(4, ~0U, 0);
  return 3;
}

}  // namespace

// Three single bytes, then the seconds low byte first: 300 is sent as 44, 1, 0, 0.
std::string ResultPayload(const MatchResult& result) {
  std::string out;
  out.push_back(static_cast<char>(result.Winner));
  out.push_back(static_cast<char>(result.Forfeited));
  out.push_back(static_cast<char>(result.Rounds));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(result.Seconds >> (8 * i) & 0xFF));
  return out;
}

bool DecodeResult(std::string_view payload, MatchResult& result) {
  if (payload.size() != 7) return false;
  // Filled apart from result, so a refused payload leaves the caller's value as it was.
  MatchResult r;
  r.Winner = static_cast<uint8_t>(payload[0]);
  r.Forfeited = static_cast<uint8_t>(payload[1]);
  r.Rounds = static_cast<uint8_t>(payload[2]);
  r.Seconds = Get32(payload, 3);
  if (r.Winner > 2 || r.Forfeited > 2) return false;
  result = r;
  return true;
}

std::unique_ptr<Match> StartMatch(int id, const MatchSeats& seats, StartMatchMachine start,
                                  const std::vector<int>&, std::string& why, const std::string& recordTo) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    why = std::string("no channel for a match: ") + std::strerror(errno);
    return nullptr;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    why = std::string("no process for a match: ") + std::strerror(errno);
    close(ends[0]);
    close(ends[1]);
    return nullptr;
  }
  if (pid == 0) {
    // Does not come back: RunMatchProcess ends the process itself, so the child never runs the
    // server's code below.
    RunMatchProcess(KeepOnly(ends[1]), seats, start, recordTo);
  }
  // With the server's copy closed, the child's exit shows up as the end of the stream on ends[0].
  close(ends[1]);
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  auto match = std::make_unique<Match>();
  match->Id = id;
  match->Pid = pid;
  match->Fd = ends[0];
  match->Seats = seats;
  // HeardMs starts at the start time, so silence is measured from there until the first message.
  match->StartedMs = match->HeardMs = net::MonotonicMs();
  return match;
}

bool ReadMatch(Match& match, size_t budget, uint64_t nowMs, bool& pageChanged) {
  // A closed channel does not return at once: what had already arrived is still read below, so a
  // final result is not lost.
  const bool open = net::ReceiveSome(match.Fd, match.In, budget);
  size_t at = 0;
  bool good = true;
  for (;;) {
    stream::Message message;
    size_t used = 0;
    const auto read = stream::ReadMessage(std::string_view(match.In).substr(at), message, used);
    if (read == stream::ReadResult::NeedMore) break;
    if (read == stream::ReadResult::Bad) {
      good = false;
      break;
    }
    at += used;
    match.HeardMs = nowMs;
    const auto type = static_cast<stream::MessageType>(message.Type);
    if (type == stream::MessageType::Frame) {
      stream::Frame frame;
      std::string error;
      if (!stream::DecodeFrame(message.Payload, frame, error)) {
        good = false;
        break;
      }
      stream::ApplyFrame(match.Page, frame);
      match.HavePage = true;
      match.PageMs = frame.Ms;
      for (const stream::Tone& tone : frame.Tones) {
        // Tones add up over frames until someone takes them, and those beyond the limit are
        // dropped.
        if (match.Tones.size() < stream::MaxTonesPerFrame) match.Tones.push_back(tone);
      }
      pageChanged = true;
    } else if (type == stream::MessageType::Welcome && message.Payload.size() == 1) {
      match.Round = static_cast<uint8_t>(message.Payload[0]);
    } else if (type == stream::MessageType::Bye && DecodeResult(message.Payload, match.Result)) {
      match.HaveResult = true;
    } else {
      good = false;
      break;
    }
  }
  // Removes only whole messages; the start of an unfinished one stays for the next call.
  match.In.erase(0, at);
  return open && good;
}

void SendToMatch(Match& match, stream::MessageType type, std::string_view payload) {
  if (match.Fd < 0) return;
  if (match.OutAt == match.Out.size()) {
    match.Out.clear();
    match.OutAt = 0;
  }
  // A match that takes nothing is judged by its silence, not by this.
  if (match.Out.size() - match.OutAt > 65536) return;
  // Too long a backlog drops a whole message before it is added, never part of one, so the stream
  // stays readable.
  stream::AppendMessage(match.Out, type, payload);
  net::SendSome(match.Fd, match.Out, match.OutAt);
}

}  // namespace server
