// The game's port over TLS, over loopback: a certificate refused at start
// in one line (missing, not PEM, a key not its own); a browser's page and
// WebSocket over TLS reach the lobby; plain HTTP is sent to https and a
// native client still comes in plain; the certificate read again leaves an
// open connection as it was; a handshake begun and never finished is
// dropped at the door's deadline, like any silent connection.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "net/internal.h"  // the viewer reads what the door sends
#include "server/lobby_fixture.h"
#include "server/native.h"
#include "server/tls.h"
#include "unit/ws_client.h"

namespace {

struct Files {
  std::string Dir;
  Files() {
    char folder[] = "/tmp/brickduel-tls-test.XXXXXX";
    Dir = mkdtemp(folder);
    Make("cert.pem", "key.pem");
    Make("other-cert.pem", "other-key.pem");
  }
  ~Files() { std::system(("rm -rf '" + Dir + "'").c_str()); }
  std::string operator()(const std::string& name) const { return Dir + "/" + name; }
  void Make(const std::string& cert, const std::string& key) const {
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout '" +
                                (*this)(key) + "' -out '" + (*this)(cert) + "' -days 2 -subj /CN=127.0.0.1 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
};

struct Server {
  server::Limits Bounds = lobbytest::NoMatches();
  server::Lobby Hall{Bounds, nullptr};
  server::NativeDoor Door{Hall};
  uint64_t Ahead = 0;  // ms added to the clock the door is given

  explicit Server(const server::TlsContext& tls) {
    Door.UseTls(&tls);
    std::string error;
    EXPECT_TRUE(Door.Listen("127.0.0.1", 0, error)) << error;
  }
  void Pass(int waitMs = 10) {
    std::vector<pollfd> fds;
    Door.Watch(fds);
    poll(fds.data(), fds.size(), waitMs);
    Door.Serve(fds.data(), fds.size(), net::MonotonicMs() + Ahead);
  }
};

// A client over TLS on a non-blocking socket, the server served between its tries.
struct TlsClient {
  SSL_CTX* Ctx = SSL_CTX_new(TLS_client_method());
  SSL* Ssl = nullptr;
  int Fd = -1;

