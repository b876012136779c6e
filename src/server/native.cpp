// The game's port: native clients (`brickduel --join HOST:PORT` with no
// code) and the browser page's viewer (over a WebSocket on /play) speak
// the session protocol of docs/protocol.md with the server as their host;
// a browser's GET of the page's files is answered by the door. The hello asks for the lobby; the welcome answers it; then
// the server's pages go as one zlib stream of frames (each the changes
// since the page last sent, so a slow client skips pages and never falls
// behind), and the client's keys come back as K messages.
#include "server/native.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "net/forwarded.h"
#include "net/socket.h"
#include "net/wire.h"

namespace server {

namespace {

constexpr size_t ReadBudget = 4096;        // per connection per wake-up
constexpr size_t MaxBacklog = 32768;       // queued beyond the socket before pages are skipped
constexpr int AcceptsPerWake = 64;
constexpr uint64_t HelloWithinMs = 10000;
constexpr uint64_t LingerMs = 2000;
constexpr size_t BodyPiece = 65536;  // of a file's answer, read as the socket takes it
constexpr int PiecesPerSend = 4;

}  // namespace

// ---- A connection --------------------------------------------------------------------------

void NativeDoor::Conn::Show(const stream::Page& page, const std::vector<stream::Tone>& tones, uint32_t ms) {
  Want = page;
  WantNew = true;
  Ms = ms;
  for (const stream::Tone& tone : tones) {
    if (Tones.size() >= stream::MaxTonesPerFrame) Tones.erase(Tones.begin());
    Tones.push_back(tone);
  }
  Owner->Flush(*this);
}

void NativeDoor::Conn::Close(std::string_view line) {
  Live = false;
  Owner->Say(*this, stream::MessageType::Bye, line);
}

// ---- The door -------------------------------------------------------------------------------

NativeDoor::NativeDoor(Hub& hub) : Owner(hub) {}

NativeDoor::~NativeDoor() {
  if (Listener >= 0) close(Listener);
  for (auto& conn : Conns) Drop(*conn);
}

void NativeDoor::BehindProxies(const std::vector<std::string>& proxies, const std::vector<std::string>& origins) {
  Proxies = proxies.empty() ? nullptr : std::make_shared<const std::vector<std::string>>(proxies);
  Origins = origins;
}

bool NativeDoor::Listen(const std::string& address, uint16_t port, std::string& error) {
  Listener = net::ListenOn(address, port, error);
  if (Listener < 0) return false;
  listen(Listener, 512);  // a deeper queue than a host's: many people come at once
  Port = net::LocalPort(Listener);
  // A proxy's public names are this site's too.
  std::vector<std::string> names;
  for (const std::string& origin : Origins) names.push_back(origin.substr(origin.find("://") + 3));
  Site = std::make_shared<const net::ws::Site>(net::ws::Site{address, names, Origins});
  return true;
}

void NativeDoor::Watch(std::vector<pollfd>& fds) {
  Order.clear();
  if (Listener >= 0) fds.push_back({Listener, POLLIN, 0});
  for (auto& conn : Conns) {
    if (conn->Fd < 0) continue;
    short events = conn->Closing ? 0 : POLLIN;
    if (conn->OutAt < conn->Out.size() || (conn->Secure != nullptr && conn->Secure->WantsWrite())) events |= POLLOUT;
    fds.push_back({conn->Fd, events, 0});
    Order.push_back(conn.get());
  }
}

void NativeDoor::Serve(const pollfd* fds, size_t count, uint64_t nowMs) {
  size_t at = 0;
  if (Listener >= 0 && count > 0) {
    if (fds[0].revents & POLLIN) Accept(nowMs);
    at = 1;
  }
  for (size_t i = 0; at + i < count && i < Order.size(); ++i) {
    Conn& conn = *Order[i];
    const short revents = fds[at + i].revents;
    if (conn.Fd < 0) continue;
    // A TLS read that waited for the socket to take the handshake's bytes goes on when it can.
    const bool tlsRead = conn.Secure != nullptr &&
                         ((conn.Secure->WantsWrite() && (revents & POLLOUT)) || conn.Secure->Pending());
    if (revents & POLLOUT) Send(conn);
    if (conn.Fd >= 0 && !conn.Closing && ((revents & (POLLIN | POLLHUP | POLLERR)) || tlsRead)) Read(conn, nowMs);
    if (conn.Fd >= 0 && conn.WantNew) Flush(conn);
  }
  for (auto& conn : Conns) {
    if (conn->Fd < 0) continue;
    const bool silent = !conn->Live && !conn->Closing && nowMs - conn->OpenedMs >= HelloWithinMs;
    const bool sent = conn->Closing && conn->OutAt >= conn->Out.size();
    if (conn->Broken && !conn->Closing) Gone(*conn);
    else if (silent || sent || conn->Broken || (conn->Closing && nowMs >= conn->CloseBy)) Drop(*conn);
  }
  std::erase_if(Conns, [](const std::unique_ptr<Conn>& conn) { return conn->Fd < 0; });
}

uint64_t NativeDoor::WakeAt() const {
  uint64_t at = NoTimer;
  for (const auto& conn : Conns) {
    if (conn->Fd >= 0 && !conn->Closing && conn->Secure != nullptr && conn->Secure->Pending()) return 0;
    if (conn->Broken) return 0;
    if (!conn->Live && !conn->Closing) at = std::min(at, conn->OpenedMs + HelloWithinMs);
    if (conn->Closing) at = std::min(at, conn->CloseBy);
  }
  return at;
}

void NativeDoor::Stop(std::string_view) {
  if (Listener >= 0) close(Listener);
  Listener = -1;
  for (auto& conn : Conns) {
    if (!conn->Live && !conn->Closing) Drop(*conn);
  }
}

bool NativeDoor::Drained() const {
  return std::none_of(Conns.begin(), Conns.end(), [](const auto& conn) { return conn->Fd >= 0; });
}

void NativeDoor::Accept(uint64_t nowMs) {
  for (int i = 0; i < AcceptsPerWake; ++i) {
    const int fd = accept4(Listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    auto conn = std::make_unique<Conn>();
    conn->Owner = this;
    conn->Fd = fd;
    conn->Address = net::PeerAddress(fd);
    conn->Way = net::Door(true, Site);
    if (Files != nullptr) conn->Way.Serves(Files);
    conn->OpenedMs = nowMs;
    if (Proxies != nullptr &&
        std::find(Proxies->begin(), Proxies->end(), net::CanonicalAddress(conn->Address)) != Proxies->end()) {
      conn->ViaProxy = true;
      conn->Way.TrustForwarded(Proxies);
    }
    std::string refusal;
    if (!Owner.Admit(conn->Address, refusal)) {
      // Said once, without waiting: a flood's connections cost nothing more.
      std::string out;
      stream::AppendMessage(out, stream::MessageType::Refused,
                            net::NoticePayload(static_cast<uint8_t>(net::Refusal::Busy), refusal));
      size_t sent = 0;
      net::SendSome(fd, out, sent);
      close(fd);
      continue;
    }
    conn->Admitted = true;
    conn->Sniffed = Tls == nullptr;
    net::TuneConnection(fd);
    Conns.push_back(std::move(conn));
  }
}

// With TLS, a connection's first byte says what it speaks: a TLS
// handshake, or plain bytes (a native client's session, or HTTP that is
// sent to https). False when it closed before saying.
bool NativeDoor::Sniff(Conn& conn) {
  unsigned char first = 0;
  const ssize_t got = recv(conn.Fd, &first, 1, MSG_PEEK);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  if (got <= 0) {
    Drop(conn);
    return false;
  }
  conn.Sniffed = true;
  if (first == TlsHandshakeByte) conn.Secure = std::make_unique<TlsLink>(*Tls, conn.Fd);
  else conn.Way.RedirectToHttps();
  return true;
}

void NativeDoor::Read(Conn& conn, uint64_t nowMs) {
  if (!conn.Sniffed && (!Sniff(conn) || !conn.Sniffed)) return;
  bool open = true;
  if (conn.Secure != nullptr) {
    std::string bytes;
    open = conn.Secure->Receive(bytes, ReadBudget);
    conn.Way.Take(bytes, conn.In, conn.Out);
  } else {
    open = conn.Way.Receive(conn.Fd, conn.In, conn.Out, ReadBudget);
  }
  if (conn.ViaProxy && conn.Way.Is() != net::Door::Kind::Unknown && conn.Way.Is() != net::Door::Kind::Http &&
      !Forwarded(conn))
    return;
  if (conn.Way.Ended() && !conn.Closing) {
    // A page answered, or the WebSocket closed: its last bytes go, then it closes.
    if (conn.Live) {
      conn.Live = false;
      Owner.Leave(conn);
    }
    Closing(conn);
    return;
  }
  if (conn.OutAt < conn.Out.size()) Send(conn);
  if (conn.Fd < 0) return;
  size_t at = 0;
  while (conn.Fd >= 0 && !conn.Closing) {
    const net::PeerStage stage = conn.Live                        ? net::PeerStage::Lobby
                                 : conn.Challenge.IssuedMs != 0 ? net::PeerStage::AwaitProof
                                                                : net::PeerStage::AwaitHello;
    const net::PeerMessage message = net::ReadPeerMessage(std::string_view(conn.In).substr(at), stage);
    if (message.What == net::PeerRead::NeedMore) break;
    if (message.What == net::PeerRead::Bad) {
      if (conn.Live) Gone(conn);
      else Refuse(conn, net::Refusal::Malformed, "a malformed message: " + message.Why);
      return;
    }
    at += message.Used;
    if (message.What == net::PeerRead::Hello) Hello(conn, message.Greeting, nowMs);
    else if (message.What == net::PeerRead::Proof) Proof(conn, message.Proof, nowMs);
    else if (message.What == net::PeerRead::Keys) Owner.Keys(conn, message.Keys);
  }
  if (conn.Fd >= 0) conn.In.erase(0, std::min(at, conn.In.size()));
  if (!open && conn.Fd >= 0 && !conn.Closing) {
    if (conn.Live) Gone(conn);
    else Drop(conn);
  }
}

bool NativeDoor::Forwarded(Conn& conn) {
  conn.ViaProxy = false;
  const std::string client = conn.Way.ForwardedFor();
  if (client.empty() || client == conn.Address) return true;
  if (conn.Admitted) Owner.Release(conn.Address);
  conn.Address = client;
  std::string refusal;
  conn.Admitted = Owner.Admit(client, refusal);
  if (conn.Admitted) return true;
  if (conn.Way.Is() == net::Door::Kind::WebSocket) Refuse(conn, net::Refusal::Busy, refusal);
  else Drop(conn);
  return false;
}

void NativeDoor::Hello(Conn& conn, const net::Hello& hello, uint64_t nowMs) {
  if (hello.Version != stream::ProtocolVersion)
    return Refuse(conn, net::Refusal::Version, "another protocol version: use the server's brickduel");
  if (hello.Kind == net::Role::Lobby) return Welcome(conn, "");
  if (hello.Kind != net::Role::KnownLobby)
    return Refuse(conn, net::Refusal::WrongCode, "this is a server: join it with no code (brickduel --join HOST:PORT)");
  // A client with a key signs a challenge of this connection's own before its welcome.
  if (!IssueChallenge(conn.Challenge, nowMs))
    return Refuse(conn, net::Refusal::Busy, "the server cannot make a challenge just now: try again");
  conn.Challenge.IssuedMs = std::max<uint64_t>(nowMs, 1);
  std::string out;
  stream::AppendMessage(out, stream::MessageType::Challenge, conn.Challenge.Bytes);
  Queue(conn, out);
  Send(conn);
}

void NativeDoor::Proof(Conn& conn, const net::KeyProof& proof, uint64_t nowMs) {
  std::string why;
  const std::string fingerprint = CheckProof(conn.Challenge, proof, nowMs, why);
  if (fingerprint.empty()) {
    Log((conn.Way.Is() == net::Door::Kind::WebSocket ? "web " : "native ") + conn.Address + " key refused: " + why);
    return Refuse(conn, net::Refusal::KeyRefused, "your key was refused: " + why);
  }
  const bool ed25519 = proof.Kind == static_cast<uint8_t>(net::KeyKind::Ed25519);
  Welcome(conn, fingerprint, ed25519 ? "ed25519" : "ecdsa-p256");
}

void NativeDoor::Welcome(Conn& conn, const std::string& fingerprint, const std::string& algorithm) {
  std::string out;
  stream::AppendMessage(out, stream::MessageType::Welcome, net::WelcomePayload({net::Role::Lobby, 0}));
  Queue(conn, out);
  conn.Zip = std::make_unique<stream::Deflater>(6, true);
  conn.Live = true;
  std::string refusal;
  const std::string door = conn.Way.Is() == net::Door::Kind::WebSocket ? "web" : "native";
  const Identity who{fingerprint, conn.Address, door, algorithm.empty() ? "" : door + " " + algorithm};
  if (!Owner.Arrive(conn, who, refusal)) {
    conn.Live = false;
    Say(conn, stream::MessageType::Bye, refusal);
    return;
  }
  Send(conn);
}

void NativeDoor::Refuse(Conn& conn, net::Refusal reason, const std::string& line) {
  std::string out;
  stream::AppendMessage(out, stream::MessageType::Refused, net::NoticePayload(static_cast<uint8_t>(reason), line));
  Queue(conn, out);
  conn.Way.Last(conn.Out);
  Closing(conn);
}

// The server's last words to a welcomed client: a bye in its stream.
void NativeDoor::Say(Conn& conn, stream::MessageType type, std::string_view line) {
  if (conn.Fd < 0 || conn.Closing) return;
  if (conn.Zip == nullptr) {
    Closing(conn);
    return;
  }
  std::string plain;
  stream::AppendMessage(plain, type,
                        net::NoticePayload(static_cast<uint8_t>(net::Farewell::GameEnded), line.substr(0, net::MaxNoticeText)));
  Queue(conn, plain);
  conn.Way.Last(conn.Out);
  Closing(conn);
}

// Queues a message, compressed once the client was welcomed, framed for
// its door's wire.
void NativeDoor::Queue(Conn& conn, std::string_view message) {
  const size_t from = conn.Out.size();
  if (conn.Zip == nullptr) conn.Out.append(message);
  else conn.Zip->Add(message, conn.Out, stream::Flush::Partial);
  conn.Way.Wrap(conn.Out, from);
}

void NativeDoor::Closing(Conn& conn) {
  conn.Closing = true;
  conn.CloseBy = net::MonotonicMs() + conn.Way.LingerMs(LingerMs);
  Send(conn);
}

// The connection ended from the client's side.
void NativeDoor::Gone(Conn& conn) {
  if (conn.Live) {
    conn.Live = false;
    Owner.Leave(conn);
  }
  Drop(conn);
}

void NativeDoor::Drop(Conn& conn) {
  if (conn.Fd < 0) return;
  if (conn.Live) {
    conn.Live = false;
    Owner.Leave(conn);
  }
  conn.Secure.reset();
  close(conn.Fd);
  conn.Fd = -1;
  if (conn.Admitted) Owner.Release(conn.Address);
  conn.Admitted = false;
}

bool NativeDoor::Write(Conn& conn) {
  if (conn.Secure != nullptr) return conn.Secure->Send(conn.Out, conn.OutAt);
  return net::SendSome(conn.Fd, conn.Out, conn.OutAt);
}

void NativeDoor::Send(Conn& conn) {
  if (conn.Fd < 0) return;
  // A connection found broken is dropped by Serve, never here: Send runs
  // inside the hub's own calls (a page shown), and the hub must not be
  // told a session left while it is busy with it.
  for (int pieces = 0;; ++pieces) {
    if (!Write(conn)) {
      conn.Broken = true;
      return;
    }
    if (conn.OutAt != conn.Out.size()) return;
    conn.Out.clear();
    conn.OutAt = 0;
    if (!conn.Closing) return;
    // A file's answer: its next piece once the last has gone, while it moves.
    // A few a wake-up: one download never holds the loop.
    conn.Way.Refill(conn.Out, BodyPiece);
    if (!conn.Out.empty()) {  // the last piece too, when it came with the body's end
      conn.CloseBy = net::MonotonicMs() + net::PageAnswerMs;
      if (pieces + 1 == PiecesPerSend) return;
      continue;
    }
    if (conn.Secure != nullptr) conn.Secure->Shutdown();
    shutdown(conn.Fd, SHUT_WR);
    return;
  }
}

// The page the server wants shown, as one frame from the page last sent,
// unless the client is behind: then it waits, and the next frame carries
// every change since.
void NativeDoor::Flush(Conn& conn) {
  if (!conn.WantNew || conn.Closing || conn.Zip == nullptr || conn.Fd < 0) return;
  if (conn.Out.size() - conn.OutAt > MaxBacklog) return;
  stream::Frame frame = stream::DiffPages(conn.Sent, conn.Want, !conn.SentAny);
  frame.Ms = conn.Ms;
  uint32_t last = 0;
  for (const stream::Tone& tone : conn.Tones) {
    uint32_t ms = std::min(std::max(tone.Ms, last), frame.Ms);
    frame.Tones.push_back({ms, tone.Hz});
    last = ms;
  }
  conn.Tones.clear();
  conn.WantNew = false;
  const bool same = conn.SentAny && frame.Runs.empty() && frame.Tones.empty() &&
                    frame.CursorColumn == conn.Sent.CursorColumn && frame.CursorLine == conn.Sent.CursorLine &&
                    frame.CursorVisible == conn.Sent.CursorVisible;
  if (same) return;
  std::string plain;
  stream::AppendMessage(plain, stream::MessageType::Frame, stream::EncodeFrame(frame));
  Queue(conn, plain);
  conn.Sent = conn.Want;
  conn.SentAny = true;
  ++FramesSent;
  Send(conn);
}

}  // namespace server
