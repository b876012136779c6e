// The network session's messages: each payload survives its own encoding,
// and the host's reading of a client's bytes takes only a hello, then a
// player's one-byte actions, refusing anything else from its header alone.
#include <gtest/gtest.h>

#include <string>

#include "net/internal.h"

namespace {

using net::PeerRead;
using net::PeerStage;

// The result is a three-byte header, the type's letter and the payload's length with its low byte
// first, then the payload.
std::string Message(stream::MessageType type, const std::string& payload) {
  std::string out;
  stream::AppendMessage(out, type, payload);
  return out;
}

// Written out by hand rather than by HelloPayload, so that it can carry what must be refused, such
// as role 3 or an empty code. The code's length takes one byte, so a code passed here has to stay
// under 256 bytes.
std::string RawHello(uint8_t version, uint8_t role, const std::string& code) {
  std::string payload = "BRKD";
  payload.push_back(static_cast<char>(version));
  payload.push_back(static_cast<char>(role));
  payload.push_back(static_cast<char>(code.size()));
  return payload + code;
}

TEST(NetWire, PayloadsSurviveTheirEncoding) {
  net::Hello hello{stream::ProtocolVersion, net::Role::Watcher, "7KQ2-M9XD-4WPA-3HTR"};
  net::Hello gotHello;
  std::string why;
  ASSERT_TRUE(net::DecodeHello(net::HelloPayload(hello), gotHello, why)) << why;
  EXPECT_EQ(gotHello.Kind, net::Role::Watcher);
  EXPECT_EQ(gotHello.Code, hello.Code);

  net::Welcome welcome;
  ASSERT_TRUE(net::DecodeWelcome(net::WelcomePayload({net::Role::Player, 1}), welcome, why)) << why;
  EXPECT_EQ(welcome.Kind, net::Role::Player);
  EXPECT_EQ(welcome.Side, 1);

  net::Notice notice;
  ASSERT_TRUE(net::DecodeNotice(net::NoticePayload(2, "wait a while"), notice, why)) << why;
  EXPECT_EQ(notice.Reason, 2);
  EXPECT_EQ(notice.Text, "wait a while");
  // A text longer than the bound is cut to it, so it still decodes.
  ASSERT_TRUE(net::DecodeNotice(net::NoticePayload(1, std::string(500, 'x')), notice, why));
  EXPECT_EQ(notice.Text.size(), net::MaxNoticeText);
}

TEST(NetWire, MalformedPayloadsAreRefused) {
  struct Case {
    const char* What;
    // A plain function pointer, so the lambdas below must capture nothing.
    bool (*Decode)(const std::string&);
    std::string Payload;
  };
  auto hello = [](const std::string& p) {
    net::Hello h;
    std::string why;
    return net::DecodeHello(p, h, why);
  };
  auto welcome = [](const std::string& p) {
    net::Welcome w;
    std::string why;
    return net::DecodeWelcome(p, w, why);
  };
  auto notice = [](const std::string& p) {
    net::Notice n;
    std::string why;
    return net::DecodeNotice(p, n, why);
  };
  // Payloads with a zero byte need an explicit size, or they would end at it. The welcome rows
  // spell out their version: 1 and 5 are refused for it, and 4 lets the last two reach the check
  // of role against side. If the protocol's version changes, these literals have to follow, or the
  // side rows would be refused for their version and prove nothing. The long notice is one reason
  // byte plus one character more than MaxNoticeText.
  const Case cases[] = {
      {"empty hello", hello, ""},
      {"not our magic", hello, "HTTP" + RawHello(stream::ProtocolVersion, 1, "ABCD").substr(4)},
      {"hello cut after version", hello, RawHello(stream::ProtocolVersion, 1, "ABCD").substr(0, 5)},
      {"unknown role", hello, RawHello(stream::ProtocolVersion, 3, "ABCD")},
      {"empty code", hello, RawHello(stream::ProtocolVersion, 1, "")},
      {"code longer than its length says", hello, RawHello(stream::ProtocolVersion, 1, "ABCD") + "E"},
      {"code of 65", hello, RawHello(stream::ProtocolVersion, 1, std::string(65, 'A'))},
      {"escape in the code", hello, RawHello(stream::ProtocolVersion, 1, "AB\x1b[2J")},
      {"welcome too short", welcome, std::string("\x02\x01", 2)},
      {"welcome of version 1", welcome, std::string("\x01\x01\x02", 3)},
      {"welcome of version 5", welcome, std::string("\x05\x01\x02", 3)},
      {"player without a side", welcome, std::string("\x04\x01\x00", 3)},
      {"watcher with a side", welcome, std::string("\x04\x02\x01", 3)},
      {"empty notice", notice, ""},
      {"notice too long", notice, std::string(1 + net::MaxNoticeText + 1, 'x')},
      {"escape sequence in a notice", notice, "\x01\x1b]0;owned\x07"},
      {"newline in a notice", notice, "\x01line\nline"},
  };
  for (const Case& c : cases) EXPECT_FALSE(c.Decode(c.Payload)) << c.What;
}

TEST(NetWire, AnotherVersionDecodesAsFarAsItsVersion) {
  net::Hello hello;
  std::string why;
  // Past the version nothing is checked: in this version's layout 'w' would be an unknown role and
  // 'h' a code length of 104 with six bytes left. So a true result says nothing of Kind or Code
  // until the caller has compared Version.
  ASSERT_TRUE(net::DecodeHello(std::string("BRKD\x07whatever", 13), hello, why)) << why;
  EXPECT_EQ(hello.Version, 7);
}

TEST(NetWire, TheHostReadsAHelloThenActions) {
  const std::string hello = Message(stream::MessageType::Hello, RawHello(stream::ProtocolVersion, 1, "ABCD-EFGH"));
  // Cut anywhere, a hello is awaited whole.
  for (size_t cut = 0; cut < hello.size(); ++cut) {
    // The hello is 19 bytes, 3 of header and 16 of payload, so the cuts run from no bytes at all
    // to 18, and none may be called bad.
    EXPECT_EQ(net::ReadPeerMessage(hello.substr(0, cut), PeerStage::AwaitHello).What, PeerRead::NeedMore) << cut;
  }
  const net::PeerMessage got = net::ReadPeerMessage(hello + "trailing", PeerStage::AwaitHello);
  ASSERT_EQ(got.What, PeerRead::Hello);
  // Used tells the caller how much to drop from its buffer: the hello's 19 bytes, with "trailing"
  // left for the next read.
  EXPECT_EQ(got.Used, hello.size());
  EXPECT_EQ(got.Greeting.Code, "ABCD-EFGH");

  const std::string actions = Message(stream::MessageType::Actions, net::ActionsPayload(0x91, 0x1234));
  const net::PeerMessage taken = net::ReadPeerMessage(actions, PeerStage::Player);
  ASSERT_EQ(taken.What, PeerRead::Actions);
  EXPECT_EQ(taken.Actions, 0x91);
  EXPECT_EQ(taken.Number, 0x1234);
  // Three bytes of header, one of actions and two of number.
  EXPECT_EQ(taken.Used, 6u);
}

TEST(NetWire, TheHostRefusesFromTheHeader) {
  struct Case {
    const char* What;
    std::string Bytes;
    PeerStage Stage;
  };
  // A watcher's echo has the right size and is refused for the stage alone. The three-byte rows
  // are a header with no payload, and must give Bad rather than NeedMore: 40 1F is 0x1F40, or
  // 8000, too long for a hello, while a player's actions take exactly three bytes and an echo two.
  // The bad code in the last row is the exception, found only once the payload is read.
  const Case cases[] = {
      {"a web browser", "GET / HTTP/1.1\r\n", PeerStage::AwaitHello},
      {"actions before hello", Message(stream::MessageType::Actions, "\x01"), PeerStage::AwaitHello},
      {"a frame from a client", Message(stream::MessageType::Frame, "xxxxxxxx"), PeerStage::Player},
      {"a second hello", Message(stream::MessageType::Hello, RawHello(stream::ProtocolVersion, 1, "AB")), PeerStage::Player},
      {"anything from a watcher", Message(stream::MessageType::Actions, "\x01"), PeerStage::Watcher},
      // The header alone gives these away: no payload is waited for.
      {"a hello of 8000 bytes", std::string("H\x40\x1f", 3), PeerStage::AwaitHello},
      {"a hello of 3 bytes", std::string("H\x03\x00", 3), PeerStage::AwaitHello},
      {"two bytes of actions", std::string("A\x02\x00", 3), PeerStage::Player},
      {"one byte of actions (an older client's)", std::string("A\x01\x00", 3), PeerStage::Player},
      {"no bytes of actions", std::string("A\x00\x00", 3), PeerStage::Player},
      {"an echo of three bytes", std::string("E\x03\x00", 3), PeerStage::Player},
      {"an echo from a watcher", Message(stream::MessageType::Echo, std::string("\x01\x00", 2)), PeerStage::Watcher},
      {"an echo before the hello", Message(stream::MessageType::Echo, std::string("\x01\x00", 2)), PeerStage::AwaitHello},
      {"a hello with a bad code", Message(stream::MessageType::Hello, RawHello(stream::ProtocolVersion, 1, "A\tB")), PeerStage::AwaitHello},
  };
  for (const Case& c : cases) {
    const net::PeerMessage got = net::ReadPeerMessage(c.Bytes, c.Stage);
    EXPECT_EQ(got.What, PeerRead::Bad) << c.What;
    EXPECT_FALSE(got.Why.empty()) << c.What;
  }
}

TEST(NetWire, APlayerAnswersAnEchoWithItsNumber) {
  // The number travels low byte first, so 34 12 reads as 0x1234.
  const std::string bytes = Message(stream::MessageType::Echo, std::string("\x34\x12", 2));
  const net::PeerMessage got = net::ReadPeerMessage(bytes, PeerStage::Player);
  EXPECT_EQ(got.What, PeerRead::Echo);
  EXPECT_EQ(got.Number, 0x1234);
  EXPECT_EQ(got.Used, bytes.size());
}

}  // namespace
