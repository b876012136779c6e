// A viewer on its own terminal: the connection to the host, the host's page
// copied into the console for the presenter to draw, the host's tones on
// the speaker, and a remote player's keys sent as its side's actions.
//
// The viewer waits on the keyboard and the socket together: the socket
// raises SIGIO, which wakes the backend's key wait and runs the
// outside-input service here; a timer raising the same signal wakes it for
// the next tone. Nothing spins.
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "input/keyboard.h"
#include "net/internal.h"
#include "net/net.h"
#include "platform/controls.h"
#include "platform/platform.h"

namespace net {

namespace {

constexpr int ConnectWithinMs = 10000;
constexpr int WelcomeWithinMs = 15000;
constexpr size_t HostReadBudget = 65536;
constexpr size_t MaxUnsent = 1024;  // actions a stalled host has not taken are dropped past this
constexpr uint8_t VisibleCursorStart = 6, CursorEnd = 7, HiddenCursor = 0x20;

struct ClientState {
  int Fd = -1;
  ViewerState View;
  std::string Out;
  size_t OutAt = 0;
  timer_t Timer{};
  bool HaveTimer = false;
  Predictor Predict;  // a player's own piece, ahead of the host
};
ClientState Client;
ClientKey Key;

// The host's page, with a player's own piece where its keys not yet taken
// put it.
void ShowPage() {
  if (Client.View.PieceCame) {
    Client.View.PieceCame = false;
    Client.Predict.Confirm(Client.View.Piece);
  }
  stream::Page page = Client.View.Page;
  Client.Predict.Show(page);
  std::memcpy(plat::ScreenMemory(), page.Cells, plat::ScreenBytes);
  plat::GotoXY(page.CursorColumn, page.CursorLine);
  plat::SetCursorLines(page.CursorVisible ? VisibleCursorStart : HiddenCursor, CursorEnd);
  Client.View.PageChanged = false;
}

void ArmTimer(uint64_t inMs) {
  if (!Client.HaveTimer) return;
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(inMs / 1000);
  when.it_value.tv_nsec = static_cast<long>(inMs % 1000) * 1000000;
  timer_settime(Client.Timer, 0, &when, nullptr);  // 0 disarms
}

// With no speaker to hear them, the tones are let go at once rather than
// woken for.
void PlayDueTones(uint64_t nowMs) {
  uint16_t hz;
  if (!plat::SpeakerAudible()) nowMs = UINT64_MAX;
  while (Client.View.Tones.TakeDue(nowMs, hz)) {
    if (hz != 0) plat::Sound(hz);
    else plat::NoSound();
  }
  uint64_t due;
  ArmTimer(Client.View.Tones.NextDue(due) ? (due > nowMs ? due - nowMs : 1) : 0);
}

void Send(stream::MessageType type, std::string_view payload);

// The outside-input service: what the host sent, the actions not yet sent,
// the host's echo answered, the tones that are due. True when the page
// changed or the session ended.
bool ServeViewer() {
  ClientState& c = Client;
  const uint64_t now = MonotonicMs();
  std::string bytes;
  const bool open = ReceiveSome(c.Fd, bytes, HostReadBudget);
  // Fed even with no new bytes: a browser inflates later and wakes this
  // service when it has, and the page waiting then must be taken.
  FeedViewer(c.View, bytes, now);
  if (!open && c.View.At != ViewerState::Stage::Ended) {
    c.View.At = ViewerState::Stage::Ended;
    c.View.End = "the host closed the connection (its game ended or stopped)";
  }
  if (!c.View.Echo.empty()) Send(stream::MessageType::Echo, std::exchange(c.View.Echo, {}));
  if (c.OutAt < c.Out.size()) SendSome(c.Fd, c.Out, c.OutAt);
  PlayDueTones(now);
  const bool changed = c.View.PageChanged;
  if (changed) ShowPage();
  return changed || c.View.At == ViewerState::Stage::Ended;
}

void Send(stream::MessageType type, std::string_view payload) {
  ClientState& c = Client;
  if (c.OutAt == c.Out.size()) {
    c.Out.clear();
    c.OutAt = 0;
  }
  if (c.Out.size() - c.OutAt > MaxUnsent) return;
  stream::AppendMessage(c.Out, type, payload);
  SendSome(c.Fd, c.Out, c.OutAt);
}

void MakeToneTimer() {
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGIO;
  Client.HaveTimer = timer_create(CLOCK_MONOTONIC, &event, &Client.Timer) == 0;
}

// The server's challenge, signed with the viewer's key; false with the reason.
bool AnswerChallenge(std::string& error) {
  ClientState& c = Client;
  const std::string challenge = std::move(c.View.Challenge);
  c.View.Challenge.clear();
  KeyProof proof;
  if (Key.Sign == nullptr || !Key.Sign(ProofMessage(challenge), proof.Kind, proof.Public, proof.Signature)) {
    error = Key.Sign == nullptr ? "the host asked for a key this client does not have" : "the key could not sign";
    return false;
  }
  stream::AppendMessage(c.Out, stream::MessageType::Proof, ProofPayload(proof));
  SendSome(c.Fd, c.Out, c.OutAt);
  return true;
}

// For the benchmarks: with BRICKDUEL_PREDICTION_LOG naming a file, a
// player's client appends "predicted N corrected M" to it as it ends.
void WriteStats() {
  const char* path = std::getenv("BRICKDUEL_PREDICTION_LOG");
  if (path == nullptr || *path == '\0') return;
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "predicted %u corrected %u\n", Client.Predict.Predicted(), Client.Predict.Corrected());
    std::fclose(file);
  }
}

