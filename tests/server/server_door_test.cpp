// The game's port of a server, over loopback: a native client's hello with
// no code and a browser's WebSocket both reach the lobby and its keys move
// it; a hosted game's hello is refused in a line; the connections an address
// may hold are bounded, each one past it told why. The door and the lobby
// run here as the server's loop runs them (no match starts).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "net/internal.h"  // the viewer reads what the door sends
#include "server/lobby_fixture.h"
#include "server/native.h"
#include "server/test_keys.h"
#include "unit/ws_client.h"

namespace {

constexpr char UpgradeHead[] =
    "GET /play HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
    "Origin: http://127.0.0.1\r\n\r\n";

struct Server {
  server::Limits Bounds = lobbytest::NoMatches();
  server::Lobby Hall{Bounds, nullptr};
  server::NativeDoor Door{Hall};

  explicit Server(const std::vector<std::string>& proxies = {}, const std::vector<std::string>& origins = {}) {
    Door.BehindProxies(proxies, origins);
    std::string error;
    EXPECT_TRUE(Door.Listen("127.0.0.1", 0, error)) << error;
  }
  // One pass of the server's loop.
  void Pass(int waitMs = 20) {
    std::vector<pollfd> fds;
    Door.Watch(fds);
    poll(fds.data(), fds.size(), waitMs);
    Door.Serve(fds.data(), fds.size(), net::MonotonicMs());
  }
};

struct Client {
  int Fd = -1;
  bool Browser = false;
  std::string Raw;  // a browser's bytes not yet a whole frame
  net::ViewerState View;

