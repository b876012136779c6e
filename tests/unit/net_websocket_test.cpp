// The WebSocket server side: SHA-1 and base64 against their published
// values and the RFC's handshake example, the handshake's refusals, and
// the frame reader over a table of client frames, whole and split at every
// byte: data out, pongs and closes back, and every fault closed with its
// status.
#include <gtest/gtest.h>

#include <string>

#include "net/websocket.h"
#include "unit/ws_client.h"

namespace {

using namespace net::ws;

std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

TEST(WebSocketHandshake, Sha1AndBase64GiveThePublishedValues) {
  EXPECT_EQ(Hex(Sha1("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(Hex(Sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Hex(Sha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");  // two blocks of padding
  EXPECT_EQ(Hex(Sha1(std::string(1000000, 'a'))), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  EXPECT_EQ(Base64(""), "");
  EXPECT_EQ(Base64("f"), "Zg==");
  EXPECT_EQ(Base64("fo"), "Zm8=");
  EXPECT_EQ(Base64("foo"), "Zm9v");
  EXPECT_EQ(Base64("foobar"), "Zm9vYmFy");
  EXPECT_EQ(AcceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  std::string key;
  EXPECT_TRUE(DecodeKey("dGhlIHNhbXBsZSBub25jZQ==", key));
  EXPECT_EQ(key, "the sample nonce");
  for (const char* bad : {"dGhlIHNhbXBsZSBub25jZQ=", "dGhlIHNhbXBsZSBub25jZR==", "dGhlIHNhbXBsZSBub25j*Q==",
                          "dGhlIHNhbXBsZSBub25jZQ==A", "Zm9v"})
    EXPECT_FALSE(DecodeKey(bad, key)) << bad;
}

net::http::Request Upgrade(std::string extra, std::string target = "/play", std::string version = "HTTP/1.1") {
  const std::string head = "GET " + target + " " + version + "\r\nHost: 10.0.0.5:4000\r\nUpgrade: websocket\r\n"
                           "Connection: keep-alive, Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" +
                           extra + "\r\n";
  net::http::Parser parser;
  EXPECT_EQ(parser.Feed(head), net::http::Progress::Done) << parser.Why();
  return parser.Head();
}

TEST(WebSocketHandshake, AcceptsVersion13OnThePathFromAnAllowedOrigin) {
  struct Case {
    const char* Name;
    net::http::Request Request;
    int Status;  // 101: accepted
  };
  const std::string v13 = "Sec-WebSocket-Version: 13\r\n";
  const Case cases[] = {
      {"no origin (not a browser)", Upgrade(v13), 101},
      {"the host's own page", Upgrade(v13 + "Origin: http://10.0.0.5:4000\r\n"), 101},
      {"the same, any case", Upgrade(v13 + "Origin: HTTP://10.0.0.5:4000\r\n"), 101},
      {"a page served on this machine", Upgrade(v13 + "Origin: http://127.0.0.1:8000\r\n"), 101},
      {"localhost", Upgrade(v13 + "Origin: http://localhost:8000\r\n"), 101},
      {"another site", Upgrade(v13 + "Origin: https://example.com\r\n"), 403},
      {"another port of the host", Upgrade(v13 + "Origin: http://10.0.0.5:4001\r\n"), 403},
      {"a file or a sandbox", Upgrade(v13 + "Origin: null\r\n"), 403},
      {"two origins", Upgrade(v13 + "Origin: http://10.0.0.5:4000\r\nOrigin: http://x\r\n"), 403},
      {"another path", Upgrade(v13, "/"), 404},
      {"http 1.0", Upgrade(v13, "/play", "HTTP/1.0"), 400},
      {"version 8", Upgrade("Sec-WebSocket-Version: 8\r\n"), 426},
      {"no version", Upgrade(""), 426},
      {"two keys", Upgrade(v13 + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"), 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Handshake handshake = AnswerUpgrade(c.Request, "/play");
    EXPECT_EQ(handshake.Accepted, c.Status == 101);
    EXPECT_EQ(handshake.Answer.substr(0, 12), "HTTP/1.1 " + std::to_string(c.Status)) << handshake.Answer;
    if (c.Status == 101) {
      EXPECT_NE(handshake.Answer.find("\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos);
    } else {
      EXPECT_FALSE(handshake.Why.empty());
    }
    if (c.Status == 426) {
      EXPECT_NE(handshake.Answer.find("Sec-WebSocket-Version: 13\r\n"), std::string::npos);
    }
  }
  net::http::Parser noUpgrade;
  noUpgrade.Feed("GET /play HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  EXPECT_EQ(AnswerUpgrade(noUpgrade.Head(), "/play").Answer.substr(0, 12), "HTTP/1.1 400") << "Connection: Upgrade";
}

using wsclient::Frame;

struct FrameCase {
  const char* Name;
  std::string Bytes;
  std::string Data;      // what comes out for the session
  std::string Reply;     // frames sent back
  uint16_t Status;       // the close sent, 0 for none
};

std::string Close(uint16_t status, std::string_view reason = "") { return CloseFrame(status, reason); }
std::string ClientClose(uint16_t status, std::string reason = "") {
  return Frame(0x88, std::string{static_cast<char>(status >> 8), static_cast<char>(status)} + reason);
}

std::vector<FrameCase> FrameCases() {
  const std::string big(70000, 'b');
  const std::string justFits(MaxPayload, 'f');
  return {
      {"binary", Frame(0x82, "hello"), "hello", "", 0},
      {"empty binary", Frame(0x82, ""), "", "", 0},
      {"two messages", Frame(0x82, "ab") + Frame(0x82, "cd", 0), "abcd", "", 0},
      {"16-bit length", Frame(0x82, std::string(300, 'x')), std::string(300, 'x'), "", 0},
      {"64 KiB exactly", Frame(0x82, justFits), justFits, "", 0},
      {"fragments with a ping between", Frame(0x02, "ab") + Frame(0x89, "p!") + Frame(0x00, "cd") + Frame(0x80, "e"),
       "abcde", net::ws::Frame(Opcode::Pong, "p!"), 0},
      {"a pong answers nothing", Frame(0x8A, "x") + Frame(0x82, "y"), "y", "", 0},
      {"close", Frame(0x82, "z") + ClientClose(1001, "bye") + Frame(0x82, "after"), "z", Close(1001), 1001},
      {"close without status", Frame(0x88, ""), "", Close(1000), 1000},
      {"unmasked", Frame(0x82, "x", 0, false), "", Close(ProtocolError, "a client's frames are masked"),
       ProtocolError},
      {"text", Frame(0x81, "hi"), "", Close(Unsupported, "binary messages only"), Unsupported},
      {"too big", Frame(0x82, big), "", Close(TooBig, "a frame longer than 64 KiB"), TooBig},
      {"reserved bit", Frame(0xC2, "x"), "", Close(ProtocolError, "no extension was agreed"), ProtocolError},
      {"unknown opcode", Frame(0x83, "x"), "", Close(ProtocolError, "unknown opcode"), ProtocolError},
      {"control opcode unknown", Frame(0x8B, "x"), "", Close(ProtocolError, "unknown opcode"), ProtocolError},
      {"continuation first", Frame(0x80, "x"), "", Close(ProtocolError, "a continuation with no message"),
       ProtocolError},
      {"binary inside a message", Frame(0x02, "a") + Frame(0x82, "b"), "a",
       Close(ProtocolError, "a new message before the last one ended"), ProtocolError},
      {"fragmented ping", Frame(0x09, "x"), "", Close(ProtocolError, "a control frame is whole and short"),
       ProtocolError},
      {"long ping", Frame(0x89, std::string(126, 'p')), "", Close(ProtocolError, "a control frame is whole and short"),
       ProtocolError},
      {"length not shortest", std::string("\x82\xFE\x00\x05\x00\x00\x00\x00hello", 13), "",
       Close(ProtocolError, "a frame length not in its shortest form"), ProtocolError},
      {"64-bit length's top bit", std::string("\x82\xFF\x80\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 14), "",
       Close(ProtocolError, "a frame length not in its shortest form"), ProtocolError},
      {"close of one byte", Frame(0x88, "x"), "", Close(ProtocolError, "a close with a bad status"), ProtocolError},
      {"close 1005", ClientClose(1005), "", Close(ProtocolError, "a close with a bad status"), ProtocolError},
      {"close reason not utf-8", ClientClose(1000, "\xC0\xAF"), "", Close(BadData, "a close reason that is not UTF-8"),
       BadData},
      {"close reason utf-8", ClientClose(4000, "caf\xC3\xA9"), "", Close(4000), 4000},
  };
}

TEST(WebSocketFrames, ATableOfClientFramesWholeAndSplitAtEveryByte) {
  for (const FrameCase& c : FrameCases()) {
    SCOPED_TRACE(c.Name);
    Reader whole;
    std::string data, reply;
    whole.Feed(c.Bytes, data, reply);
    EXPECT_EQ(data, c.Data);
    EXPECT_EQ(Hex(reply), Hex(c.Reply));
    EXPECT_EQ(whole.Ended(), c.Status != 0);
    EXPECT_EQ(whole.Sent(), c.Status);
    // Split: every cut, and byte by byte once for the short ones.
    const size_t step = c.Bytes.size() > 400 ? 997 : 1;
    for (size_t cut = 1; cut < c.Bytes.size(); cut += step) {
      Reader split;
      std::string splitData, splitReply;
      split.Feed(std::string_view(c.Bytes).substr(0, cut), splitData, splitReply);
      split.Feed(std::string_view(c.Bytes).substr(cut), splitData, splitReply);
      ASSERT_EQ(splitData, c.Data) << "cut at " << cut;
      ASSERT_EQ(splitReply, c.Reply) << "cut at " << cut;
      ASSERT_EQ(split.Sent(), c.Status);
    }
    if (c.Bytes.size() < 400) {
      Reader bytewise;
      std::string byteData, byteReply;
      for (char b : c.Bytes) bytewise.Feed(std::string_view(&b, 1), byteData, byteReply);
      EXPECT_EQ(byteData, c.Data);
      EXPECT_EQ(byteReply, c.Reply);
    }
  }
}

TEST(WebSocketFrames, TheServersFramesAreUnmaskedInTheShortestLength) {
  for (size_t length : {0, 125, 126, 65535, 65536}) {
    const std::string payload(length, 'q');
    std::string frame = net::ws::Frame(Opcode::Binary, payload);
    const size_t header = length < 126 ? 2 : length <= 65535 ? 4 : 10;
    ASSERT_EQ(frame.size(), header + length) << length;
    wsclient::ServerFrame read;
    ASSERT_TRUE(wsclient::Take(frame, read)) << length;
    EXPECT_EQ(read.First, 0x82);
    EXPECT_EQ(read.Payload, payload);
  }
  std::string out = "kept";
  WrapBinary(out, 4);
  EXPECT_EQ(out, "kept") << "nothing to wrap: no empty message";
  out += "session bytes";
  WrapBinary(out, 4);
  EXPECT_EQ(out, std::string("kept\x82\x0dsession bytes"));
  EXPECT_EQ(CloseFrame(1000, std::string(200, 'r')).size(), 2u + 125u) << "a close's reason is cut to fit";
}

}  // namespace
