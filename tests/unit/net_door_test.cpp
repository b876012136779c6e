// The host's port's doors: a door alone over a table of first bytes (native,
// a page's file, refusals, the WebSocket upgrade), then over real loopback
// sockets a browser-like WebSocket client joins a hosted game with the
// code and is welcomed, and is refused a wrong code as a native client is,
// inside its frames; its connections count among those that have not said
// hello.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "net/door.h"
#include "net/internal.h"
#include "net/net.h"
#include "unit/ws_client.h"

namespace {

namespace fs = std::filesystem;

constexpr char UpgradeHead[] =
    "GET /play HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
    "Origin: http://127.0.0.1\r\n\r\n";

// A page's folder of its own for each test, gone afterwards.
class PageFolder {
 public:
  PageFolder() {
    char pattern[] = "/tmp/brickduel-page-XXXXXX";
    Path = mkdtemp(pattern);
    net::SetPageFolder(Path);
  }
  ~PageFolder() {
    net::UnsetPageFolder();
    fs::remove_all(Path);
  }
  void Put(const std::string& name, const std::string& body) const { std::ofstream(Path + "/" + name) << body; }
  std::string Path;
};

struct DoorResult {
  std::string In, Out;
  net::Door::Kind Kind;
};

DoorResult Through(const std::string& bytes, size_t cut = 0) {
  net::Door door;
  DoorResult result;
  if (cut > 0) door.Take(std::string_view(bytes).substr(0, cut), result.In, result.Out);
  door.Take(std::string_view(bytes).substr(cut), result.In, result.Out);
  result.Kind = door.Is();
  return result;
}

TEST(Door, FirstBytesTellTheDoorWhereverTheyAreCut) {
  PageFolder page;
  page.Put("index.html", "<p>page</p>");
  page.Put("brickduel.wasm", std::string("\0asm", 4));
  page.Put("secret.txt", "not served");
  const std::string hello("H\x09\x00" "BRKD\x02\x01\x01X", 12);
  struct Case {
    const char* Name;
    std::string Bytes;
    net::Door::Kind Kind;
    std::string In;        // the session's bytes
    std::string OutStart;  // the door's answer begins so
  };
  const Case cases[] = {
      {"native hello", hello, net::Door::Kind::Native, hello, ""},
      {"almost GET", "GEX rest", net::Door::Kind::Native, "GEX rest", ""},
      {"the page", "GET / HTTP/1.1\r\nHost: h\r\n\r\n", net::Door::Kind::Answered, "",
       "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"},
      {"the page by name", "GET /index.html?v=2 HTTP/1.1\r\nHost: h\r\n\r\n", net::Door::Kind::Answered, "",
       "HTTP/1.1 200 OK\r\n"},
      {"the program", "GET /brickduel.wasm HTTP/1.1\r\nHost: h\r\n\r\n", net::Door::Kind::Answered, "",
       "HTTP/1.1 200 OK\r\nContent-Type: application/wasm\r\n"},
      {"a listed file not built", "GET /brickduel.js HTTP/1.1\r\nHost: h\r\n\r\n", net::Door::Kind::Answered, "",
       "HTTP/1.1 404"},
      {"a file not listed", "GET /secret.txt HTTP/1.1\r\nHost: h\r\n\r\n", net::Door::Kind::Answered, "",
       "HTTP/1.1 404"},
      {"a way out of the folder", "GET /../index.html HTTP/1.1\r\nHost: h\r\n\r\n", net::Door::Kind::Answered, "",
       "HTTP/1.1 404"},
      {"junk after GET", "GET /\x01 HTTP/1.1\r\n\r\n", net::Door::Kind::Answered, "", "HTTP/1.1 400"},
      {"the upgrade, frames after it", std::string(UpgradeHead) + wsclient::Binary(hello),
       net::Door::Kind::WebSocket, hello, "HTTP/1.1 101 Switching Protocols\r\n"},
      {"an upgrade elsewhere", "GET /x HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\n\r\n", net::Door::Kind::Answered,
       "", "HTTP/1.1 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (size_t cut = 0; cut < c.Bytes.size(); ++cut) {
      const DoorResult result = Through(c.Bytes, cut);
      ASSERT_EQ(result.Kind, c.Kind) << "cut at " << cut;
      ASSERT_EQ(result.In, c.In) << "cut at " << cut;
      ASSERT_EQ(result.Out.substr(0, c.OutStart.size()), c.OutStart) << "cut at " << cut;
    }
  }
  const DoorResult wasm = Through("GET /brickduel.wasm HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_TRUE(wasm.Out.ends_with("Content-Length: 4\r\nConnection: close\r\n\r\n" + std::string("\0asm", 4)));
}

// A server's door sends a browser at "/" to the page's lobby address; the
// page's files by name are served as they are.
TEST(Door, AServersDoorLeadsTheRootToTheLobby) {
  PageFolder page;
  page.Put("index.html", "<p>page</p>");
  for (const char* target : {"/", "/?x=1"}) {
    net::Door door(true);
    std::string in, out;
    door.Take("GET " + std::string(target) + " HTTP/1.1\r\nHost: h\r\n\r\n", in, out);
    EXPECT_EQ(out.substr(0, 22), "HTTP/1.1 303 See Other") << target;
    EXPECT_NE(out.find("\r\nLocation: /index.html#lobby\r\n"), std::string::npos) << target;
  }
  net::Door door(true);
  std::string in, out;
  door.Take("GET /index.html HTTP/1.1\r\nHost: h\r\n\r\n", in, out);
  EXPECT_EQ(out.substr(0, 15), "HTTP/1.1 200 OK");
}

// A page's file is read once and then answered from memory: a request
// costs no read of the disk.
TEST(Door, APagesFileIsReadOnce) {
  PageFolder page;
  page.Put("index.html", "<p>page</p>");
  EXPECT_NE(Through("GET /index.html HTTP/1.1\r\nHost: h\r\n\r\n").Out.find("<p>page</p>"), std::string::npos);
  fs::remove(page.Path + "/index.html");
  const DoorResult again = Through("GET /index.html HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(again.Out.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_NE(again.Out.find("<p>page</p>"), std::string::npos);
}

TEST(Door, WithoutABuiltPageEveryFileIsNotFound) {
  net::SetPageFolder("");
  const DoorResult result = Through("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  net::UnsetPageFolder();
  EXPECT_EQ(result.Out.substr(0, 12), "HTTP/1.1 404");
  EXPECT_NE(result.Out.find("make web"), std::string::npos);
}

TEST(Door, ABrowserRefusedMidRequestIsAnsweredInHttp) {
  net::Door door;
  std::string in, out;
  door.Take("GET / HT", in, out);
  stream::AppendMessage(out, stream::MessageType::Refused,
                        net::NoticePayload(static_cast<uint8_t>(net::Refusal::Busy), "the host is busy"));
  door.Wrap(out, 0);
  EXPECT_EQ(out.substr(0, 12), "HTTP/1.1 503");
  EXPECT_TRUE(out.ends_with("\r\n\r\nthe host is busy\n")) << out;
  door.Last(out);
  EXPECT_TRUE(door.Ended());

  net::Door unknown;  // nothing came yet: the refusal goes as it is
  std::string raw;
  stream::AppendMessage(raw, stream::MessageType::Refused, net::NoticePayload(3, "busy"));
  const std::string sent = raw;
  unknown.Wrap(raw, 0);
  EXPECT_EQ(raw, sent);
}

TEST(Door, AFewPageAnswersAtOnceTheRestToldToTryAgain) {
  PageFolder page;
  page.Put("index.html", std::string(100000, 'p'));
  const std::string get = "GET / HTTP/1.1\r\nHost: h\r\n\r\n";
  std::vector<net::Door> doors(net::MaxPageAnswers + 1);
  std::string in, out;
  for (long i = 0; i < net::MaxPageAnswers; ++i) {
    out.clear();
    doors[i].Take(get, in, out);
    EXPECT_EQ(out.substr(0, 12), "HTTP/1.1 200");
  }
  out.clear();
  doors.back().Take(get, in, out);
  EXPECT_EQ(out.substr(0, 12), "HTTP/1.1 503");
  EXPECT_EQ(doors.back().LingerMs(2000), 2000u) << "a refusal lingers as any";
  doors.erase(doors.begin());  // one went: its place is free, however the rest moved
  net::Door next;
  out.clear();
  next.Take(get, in, out);
  EXPECT_EQ(out.substr(0, 12), "HTTP/1.1 200");
  EXPECT_EQ(next.LingerMs(2000), net::PageAnswerMs);
}

TEST(Door, AWebSocketsSessionBytesGoInFramesAndItsCloseEndsIt) {
  net::Door door;
  std::string in, out;
  door.Take(UpgradeHead, in, out);
  ASSERT_EQ(door.Is(), net::Door::Kind::WebSocket);
  EXPECT_FALSE(door.Ended());
  out.clear();
  out += "R..";
  door.Wrap(out, 0);
  EXPECT_EQ(out, std::string("\x82\x03R..")) << "the host's bytes in one binary message";
  door.Take(wsclient::Frame(0x89, "ping"), in, out);
  EXPECT_TRUE(out.ends_with(std::string("\x8A\x04ping"))) << "pong";
  // A client that pings and never reads gets no more pongs once much waits.
  std::string full(net::PongRoom, 'x');
  door.Take(wsclient::Frame(0x89, "ping"), in, full);
  EXPECT_EQ(full.size(), net::PongRoom);
  out.clear();
  door.Take(wsclient::Frame(0x88, std::string("\x03\xE8", 2)), in, out);
  EXPECT_TRUE(door.Ended());
  EXPECT_EQ(out, std::string("\x88\x02\x03\xE8", 4)) << "the close answered";
  out = "late";
  door.Wrap(out, 0);
  EXPECT_EQ(out, "") << "nothing goes after a close";

  net::Door ours;
  in.clear(), out.clear();
  ours.Take(UpgradeHead, in, out);
  out.clear();
  ours.Last(out);
  EXPECT_EQ(out, std::string("\x88\x02\x03\xE8", 4)) << "the host's last words end with a close";
  EXPECT_TRUE(ours.Ended());
  ours.Take(wsclient::Frame(0x88, ""), in, out);
  EXPECT_EQ(out.size(), 4u) << "the client's answering close gets none back";
}

// ---- Over loopback, through the host ---------------------------------------------------------

uint64_t FakeNow = 1000000;
uint64_t FakeClock() { return FakeNow; }

class DoorHost : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeNow = 1000000;
    net::SetHostClock(FakeClock);
    std::string error;
    ASSERT_TRUE(net::StartHost({"127.0.0.1", 0, 2}, error)) << error;
  }
  void TearDown() override {
    for (int fd : Opened) close(fd);
    net::StopHost();
    net::SetHostClock(nullptr);
  }

  int Connect() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    net::TuneConnection(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(net::HostPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    Opened.push_back(fd);
    return fd;
  }

  static void Send(int fd, const std::string& bytes) {
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }

  // Serves the host and reads what it sent until `enough` holds of what
  // came; false when the connection ended first (Ended says so).
  template <typename Enough>
  bool ReadUntil(int fd, std::string& got, Enough enough) {
    Ended = false;
    for (int round = 0; round < 2000; ++round) {
      if (enough(got)) return true;
      net::ServeHost();
      pollfd wait = {fd, POLLIN, 0};
      if (poll(&wait, 1, 5) <= 0) continue;
      char buffer[65536];
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        Ended = true;
        return enough(got);
      }
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
    }
    return false;
  }

  // Everything until the host closes; false if it never does.
  bool ReadToEnd(int fd, std::string& got) {
    ReadUntil(fd, got, [](const std::string&) { return false; });
    return Ended;
  }

  // Upgrades a new connection; the bytes that came after the answer stay in rest.
  int OpenWebSocket(std::string& rest) {
    const int fd = Connect();
    Send(fd, UpgradeHead);
    std::string got;
    EXPECT_TRUE(ReadUntil(fd, got, [](const std::string& g) { return g.find("\r\n\r\n") != std::string::npos; }));
    const size_t end = got.find("\r\n\r\n");
    EXPECT_EQ(got.substr(0, 13), "HTTP/1.1 101 ") << got;
    EXPECT_NE(got.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="), std::string::npos);
    rest = end == std::string::npos ? "" : got.substr(end + 4);
    return fd;
  }

  // The session bytes of the next server frame that carries them (the
  // frame's first byte in `first`).
  bool NextFrame(int fd, std::string& wire, wsclient::ServerFrame& frame) {
    return ReadUntil(fd, wire, [&](std::string& w) { return wsclient::Take(w, frame); });
  }

  // All the host sent on fd so far, after serving a while; Ended says if it closed.
  std::string Drain(int fd) {
    std::string& got = Seen[fd];
    Ended = false;
    for (int round = 0; round < 30 && !Ended; ++round) {
      net::ServeHost();
      poll(nullptr, 0, 1);
      char buffer[65536];
      ssize_t n;
      while ((n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) got.append(buffer, static_cast<size_t>(n));
      Ended = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
    }
    return got;
  }

  // A busy refusal, plain (before the door knew) or in a binary frame.
  static bool ToldBusy(std::string bytes) {
    const auto busy = static_cast<char>(net::Refusal::Busy);
    if (!bytes.starts_with("HTTP/1.1 101")) return bytes.size() >= 4 && bytes[0] == 'R' && bytes[3] == busy;
    bytes.erase(0, bytes.find("\r\n\r\n") + 4);
    wsclient::ServerFrame frame;
    while (wsclient::Take(bytes, frame)) {
      if (frame.First == 0x82 && frame.Payload.size() >= 4 && frame.Payload[0] == 'R' && frame.Payload[3] == busy)
        return true;
    }
    return false;
  }

  std::vector<int> Opened;
  std::map<int, std::string> Seen;
  bool Ended = false;
};

std::string HelloBytes(net::Role role, const std::string& code) {
  std::string bytes;
  stream::AppendMessage(bytes, stream::MessageType::Hello, net::HelloPayload({stream::ProtocolVersion, role, code}));
  return bytes;
}

TEST_F(DoorHost, AWebSocketClientJoinsWithTheJoinCodeAndIsWelcomed) {
  std::string wire;
  const int fd = OpenWebSocket(wire);
  // The hello split across a fragmented message and a frame of its own.
  const std::string hello = HelloBytes(net::Role::Player, net::JoinCode());
  Send(fd, wsclient::Frame(0x02, hello.substr(0, 2)) + wsclient::Frame(0x89, "hi") +
               wsclient::Frame(0x80, hello.substr(2, 5)));
  Send(fd, wsclient::Binary(hello.substr(7)));
  std::string session;
  wsclient::ServerFrame frame;
  while (session.size() < stream::MessageHeader + 3) {
    ASSERT_TRUE(NextFrame(fd, wire, frame));
    if (frame.First == 0x8A) continue;  // the pong
    ASSERT_EQ(frame.First, 0x82) << "the host's bytes come in binary messages";
    session += frame.Payload;
  }
  stream::Message message;
  size_t used = 0;
  ASSERT_EQ(stream::ReadMessage(session, message, used), stream::ReadResult::Message);
  ASSERT_EQ(message.Type, 'W');
  net::Welcome welcome;
  std::string why;
  ASSERT_TRUE(net::DecodeWelcome(message.Payload, welcome, why)) << why;
  EXPECT_EQ(welcome.Kind, net::Role::Player);
  EXPECT_EQ(welcome.Side, 2);
  EXPECT_TRUE(net::RemotePlayerHere());

  // Then the zlib stream, its first message a whole page.
  stream::Inflater unzip;
  unzip.Give(session.substr(used));
  std::string plain;
  for (;;) {
    while (unzip.Take(plain, 65536, why) == stream::Inflater::Result::More) {
    }
    if (stream::ReadMessage(plain, message, used) == stream::ReadResult::Message) break;
    ASSERT_TRUE(NextFrame(fd, wire, frame));
    ASSERT_EQ(frame.First, 0x82);
    unzip.Give(frame.Payload);
  }
  ASSERT_EQ(message.Type, 'F');
  stream::Frame page;
  ASSERT_TRUE(stream::DecodeFrame(message.Payload, page, why)) << why;
  EXPECT_TRUE(page.Whole);

  // The browser closes: the seat is free again.
  Send(fd, wsclient::Frame(0x88, std::string("\x03\xE9", 2)));
  ASSERT_TRUE(ReadUntil(fd, wire, [&](std::string& w) { return wsclient::Take(w, frame) && frame.First == 0x88; }));
  for (int i = 0; i < 20 && net::RemotePlayerHere(); ++i) net::ServeHost();
  EXPECT_FALSE(net::RemotePlayerHere());
}

TEST_F(DoorHost, AWrongCodeIsRefusedInsideTheFramesThenClosed) {
  std::string wire;
  const int fd = OpenWebSocket(wire);
  Send(fd, wsclient::Binary(HelloBytes(net::Role::Watcher, "NOPE-NOPE-NOPE-NOPE")));
  wsclient::ServerFrame frame;
  ASSERT_TRUE(NextFrame(fd, wire, frame));
  ASSERT_EQ(frame.First, 0x82);
  stream::Message message;
  size_t used = 0;
  ASSERT_EQ(stream::ReadMessage(frame.Payload, message, used), stream::ReadResult::Message);
  EXPECT_EQ(message.Type, 'R');
  ASSERT_FALSE(message.Payload.empty());
  EXPECT_EQ(static_cast<uint8_t>(message.Payload[0]), static_cast<uint8_t>(net::Refusal::WrongCode));
  ASSERT_TRUE(NextFrame(fd, wire, frame));
  EXPECT_EQ(frame.First, 0x88);
  EXPECT_EQ(frame.Payload, std::string("\x03\xE8", 2)) << "a normal close: the refusal says why";
  EXPECT_TRUE(ReadToEnd(fd, wire)) << "then the host closes";
  EXPECT_EQ(net::ViewerCount(net::Role::Watcher), 0);
}

TEST_F(DoorHost, BrowsersGetThePageAndCountAmongThoseWhoHaveNotSaidHello) {
  PageFolder page;
  page.Put("index.html", "<p>page</p>");
  const int get = Connect();
  Send(get, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  std::string got;
  EXPECT_TRUE(ReadToEnd(get, got));
  EXPECT_EQ(got.substr(0, 15), "HTTP/1.1 200 OK") << got;
  EXPECT_TRUE(got.ends_with("\r\n\r\n<p>page</p>")) << "the whole file, then the host closes";

  // Browsers that upgraded and said nothing are silent connections like
  // any: past the host's limits on those (counted once a second's grace is
  // over), some are told that it is busy (in their frames, once upgraded),
  // and ten seconds close the rest.
  constexpr int Tries = 20;
  std::vector<int> silent;
  for (int i = 0; i < Tries; ++i) {
    silent.push_back(Connect());
    Send(silent.back(), UpgradeHead);
    Drain(silent.back());
  }
  FakeNow += 1000;
  int busy = 0;
  for (int fd : silent) busy += ToldBusy(Drain(fd));
  EXPECT_GE(busy, 1);
  EXPECT_LE(Tries - busy, 16) << "no more silent connections than the host allows";
  FakeNow += 10001;
  for (int fd : silent) {
    Drain(fd);
    EXPECT_TRUE(Ended) << "closed after ten seconds without a hello";
  }
}

}  // namespace