  // A browser sends head (an upgrade) and expects the given answer's status.
  Client(Server& s, bool browser, const std::string& head = UpgradeHead,
         const std::string& status = "101 Switching Protocols")
      : Browser(browser) {
    std::string error;
    Fd = net::ConnectTo("127.0.0.1", s.Door.ListeningPort(), 2000, error);
    EXPECT_GE(Fd, 0) << error;
    if (browser) {
      Write(head);
      std::string answer;
      for (int i = 0; i < 50 && answer.find("\r\n\r\n") == std::string::npos; ++i) {
        s.Pass();
        net::ReceiveSome(Fd, answer, 4096);
      }
      EXPECT_NE(answer.find(status), std::string::npos) << answer;
      Raw = answer.substr(answer.find("\r\n\r\n") + 4);
    }
  }
  ~Client() { close(Fd); }
  void Write(const std::string& bytes) {
    size_t at = 0;
    net::SendSome(Fd, bytes, at);
  }
  void Send(stream::MessageType type, const std::string& payload) {
    std::string message;
    stream::AppendMessage(message, type, payload);
    Write(Browser ? wsclient::Binary(message) : message);
  }
  void Hello(net::Role role, const std::string& code) {
    Send(stream::MessageType::Hello, net::HelloPayload({stream::ProtocolVersion, role, code}));
  }
  // Passes of the server until its challenge came; its bytes, or "".
  std::string Challenged(Server& s) {
    for (int i = 0; i < 50 && View.Challenge.empty() && View.At == net::ViewerState::Stage::AwaitWelcome; ++i) Sees(s, "", 1);
    return View.Challenge;
  }
  // Says hello with the key and answers the server's challenge with its proof.
  void ComeWith(Server& s, const testkeys::Key& key) {
    Hello(net::Role::KnownLobby, "");
    const std::string challenge = Challenged(s);
    ASSERT_EQ(challenge.size(), net::ChallengeBytes);
    Send(stream::MessageType::Proof, net::ProofPayload(key.Proof(challenge)));
  }
  // Passes of the server until the page shows the words or the session ends.
  bool Sees(Server& s, const std::string& words, int passes = 100) {
    for (int i = 0; i < passes; ++i) {
      s.Pass();
      std::string bytes;
      net::ReceiveSome(Fd, bytes, 65536);
      if (Browser) {
        Raw += bytes;
        bytes.clear();
        wsclient::ServerFrame frame;
        while (wsclient::Take(Raw, frame)) bytes += frame.Payload;
      }
      if (!bytes.empty()) net::FeedViewer(View, bytes, net::MonotonicMs());
      std::string text;
      for (int c = 0; c < stream::PageCells; ++c) text.push_back(static_cast<char>(View.Page.Cells[2 * c]));
      if (!words.empty() && text.find(words) != std::string::npos) return true;
      if (View.At == net::ViewerState::Stage::Ended) return false;
    }
    return false;
  }
};

TEST(ServerDoor, NativeAndBrowserReachTheLobby) {
  Server s;
  for (bool browser : {false, true}) {
    Client c(s, browser);
    c.Hello(net::Role::Lobby, "");
    ASSERT_TRUE(c.Sees(s, "Quick match")) << (browser ? "browser" : "native") << ": " << c.View.End;
    EXPECT_EQ(c.View.Seat.Kind, net::Role::Lobby);
    c.Send(stream::MessageType::Keys, "q");
    EXPECT_TRUE(c.Sees(s, "Waiting for an opponent")) << (browser ? "browser" : "native");
    c.Send(stream::MessageType::Keys, "\x1bx");
    EXPECT_FALSE(c.Sees(s, "never shown"));
    EXPECT_EQ(c.View.End, "Goodbye from Brickduel.");
    EXPECT_TRUE(c.View.SaidBye);
  }
}

// A client with a key is known by it, by either door: named on its first
// visit, welcomed by that name on the next; another key is another person.
TEST(ServerDoor, AKeyedClientIsKnownByItsKey) {
  Server s;
  const testkeys::Key ed(net::KeyKind::Ed25519), ec(net::KeyKind::EcdsaP256);
  {
    Client c(s, true);
    c.ComeWith(s, ed);
    ASSERT_TRUE(c.Sees(s, "Pick the name")) << c.View.End;
    EXPECT_TRUE(c.Sees(s, "clearing its storage loses it")) << "the page's person is told where the key lives";
    c.Send(stream::MessageType::Keys, "alice\r");
    EXPECT_TRUE(c.Sees(s, "You are alice."));
  }
  for (bool browser : {false, true}) {
    Client again(s, browser);
    again.ComeWith(s, ed);
    EXPECT_TRUE(again.Sees(s, "Welcome, alice")) << (browser ? "browser" : "native") << ": " << again.View.End;
  }
  Client other(s, true);
  other.ComeWith(s, ec);
  EXPECT_TRUE(other.Sees(s, "Pick the name")) << other.View.End;
}

// Every answer but a good one ends the connection with its reason.
TEST(ServerDoor, BadProofsAreRefused) {
  Server s;
  const testkeys::Key key(net::KeyKind::Ed25519);
  struct Case {
    const char* name;
    std::function<void(Client&)> act;
    const char* line;
  };
  const auto proof = [&](Client& c) {
    c.Hello(net::Role::KnownLobby, "");
    return key.Proof(c.Challenged(s));
  };
  const Case cases[] = {
      {"a forged signature", [&](Client& c) { net::KeyProof p = proof(c); p.Signature[0] ^= 1;
         c.Send(stream::MessageType::Proof, net::ProofPayload(p)); }, "your key was refused: the signature does not match"},
      {"a signature for another challenge", [&](Client& c) { proof(c);
         c.Send(stream::MessageType::Proof, net::ProofPayload(key.Proof(std::string(32, 'z')))); }, "the signature does not match"},
      {"a key of another kind", [&](Client& c) { net::KeyProof p = proof(c); p.Kind = 9;
         c.Send(stream::MessageType::Proof, net::ProofPayload(p)); }, "not a key this server takes"},
      {"junk", [&](Client& c) { proof(c); c.Send(stream::MessageType::Proof, "\x01\x20junk"); }, "malformed"},
      {"an oversize proof", [&](Client& c) { proof(c);
         const std::string oversize = std::string("S\xc9\x00", 3) + std::string(201, 'x');
         c.Write(c.Browser ? wsclient::Binary(oversize) : oversize); }, "message length out of bounds"},
      {"a proof with no challenge", [&](Client& c) {
         c.Send(stream::MessageType::Proof, net::ProofPayload(key.Proof(std::string(32, 'z')))); }, "speaks first with its hello"},
  };
  for (bool browser : {false, true}) {
    for (const Case& c : cases) {
      Client client(s, browser);
      c.act(client);
      EXPECT_FALSE(client.Sees(s, "Quick match")) << c.name;
      EXPECT_TRUE(client.View.Refused) << c.name << ": " << client.View.End;
      EXPECT_NE(client.View.End.find(c.line), std::string::npos) << c.name << ": " << client.View.End;
    }
  }
  // A second proof, after the welcome, is no lobby message: the connection ends.
  Client twice(s, false);
  const net::KeyProof good = proof(twice);
  twice.Send(stream::MessageType::Proof, net::ProofPayload(good));
  ASSERT_TRUE(twice.Sees(s, "Pick the name"));
  twice.Send(stream::MessageType::Proof, net::ProofPayload(good));
  bool closed = false;
  for (int i = 0; i < 100 && !closed; ++i) {
    s.Pass();
    std::string bytes;
    closed = !net::ReceiveSome(twice.Fd, bytes, 65536);
  }
  EXPECT_TRUE(closed);
}

TEST(ServerDoor, AHostedGamesHelloIsRefused) {
  Server s;
  Client c(s, false);
  c.Hello(net::Role::Player, "7KQ2-M9XD");
  EXPECT_FALSE(c.Sees(s, "Quick match"));
  EXPECT_TRUE(c.View.Refused);
  EXPECT_NE(c.View.End.find("this is a server: join it with no code"), std::string::npos) << c.View.End;
}

TEST(ServerDoor, ConnectionsFromOneAddressAreBounded) {
  Server s;
  std::vector<std::unique_ptr<Client>> held;
  for (int i = 0; i < s.Bounds.ConnectionsPerAddress; ++i) held.push_back(std::make_unique<Client>(s, false));
  for (int i = 0; i < 3; ++i) s.Pass();
  Client late(s, false);
  EXPECT_FALSE(late.Sees(s, "Quick match"));
  EXPECT_NE(late.View.End.find("too many connections from your address"), std::string::npos) << late.View.End;
  held.front()->Hello(net::Role::Lobby, "");
  EXPECT_TRUE(held.front()->Sees(s, "Quick match")) << "the ones let in are served";
}

// Behind a trusted proxy each browser is counted by the address its request
// forwards (so one address's bound is that client's, not the proxy's), and
// the proxy's public origin may join; from anywhere else the forwarded
// field is the client's own word, and ignored.
std::string ProxiedHead(const std::string& client, const std::string& origin = "https://play.example.org") {
  return "GET /play HTTP/1.1\r\nHost: play.example.org\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
         "X-Forwarded-For: " + client + "\r\nOrigin: " + origin + "\r\n\r\n";
}

TEST(ServerDoor, BehindAProxyEachClientIsBoundedByItsOwnAddress) {
  Server s({"127.0.0.1"}, {"https://play.example.org"});
  std::vector<std::unique_ptr<Client>> held;
  for (int i = 0; i < s.Bounds.ConnectionsPerAddress; ++i)
    held.push_back(std::make_unique<Client>(s, true, ProxiedHead("198.51.100.1, 203.0.113.7")));
  Client late(s, true, ProxiedHead("203.0.113.7"));
  EXPECT_FALSE(late.Sees(s, "Quick match"));
  EXPECT_NE(late.View.End.find("too many connections from your address"), std::string::npos) << late.View.End;
  Client other(s, true, ProxiedHead("203.0.113.8"));
  other.Hello(net::Role::Lobby, "");
  EXPECT_TRUE(other.Sees(s, "Quick match")) << other.View.End;
  held.front()->Hello(net::Role::Lobby, "");
  EXPECT_TRUE(held.front()->Sees(s, "Quick match")) << held.front()->View.End;
  // Another site's page is refused, proxy or not.
  Client foreign(s, true, ProxiedHead("203.0.113.9", "https://evil.example"), "403");
}

TEST(ServerDoor, AForwardedAddressFromAnyoneButAProxyIsIgnored) {
  Server s;
  std::vector<std::unique_ptr<Client>> held;
  const std::string head = UpgradeHead;
  for (int i = 0; i < s.Bounds.ConnectionsPerAddress; ++i) {
    const std::string spoofed = "X-Forwarded-For: 203.0.113." + std::to_string(i) + "\r\n";
    held.push_back(std::make_unique<Client>(s, true, std::string(head).insert(head.size() - 2, spoofed)));
  }
  for (int i = 0; i < 3; ++i) s.Pass();
  Client late(s, false);
  EXPECT_FALSE(late.Sees(s, "Quick match"));
  EXPECT_NE(late.View.End.find("too many connections from your address"), std::string::npos) << late.View.End;
}

}  // namespace
