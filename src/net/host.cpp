// The host: the listening socket, the viewers' connections and their
// hellos, the frames that go out to every viewer, and the remote player's
// seat, which plays the actions that came since the last pass.
//
// Nothing here blocks: every socket is non-blocking, a viewer that does not
// keep up has frames dropped (bounded queue) and gets one whole page once
// it has caught up, and a client is read at most PeerReadBudget bytes a service.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>

#include "engine/match.h"
#include "net/door.h"
#include "net/internal.h"
#include "net/net.h"
#include "platform/platform.h"
#include "platform/publish.h"

namespace net {

namespace {

constexpr int MaxWatchers = 8;
// Connections that have said nothing for SilentGraceMs, in all and from
// one address: past either, the later ones are told the host is busy. One
// that says hello within the grace (as every client does at once) never
// is, whoever else connects from its address.
constexpr int MaxAwaitingHello = 16;
constexpr int MaxAwaitingHelloPerAddress = 4;
constexpr uint64_t SilentGraceMs = 1000;
// Wrong codes whose answers wait for the guard: past this many the oldest
// is closed unanswered, and none waits longer than HeldAtMostMs.
constexpr int MaxHeld = 16;
constexpr uint64_t HeldAtMostMs = 30000;
// Past this many, a newcomer takes the place of a refused connection whose
// last bytes are out, else of the longest silent one, else of a closing one
// still sending, else of the oldest wrong code waiting for its answer; only
// when none is there is it closed.
constexpr size_t MaxPeers = 64;
constexpr uint64_t HelloWithinMs = 10000;
constexpr uint64_t LingerMs = 2000;  // a refused or replaced viewer's last bytes
constexpr size_t SendQueueLimit = 32768;
constexpr int ViewerCompression = 6;  // zlib's default: nine viewers' frames cost little
constexpr size_t PeerReadBudget = 4096;
constexpr size_t MaxQueuedActions = 16;
// Actions no pass took within this time (no round or shop was running) are
// dropped rather than played into the next round.
constexpr uint64_t ActionsKeepMs = 1000;
// The heartbeat: an echo to the player this often, its answer's time the
// player's round trip. It rides with a frame; with none going it goes
// alone this late; unanswered this long, it is taken as lost.
constexpr uint64_t EchoEveryMs = 2000;
constexpr uint64_t EchoAloneAfterMs = 1000;
constexpr uint64_t EchoLostMs = 10000;
// A frame that only changes the tone waits ToneHoldMs for the next frame
// (internal.h); a timer raising SIGIO sends it on time while the game waits.

struct Peer {
  int Fd = -1;
  PeerStage Stage = PeerStage::AwaitHello;
  std::string Address;
  uint64_t SinceMs = 0;  // connected, or (Closing) refused
  std::string In;
  std::string Out;
  size_t OutAt = 0;
  bool Behind = false;   // frames were dropped: a whole page is due once Out drains
  bool Closing = false;  // refused or replaced: closes once its last bytes are out
  bool Shut = false;     // our side of it is shut
  bool Dead = false;
  bool Held = false;     // said a wrong code; its answer waits for the guard
  bool HeldPlayer = false;  // which code it was wrong for
  Door Way;  // native, or a browser's WebSocket: what frames the bytes
  // After the welcome everything to the viewer goes through this.
  std::unique_ptr<stream::Deflater> Zip;
};

struct QueuedActions {
  Commands Actions;
  uint64_t Ms;
  uint16_t Through;  // the last key taken once this one is: later ones dropped meanwhile too
};

struct HostState {
  bool Active = false;
  HostConfig Config;
  std::shared_ptr<const ws::Site> Site;  // what a browser's Host may name
  int ListenFd = -1;
  uint16_t Port = 0;
  std::string JoinCode, WatchCode;
  std::vector<Peer> Peers;
  std::vector<pollfd> Polls;
  stream::Page Page = stream::BlankPage();  // as the last frame left it
  uint32_t PageMs = 0;
  CodeGuard Guard;
  ActionLimit Limit;
  std::deque<QueuedActions> Actions;
  uint16_t LastKey = 0;    // the last of the remote player's keys taken, played or dropped
  PieceReport Framed;      // the remote side's piece as the last frame showed it
  PieceReport SentPiece;   // the last report sent to the remote player
  // A pass took a key since the last frame: the page may not show it yet,
  // so the report waits for the next frame.
  bool TakenUnshown = false;
  uint16_t EchoNumber = 0;
  bool EchoOut = false;  // an echo waits for its answer
  uint64_t EchoSentMs = 0;
  int RoundTripMs = -1;  // the player's, once measured
  bool CodesShown = false;
  bool Started = false;  // the game's first frame came; until then viewers see a line saying so
  std::string Note;
  stream::Frame Held;  // tones waiting for the next frame, while Holding
  bool Holding = false;
  uint64_t HeldSinceMs = 0;
  timer_t HoldTimer{};
  bool HaveHoldTimer = false;
};
HostState Host;
Clock HostClock = MonotonicMs;

bool Welcomed(const Peer& peer) { return peer.Stage != PeerStage::AwaitHello && !peer.Closing && !peer.Dead; }
bool Silent(const Peer& peer) {
  return peer.Stage == PeerStage::AwaitHello && !peer.Held && !peer.Closing && !peer.Dead;
}
bool Holding(const Peer& peer) { return peer.Held && !peer.Closing && !peer.Dead; }

// What a viewer sees before the host pressed Enter.
stream::Page WaitingPage() {
  stream::Page page = stream::BlankPage();
  const std::string line = "The host has not started the game yet.";
  const int at = 12 * stream::PageColumns + (stream::PageColumns - static_cast<int>(line.size())) / 2;
  for (size_t i = 0; i < line.size(); ++i) page.Cells[2 * (at + static_cast<int>(i))] = static_cast<uint8_t>(line[i]);
  return page;
}

std::string WholePage() {
  stream::Frame frame = stream::DiffPages(Host.Page, Host.Page, true);
  frame.Ms = Host.PageMs;
  std::string message;
  stream::AppendMessage(message, stream::MessageType::Frame, stream::EncodeFrame(frame));
  return message;
}

std::string PieceMessage() {
  PieceReport report = Host.Framed;
  report.LastKey = Host.LastKey;
  std::string message;
  stream::AppendMessage(message, stream::MessageType::Piece, PiecePayload(report));
  return message;
}

// Queues a message for the viewer, compressed once it was welcomed.
void Queue(Peer& peer, std::string_view message) {
  const size_t from = peer.Out.size();
  if (peer.Zip == nullptr) {
    peer.Out.append(message);
  } else if (!peer.Zip->Add(message, peer.Out, stream::Flush::Partial)) {
    peer.Dead = true;
  }
  peer.Way.Wrap(peer.Out, from);
}

void Flush(Peer& peer) {
  if (peer.Dead || peer.Shut) return;
  if (!SendSome(peer.Fd, peer.Out, peer.OutAt)) {
    peer.Dead = true;
    return;
  }
  if (peer.OutAt < peer.Out.size()) return;
  peer.Out.clear();
  peer.OutAt = 0;
  if (peer.Closing) {
    shutdown(peer.Fd, SHUT_WR);
    peer.Shut = true;
  } else if (peer.Behind) {
    peer.Behind = false;
    Queue(peer, peer.Stage == PeerStage::Player ? WholePage() + PieceMessage() : WholePage());
    Flush(peer);
  }
}

void SendFrame(Peer& peer, const std::string& message) {
  if (peer.Behind) return;
  // Bounded by the message's plain size: compressed, it is smaller.
  if (peer.Out.size() - peer.OutAt + message.size() > SendQueueLimit) {
    peer.Behind = true;
    return;
  }
  Queue(peer, message);
  Flush(peer);
}

// The last words to a viewer: a refusal (R) or a bye (B); then it closes.
void SendLast(Peer& peer, stream::MessageType type, uint8_t reason, std::string_view text, uint64_t nowMs) {
  std::string message;
  stream::AppendMessage(message, type, NoticePayload(reason, text));
  Queue(peer, message);
  peer.Way.Last(peer.Out);
  peer.Closing = true;
  peer.SinceMs = nowMs;
  Flush(peer);
}

void Refuse(Peer& peer, Refusal reason, std::string_view text, uint64_t nowMs) {
  SendLast(peer, stream::MessageType::Refused, static_cast<uint8_t>(reason), text, nowMs);
}

void Welcome(Peer& peer, Role role) {
  peer.Stage = role == Role::Player ? PeerStage::Player : PeerStage::Watcher;
  const uint8_t side = role == Role::Player ? static_cast<uint8_t>(Host.Config.RemoteSide) : 0;
  std::string welcome;
  stream::AppendMessage(welcome, stream::MessageType::Welcome, WelcomePayload({role, side}));
  Queue(peer, welcome);
  peer.Zip = std::make_unique<stream::Deflater>(ViewerCompression, true);
  Queue(peer, role == Role::Player ? WholePage() + PieceMessage() : WholePage());
  Flush(peer);
}

// A new player takes the seat from an earlier connection with the code
// (the same person back on a new connection, most likely).
void TakeSeat(Peer& newcomer, uint64_t nowMs) {
  for (Peer& peer : Host.Peers) {
    if (&peer == &newcomer || peer.Stage != PeerStage::Player || !Welcomed(peer)) continue;
    SendLast(peer, stream::MessageType::Bye, static_cast<uint8_t>(Farewell::SeatTaken),
             "another terminal joined with this join code", nowMs);
  }
  Host.Actions.clear();
  Host.LastKey = 0;  // the newcomer numbers its keys from 1
  Host.EchoOut = false;
  Host.EchoSentMs = nowMs;
  Host.RoundTripMs = -1;
  Host.SentPiece = Host.Framed;
  Welcome(newcomer, Role::Player);
}

void RefuseWrong(Peer& peer, uint64_t nowMs) {
  peer.Held = false;
  Refuse(peer, Refusal::WrongCode, peer.HeldPlayer ? "wrong join code" : "wrong watch code", nowMs);
}

// The oldest held answers first, as far as the guard allows.
void AnswerHeld(uint64_t nowMs) {
  for (Peer& peer : Host.Peers) {
    if (Holding(peer) && Host.Guard.TakeWrong(peer.Address, nowMs)) RefuseWrong(peer, nowMs);
  }
}

// Holds a wrong code's answer; the oldest held one goes unanswered to
// make room.
void Hold(Peer& peer, uint64_t nowMs) {
  int held = 0;
  Peer* oldest = nullptr;
  for (Peer& p : Host.Peers) {
    if (!Holding(p)) continue;
    ++held;
    if (oldest == nullptr) oldest = &p;
  }
  if (held >= MaxHeld) oldest->Dead = true;
  peer.Held = true;
  peer.SinceMs = nowMs;
}

// Every code is compared, whatever came before it from anywhere: a right
// one is never kept out by someone else's wrong ones.
void TakeHello(Peer& peer, const Hello& hello, uint64_t nowMs) {
  if (hello.Version != stream::ProtocolVersion)
    return Refuse(peer, Refusal::Version, "another protocol version: use the host's brickduel", nowMs);
  if (hello.Kind == Role::Lobby || hello.Kind == Role::KnownLobby)
    return Refuse(peer, Refusal::WrongCode, "this is a hosted game, not a server: join it with --code CODE", nowMs);
  const bool player = hello.Kind == Role::Player;
  if (!SameCode(hello.Code, player ? Host.JoinCode : Host.WatchCode)) {
    peer.HeldPlayer = player;
    if (Host.Guard.TakeWrong(peer.Address, nowMs)) return RefuseWrong(peer, nowMs);
    return Hold(peer, nowMs);
  }
  if (player) return TakeSeat(peer, nowMs);
  if (ViewerCount(Role::Watcher) >= MaxWatchers)
    return Refuse(peer, Refusal::NoRoom, "no room: 8 watchers are watching already", nowMs);
  Welcome(peer, Role::Watcher);
}

// A key dropped on arrival is taken at once when none waits before it, else
// along with the last one waiting, so the player hears of it in order.
bool TakeActions(Commands commands, uint16_t number, uint64_t nowMs) {
  commands &= PlayerCommandMask;
  if (commands == NoCommands || Host.Actions.size() >= MaxQueuedActions || !Host.Limit.Take(nowMs)) {
    if (Host.Actions.empty()) Host.LastKey = number;
    else Host.Actions.back().Through = number;
    return false;
  }
  Host.Actions.push_back({commands, nowMs, number});
  return true;
}

// The answer to the last echo sent gives the round trip; any other is late.
void TakeEcho(uint16_t number, uint64_t nowMs) {
  if (!Host.EchoOut || number != Host.EchoNumber) return;
  Host.EchoOut = false;
  Host.RoundTripMs = static_cast<int>(std::min<uint64_t>(nowMs - Host.EchoSentMs, 99999));
}

// Reads what the client sent; true when actions for the remote seat came.
bool ReadPeer(Peer& peer, uint64_t nowMs) {
  const bool open = peer.Way.Receive(peer.Fd, peer.In, peer.Out, PeerReadBudget);
  if (peer.Way.Ended() && !peer.Closing) {
    peer.Closing = true;  // a browser was answered, or its WebSocket closed
    peer.SinceMs = nowMs;
  }
  if (peer.OutAt < peer.Out.size()) Flush(peer);
  bool arrived = false;
  size_t at = 0;
  while (!peer.Closing && !peer.Dead && !peer.Held) {
    const PeerMessage message = ReadPeerMessage(std::string_view(peer.In).substr(at), peer.Stage);
    if (message.What == PeerRead::NeedMore) break;
    if (message.What == PeerRead::Bad) {
      if (peer.Stage == PeerStage::AwaitHello) Refuse(peer, Refusal::Malformed, message.Why, nowMs);
      else peer.Dead = true;
      break;
    }
    at += message.Used;
    if (message.What == PeerRead::Hello) TakeHello(peer, message.Greeting, nowMs);
    else if (message.What == PeerRead::Echo) TakeEcho(message.Number, nowMs);
    else arrived = TakeActions(message.Actions, message.Number, nowMs) || arrived;
  }
  if (peer.Closing || peer.Held) {
    peer.In.clear();  // a refused or held client's further words are not read
  } else {
    peer.In.erase(0, at);
  }
  if (!open) peer.Dead = true;
  return arrived;
}

// Room for one more, closing without a word what matters least.
bool MakeRoom() {
  size_t live = 0;
  Peer *done = nullptr, *silent = nullptr, *sending = nullptr, *held = nullptr;
  for (Peer& peer : Host.Peers) {
    if (peer.Dead) continue;
    ++live;
    if (peer.Closing && peer.Shut && done == nullptr) done = &peer;
    if (peer.Closing && !peer.Shut && sending == nullptr) sending = &peer;  // a page's file on its way, say
    if (Silent(peer) && silent == nullptr) silent = &peer;
    if (Holding(peer) && held == nullptr) held = &peer;
  }
  if (live < MaxPeers) return true;
  Peer* out = done != nullptr ? done : silent != nullptr ? silent : sending != nullptr ? sending : held;
  if (out == nullptr) return false;
  out->Dead = true;
  return true;
}

// Past the limits on connections silent beyond the grace, the later ones
// are told the host is busy.
void LimitSilent(uint64_t nowMs) {
  int all = 0;
  std::vector<std::pair<std::string_view, int>> byAddress;
  for (Peer& peer : Host.Peers) {
    if (!Silent(peer) || nowMs - peer.SinceMs < SilentGraceMs) continue;
    auto seen = std::find_if(byAddress.begin(), byAddress.end(), [&](const auto& a) { return a.first == peer.Address; });
    if (seen == byAddress.end()) seen = byAddress.insert(byAddress.end(), {peer.Address, 0});
    if (++all > MaxAwaitingHello || ++seen->second > MaxAwaitingHelloPerAddress)
      Refuse(peer, Refusal::Busy, "the host is busy: try again soon", nowMs);
  }
}

// Each newcomer's hello, when it came with the connection, is taken before
// the next is accepted, so no later arrival can push it out.
void AcceptAll(uint64_t nowMs) {
  for (;;) {
    const int fd = accept4(Host.ListenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    if (!MakeRoom()) {
      close(fd);
      continue;
    }
    RaiseSigio(fd);
    TuneConnection(fd);
    Peer peer;
    peer.Fd = fd;
    peer.Address = PeerAddress(fd);
    peer.Way = Door(false, Host.Site);
    peer.SinceMs = nowMs;
    Host.Peers.push_back(std::move(peer));
    ReadPeer(Host.Peers.back(), nowMs);
  }
}

void Expire(uint64_t nowMs) {
  LimitSilent(nowMs);
  for (Peer& peer : Host.Peers) {
    const bool silent = Silent(peer) && nowMs - peer.SinceMs > HelloWithinMs;
    const bool heldLong = Holding(peer) && nowMs - peer.SinceMs > HeldAtMostMs;
    if (silent || heldLong || (peer.Closing && nowMs - peer.SinceMs > peer.Way.LingerMs(LingerMs))) peer.Dead = true;
  }
}

void Sweep() {
  for (const Peer& peer : Host.Peers) {
    if (peer.Dead) close(peer.Fd);
  }
  std::erase_if(Host.Peers, [](const Peer& peer) { return peer.Dead; });
  if (!RemotePlayerHere()) Host.Actions.clear();
}

void UpdateNote() {
  std::string note;
  if (Host.Active && (!RemotePlayerHere() || Host.CodesShown)) {
    if (!RemotePlayerHere()) note = "Player " + std::to_string(Host.Config.RemoteSide) + " away  ";
    note += "join " + Host.JoinCode;
    if (Host.CodesShown) note += "  watch " + Host.WatchCode;
    if (Host.CodesShown && RemotePlayerHere() && Host.RoundTripMs >= 0)
      note += "  Player " + std::to_string(Host.Config.RemoteSide) + " round trip " + std::to_string(Host.RoundTripMs) + " ms";
  }
  if (note == Host.Note) return;
  Host.Note = note;
  plat::ShowNote(note);
}

// The remote player's seat: one queued action set a pass.
Commands TakeRemote(int, PassKind) {
  if (Host.Actions.empty()) return NoCommands;
  const uint64_t now = HostClock();
  while (!Host.Actions.empty() && now - Host.Actions.front().Ms > ActionsKeepMs) {
    Host.LastKey = Host.Actions.front().Through;
    Host.Actions.pop_front();
  }
  Host.TakenUnshown = true;
  if (Host.Actions.empty()) return NoCommands;
  const Commands commands = Host.Actions.front().Actions;
  Host.LastKey = Host.Actions.front().Through;
  Host.Actions.pop_front();
  return commands;
}

unsigned RemoteTicks(int, uint16_t) { return Host.Actions.empty() ? NoSeatCommand : 0; }

constexpr SeatSource RemoteSource = {TakeRemote, RemoteTicks, false};

// The remote player hears of its piece beside the frames: whenever the
// piece a frame showed, or the last key taken, is not what it last heard,
// except when it only fell (the client follows a fall on the page: most
// frames of a round are one, and a report each would cost a tenth more
// bytes). "" when nothing is due; once taken, it is not due again.
std::string DuePiece() {
  if (Host.TakenUnshown) return {};
  PieceReport report = Host.Framed;
  report.LastKey = Host.LastKey;
  if (report == Host.SentPiece || OnlyFell(Host.SentPiece, report)) return {};
  Host.SentPiece = report;
  return PieceMessage();
}

// An echo to the player when one is due lateMs past its time; "" when none is.
std::string DueEcho(uint64_t lateMs) {
  const uint64_t now = HostClock();
  if (!RemotePlayerHere() || now - Host.EchoSentMs < (Host.EchoOut ? EchoLostMs : EchoEveryMs + lateMs)) return {};
  ++Host.EchoNumber;
  Host.EchoOut = true;
  Host.EchoSentMs = now;
  const char number[2] = {static_cast<char>(Host.EchoNumber & 0xFF), static_cast<char>(Host.EchoNumber >> 8)};
  std::string message;
  stream::AppendMessage(message, stream::MessageType::Echo, std::string_view(number, 2));
  return message;
}

// A player's report goes in the same write as the frame it describes: a
// client that read the new page with the old report would take its own
// moved piece for something in its way.
void SendToViewers(const stream::Frame& frame) {
  std::string message;
  const std::string player = DuePiece() + DueEcho(0);
  for (Peer& peer : Host.Peers) {
    if (!Welcomed(peer)) continue;
    if (message.empty()) stream::AppendMessage(message, stream::MessageType::Frame, stream::EncodeFrame(frame));
    SendFrame(peer, peer.Stage == PeerStage::Player && !player.empty() ? message + player : message);
  }
}

// A report with no frame of its own to ride in (a key dropped as it came),
// and an echo no frame took in time.
void SendPiece() {
  const std::string due = DuePiece() + DueEcho(EchoAloneAfterMs);
  if (due.empty()) return;
  for (Peer& peer : Host.Peers) {
    if (peer.Stage == PeerStage::Player && Welcomed(peer)) SendFrame(peer, due);
  }
}

void SendHeld() {
  if (!Host.Holding) return;
  Host.Holding = false;
  SendToViewers(Host.Held);
}

// Nothing but tones: no cells, and the cursor as the page had it.
bool OnlyTones(const stream::Frame& frame) {
  const stream::Page& before = Host.Page;
  return !frame.Whole && frame.Runs.empty() && frame.CursorColumn == before.CursorColumn &&
         frame.CursorLine == before.CursorLine && frame.CursorVisible == before.CursorVisible;
}

void StartHoldTimer() {
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGIO;
  Host.HaveHoldTimer = timer_create(CLOCK_MONOTONIC, &event, &Host.HoldTimer) == 0;
}

// A millisecond late, so the service finds the hold over when it wakes.
void ArmHoldTimer() {
  if (!Host.HaveHoldTimer) return;
  itimerspec when{};
  when.it_value.tv_nsec = static_cast<long>(ToneHoldMs + 1) * 1000000;
  timer_settime(Host.HoldTimer, 0, &when, nullptr);
}

void Discard(int fd) {
  std::string ignored;
  ReceiveSome(fd, ignored, 65536);
}

}  // namespace

bool ServeHost() {
  HostState& h = Host;
  if (!h.Active) return false;
  const uint64_t now = HostClock();
  h.Polls.clear();
  h.Polls.push_back({h.ListenFd, POLLIN, 0});
  for (const Peer& peer : h.Peers) {
    const bool pending = peer.OutAt < peer.Out.size() && !peer.Shut;
    h.Polls.push_back({peer.Fd, static_cast<short>(POLLIN | (pending ? POLLOUT : 0)), 0});
  }
  bool arrived = false;
  if (poll(h.Polls.data(), h.Polls.size(), 0) > 0) {
    const size_t known = h.Polls.size() - 1;  // accepting adds peers after these
    if (h.Polls[0].revents & POLLIN) AcceptAll(now);
    for (size_t i = 0; i < known; ++i) {
      const short events = h.Polls[i + 1].revents;
      if (events & (POLLIN | POLLHUP | POLLERR)) arrived = ReadPeer(h.Peers[i], now) || arrived;
      if (events & POLLOUT) Flush(h.Peers[i]);
    }
  }
  AnswerHeld(now);
  if (h.Holding && now - h.HeldSinceMs >= ToneHoldMs) SendHeld();
  Expire(now);
  Sweep();
  UpdateNote();
  SendPiece();
  return arrived;
}

namespace {

// The frame to every viewer, a tones-only one held for the next.
void SendFrameOut(const stream::Frame& frame, const stream::Page& page) {
  if (!Host.Started) {
    // The viewers have the waiting line: the game's first page goes whole.
    Host.Started = true;
    Host.Page = page;
    Host.PageMs = frame.Ms;
    stream::Frame whole = stream::DiffPages(page, page, true);
    whole.Ms = frame.Ms;
    whole.Tones = frame.Tones;
    return SendToViewers(whole);
  }
  const bool onlyTones = OnlyTones(frame);
  Host.Page = page;
  Host.PageMs = frame.Ms;
  if (Host.Holding && Host.Held.Tones.size() + frame.Tones.size() > stream::MaxTonesPerFrame) SendHeld();
  stream::Frame out = frame;
  const bool held = Host.Holding;
  if (held) {
    out.Tones.insert(out.Tones.begin(), Host.Held.Tones.begin(), Host.Held.Tones.end());
    Host.Holding = false;
  }
  if (onlyTones) {
    Host.Held = std::move(out);
    Host.Holding = true;
    if (!held) {
      Host.HeldSinceMs = HostClock();
      ArmHoldTimer();
    }
    return;
  }
  SendToViewers(out);
}

}  // namespace

void HostFrame(const stream::Frame& frame, const stream::Page& page) {
  Host.Framed = ReportPiece(Host.Config.RemoteSide, 0);
  Host.TakenUnshown = false;
  SendFrameOut(frame, page);
  SendPiece();
}

void SetHostClock(Clock clock) { HostClock = clock != nullptr ? clock : MonotonicMs; }

int ViewerCount(Role role) {
  const PeerStage stage = role == Role::Player ? PeerStage::Player : PeerStage::Watcher;
  int count = 0;
  for (const Peer& peer : Host.Peers) count += peer.Stage == stage && Welcomed(peer);
  return count;
}

bool RemotePlayerHere() { return ViewerCount(Role::Player) > 0; }

int RemoteRoundTripMs() { return Host.RoundTripMs; }

const std::string& HostNote() { return Host.Note; }

bool StartHost(const HostConfig& config, std::string& error) {
  StopHost();
  Host = HostState{};
  Host.Config = config;
  if (!MakeCode(Host.JoinCode) || !MakeCode(Host.WatchCode)) {
    error = "no random numbers for the join codes (getrandom and /dev/urandom failed)";
    return false;
  }
  Host.ListenFd = ListenOn(config.Address, config.Port, error);
  if (Host.ListenFd < 0) return false;
  Host.Port = LocalPort(Host.ListenFd);
  Host.Site = std::make_shared<const ws::Site>(ws::Site{config.Address, {}});
  RaiseSigio(Host.ListenFd);
  Host.Page = WaitingPage();
  Host.Framed.Side = Host.SentPiece.Side = static_cast<uint8_t>(config.RemoteSide);  // no piece yet
  StartHoldTimer();
  plat::AddFrameConsumer(HostFrame);
  plat::SetOutsideService(ServeHost);
  static const bool stopAtExit = std::atexit(StopHost) == 0;
  (void)stopAtExit;
  Host.Active = true;
  UpdateNote();
  return true;
}

void StopHost() {
  HostState& h = Host;
  if (!h.Active) return;
  const uint64_t now = HostClock();
  SendHeld();
  if (h.HaveHoldTimer) timer_delete(h.HoldTimer);
  h.HaveHoldTimer = false;
  for (Peer& peer : h.Peers) {
    if (Welcomed(peer))
      SendLast(peer, stream::MessageType::Bye, static_cast<uint8_t>(Farewell::GameEnded), "the host's game ended",
               now);
    Discard(peer.Fd);  // unread bytes would turn the close into a reset
    close(peer.Fd);
  }
  h.Peers.clear();
  close(h.ListenFd);
  h.ListenFd = -1;
  plat::RemoveFrameConsumer(HostFrame);
  plat::SetOutsideService(nullptr);
  h.Active = false;
  h.Actions.clear();
  UpdateNote();
}

void SeatRemotePlayer() {
  if (!Host.Active) return;
  Seats[Host.Config.RemoteSide] = &RemoteSource;
  PauseOffersQuit = false;
  Host.Actions.clear();
}

void ShowCodes(bool on) {
  Host.CodesShown = on;
  UpdateNote();
}

const std::string& HostAddress() { return Host.Config.Address; }
uint16_t HostPort() { return Host.Port; }
int HostRemoteSide() { return Host.Config.RemoteSide; }
const std::string& JoinCode() { return Host.JoinCode; }
const std::string& WatchCode() { return Host.WatchCode; }

}  // namespace net