  explicit TlsClient(Server& s) {
    std::string error;
    Fd = net::ConnectTo("127.0.0.1", s.Door.ListeningPort(), 2000, error);
    EXPECT_GE(Fd, 0) << error;
    Ssl = SSL_new(Ctx);
    SSL_set_fd(Ssl, Fd);
    SSL_set_connect_state(Ssl);
  }
  ~TlsClient() {
    SSL_free(Ssl);
    SSL_CTX_free(Ctx);
    close(Fd);
  }
  bool Handshake(Server& s) {
    for (int i = 0; i < 200; ++i) {
      if (SSL_do_handshake(Ssl) == 1) return true;
      ERR_clear_error();
      s.Pass();
    }
    return false;
  }
  void Write(Server& s, const std::string& bytes) {
    size_t at = 0;
    for (int i = 0; i < 200 && at < bytes.size(); ++i) {
      const int sent = SSL_write(Ssl, bytes.data() + at, static_cast<int>(bytes.size() - at));
      if (sent > 0) at += static_cast<size_t>(sent);
      else s.Pass();
    }
  }
  // Reads until the bytes hold the words (or give up).
  std::string ReadUntil(Server& s, const std::string& words) {
    std::string got;
    char buffer[4096];
    for (int i = 0; i < 200 && got.find(words) == std::string::npos; ++i) {
      s.Pass();
      const int n = SSL_read(Ssl, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
      ERR_clear_error();
    }
    return got;
  }
};

constexpr char Upgrade[] =
    "GET /play HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
    "Origin: https://127.0.0.1\r\n\r\n";

// The lobby's first page, through a WebSocket over the TLS client.
bool ReachesLobby(Server& s, TlsClient& c) {
  c.Write(s, Upgrade);
  const std::string answer = c.ReadUntil(s, "\r\n\r\n");
  if (answer.find("101 Switching Protocols") == std::string::npos) return false;
  std::string hello;
  stream::AppendMessage(hello, stream::MessageType::Hello, net::HelloPayload({stream::ProtocolVersion, net::Role::Lobby, ""}));
  c.Write(s, wsclient::Binary(hello));
  std::string raw = answer.substr(answer.find("\r\n\r\n") + 4);
  net::ViewerState view;
  char buffer[4096];
  for (int i = 0; i < 200; ++i) {
    s.Pass();
    const int n = SSL_read(c.Ssl, buffer, sizeof buffer);
    ERR_clear_error();
    if (n <= 0) continue;
    raw.append(buffer, static_cast<size_t>(n));
    wsclient::ServerFrame frame;
    std::string bytes;
    while (wsclient::Take(raw, frame)) bytes += frame.Payload;
    net::FeedViewer(view, bytes, net::MonotonicMs());
    std::string text;
    for (int cell = 0; cell < stream::PageCells; ++cell) text.push_back(static_cast<char>(view.Page.Cells[2 * cell]));
    if (text.find("Quick match") != std::string::npos) return true;
  }
  return false;
}

TEST(ServerTls, FilesRefusedInOneLine) {
  const Files files;
  std::ofstream(files("junk.pem")) << "not a certificate\n";
  struct Case {
    std::string cert, key, line;
  };
  const Case cases[] = {
      {files("missing.pem"), files("key.pem"), "cannot read the TLS certificate " + files("missing.pem") + ": No such file"},
      {files("cert.pem"), files("missing.pem"), "cannot read the TLS key"},
      {files("junk.pem"), files("key.pem"), "is not a PEM certificate"},
      {files("cert.pem"), files("junk.pem"), "is not a PEM private key"},
      {files("cert.pem"), files("other-key.pem"), "is not the key of the certificate"},
  };
  for (const Case& c : cases) {
    server::TlsContext tls;
    std::string error;
    EXPECT_FALSE(tls.Load(c.cert, c.key, error)) << c.line;
    EXPECT_NE(error.find(c.line), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  server::TlsContext tls;
  std::string error;
  EXPECT_TRUE(tls.Load(files("cert.pem"), files("key.pem"), error)) << error;
}

TEST(ServerTls, BrowsersOverTlsAndTheirNeighbours) {
  const Files files;
  server::TlsContext tls;
  std::string error;
  ASSERT_TRUE(tls.Load(files("cert.pem"), files("key.pem"), error)) << error;
  Server s(tls);

  TlsClient page(s);
  ASSERT_TRUE(page.Handshake(s));
  page.Write(s, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_NE(page.ReadUntil(s, "\r\n\r\n").find("303 See Other"), std::string::npos) << "the lobby's page, over TLS";

  TlsClient viewer(s);
  ASSERT_TRUE(viewer.Handshake(s));
  // New files between the handshake and the session: the open connection goes on.
  ASSERT_TRUE(tls.Reload(error)) << error;
  EXPECT_TRUE(ReachesLobby(s, viewer));
  TlsClient later(s);
  EXPECT_TRUE(later.Handshake(s)) << "a connection after the reload";

  // Plain HTTP is sent to https; a native client is let in plain.
  const int plain = net::ConnectTo("127.0.0.1", s.Door.ListeningPort(), 2000, error);
  size_t at = 0;
  const std::string get = "GET /index.html HTTP/1.1\r\nHost: example.org:4000\r\n\r\n";
  net::SendSome(plain, get, at);
  std::string answer;
  for (int i = 0; i < 100 && answer.find("\r\n\r\n") == std::string::npos; ++i) {
    s.Pass();
    net::ReceiveSome(plain, answer, 4096);
  }
  EXPECT_NE(answer.find("301 Moved Permanently"), std::string::npos) << answer;
  EXPECT_NE(answer.find("Location: https://example.org:4000/index.html\r\n"), std::string::npos) << answer;
  close(plain);

  const int native = net::ConnectTo("127.0.0.1", s.Door.ListeningPort(), 2000, error);
  std::string hello;
  stream::AppendMessage(hello, stream::MessageType::Hello, net::HelloPayload({stream::ProtocolVersion, net::Role::Lobby, ""}));
  at = 0;
  net::SendSome(native, hello, at);
  net::ViewerState view;
  for (int i = 0; i < 100 && view.At == net::ViewerState::Stage::AwaitWelcome; ++i) {
    s.Pass();
    std::string bytes;
    net::ReceiveSome(native, bytes, 65536);
    net::FeedViewer(view, bytes, net::MonotonicMs());
  }
  EXPECT_EQ(view.At, net::ViewerState::Stage::Viewing) << view.End;
  close(native);
}

// A client that begins a handshake and stops is held no longer than a
// silent plain one.
TEST(ServerTls, AnUnfinishedHandshakeIsDropped) {
  const Files files;
  server::TlsContext tls;
  std::string error;
  ASSERT_TRUE(tls.Load(files("cert.pem"), files("key.pem"), error)) << error;
  Server s(tls);
  const int fd = net::ConnectTo("127.0.0.1", s.Door.ListeningPort(), 2000, error);
  size_t at = 0;
  const std::string start("\x16\x03\x01\x02\x00\x01", 6);  // a ClientHello's first bytes, cut short
  net::SendSome(fd, start, at);
  for (int i = 0; i < 5; ++i) s.Pass();
  std::string bytes;
  EXPECT_TRUE(net::ReceiveSome(fd, bytes, 4096)) << "still open, waiting for the rest";
  s.Ahead = 10001;
  bool closed = false;
  for (int i = 0; i < 20 && !closed; ++i) {
    s.Pass();
    closed = !net::ReceiveSome(fd, bytes, 4096);
  }
  EXPECT_TRUE(closed);
  close(fd);
}

}  // namespace