[[noreturn]] void Leave(int status, const std::string& line) {
  plat::NoSound();
  WriteStats();
  plat::Exit(status, line);
}

// Waits for the host's first answer; false with the reason when there is none.
bool AwaitWelcome(std::string& error) {
  ClientState& c = Client;
  const uint64_t until = MonotonicMs() + WelcomeWithinMs;
  while (c.View.At == ViewerState::Stage::AwaitWelcome) {
    const uint64_t now = MonotonicMs();
    if (now >= until) {
      error = "the host did not answer within " + std::to_string(WelcomeWithinMs / 1000) + " seconds";
      return false;
    }
    pollfd wait = {c.Fd, POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(until - now)) <= 0) continue;
    std::string bytes;
    const bool open = ReceiveSome(c.Fd, bytes, HostReadBudget);
    FeedViewer(c.View, bytes, MonotonicMs());
    if (!c.View.Challenge.empty() && !AnswerChallenge(error)) return false;
    if (!open && c.View.At == ViewerState::Stage::AwaitWelcome) {
      error = "the host closed the connection without an answer";
      return false;
    }
  }
  if (c.View.At == ViewerState::Stage::Ended) {
    error = c.View.End;
    return false;
  }
  return true;
}

}  // namespace

void UseClientKey(const ClientKey& key) { Key = key; }

bool ConnectViewer(const ViewerConfig& config, std::string& error) {
  ClientState& c = Client;
  c = ClientState{};
  c.Fd = ConnectTo(config.Host, config.Port, ConnectWithinMs, error);
  if (c.Fd < 0) return false;
  TuneConnection(c.Fd);
  Role role = config.Watch ? Role::Watcher : config.Code.empty() ? Role::Lobby : Role::Player;
  if (role == Role::Lobby && Key.Ready != nullptr && Key.Ready()) role = Role::KnownLobby;
  const Hello hello{stream::ProtocolVersion, role, config.Code};
  stream::AppendMessage(c.Out, stream::MessageType::Hello, HelloPayload(hello));
  if (!SendSome(c.Fd, c.Out, c.OutAt) || c.OutAt != c.Out.size()) {
    error = "the host closed the connection";
  } else if (AwaitWelcome(error)) {
    return true;
  }
  close(c.Fd);
  c.Fd = -1;
  return false;
}

void RunViewer() {
  ClientState& c = Client;
  RaiseSigio(c.Fd);
  MakeToneTimer();
  plat::SetOutsideService(ServeViewer);
  ShowPage();
  const bool player = c.View.Seat.Kind == Role::Player;
  plat::SetOwnSide(player ? c.View.Seat.Side : 0);
  // The viewer's keys are the default layouts (ViewerCommands): the page's
  // legend, touch buttons and gamepads press them.
  InstallDefaultBindings();
  // In a server's lobby every key goes to the server, which draws the
  // lobby and plays a match's keys itself, Ctrl-C too: it takes a player
  // from a match back to the lobby, as in every door; the server's
  // goodbye (X) ends the client.
  const bool lobby = c.View.Seat.Kind == Role::Lobby;
  LeaveKeys leave;
  bool asking = false;
  for (;;) {
    // A server's goodbye (leaving its lobby, or it stopping) is a clean end.
    if (c.View.At == ViewerState::Stage::Ended) Leave(lobby && c.View.SaidBye ? 0 : 1, "brickduel: " + c.View.End);
    if (asking != leave.Asking(MonotonicMs())) {
      asking = !asking;
      plat::ShowNote(asking ? LeaveQuestion : "");
    }
    // While the question stands, the wait for a key ends in time to take it away.
    if (!(asking ? plat::KeyWithin(100) : plat::KeyPressed())) continue;
    KeyRecord key;
    ReadKeyRecord(key, KeyRead::Classified);
    if (lobby) {
      Send(stream::MessageType::Keys, KeyBytes(key));
      continue;
    }
    const LeaveKeys::Step step = leave.Key(key, player, MonotonicMs());
    if (step == LeaveKeys::Step::Leave) Leave(0, player ? "brickduel: you left the game" : "brickduel: you stopped watching");
    const Commands commands = player ? ViewerCommands(key, c.View.Seat.Side) : NoCommands;
    if (commands == NoCommands) continue;
    Send(stream::MessageType::Actions, ActionsPayload(commands, c.Predict.Press(commands)));
    ShowPage();
  }
}

}  // namespace net
