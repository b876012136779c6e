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

// The bytes are read as unsigned because a plain char may be signed, and 0xda would then shift to
// a negative index into digits. As written it gives 13 and 10, "da".
std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

TEST(WebSocketHandshake, Sha1AndBase64GiveThePublishedValues) {
  EXPECT_EQ(Hex(Sha1("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(Hex(Sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // SHA-1 appends one byte and an 8-byte length: 56 + 9 = 65, one more than a 64-byte block, so
  // the padding spills into a second one.
  EXPECT_EQ(Hex(Sha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");  // two blocks of padding
  // A million bytes is exactly 15625 blocks of 64, so the last block hashed is padding alone.
  EXPECT_EQ(Hex(Sha1(std::string(1000000, 'a'))), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  // Three bytes become four characters, so these lengths cover empty input, both paddings and
  // whole groups of three.
  EXPECT_EQ(Base64(""), "");
  EXPECT_EQ(Base64("f"), "Zg==");
  EXPECT_EQ(Base64("fo"), "Zm8=");
  EXPECT_EQ(Base64("foo"), "Zm9v");
  EXPECT_EQ(Base64("foobar"), "Zm9vYmFy");
  // The accept value is the base64 of the SHA-1 of the key's text joined to the protocol's fixed
  // GUID; the key is hashed as sent, not decoded first.
  EXPECT_EQ(AcceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  std::string key;
  EXPECT_TRUE(DecodeKey("dGhlIHNhbXBsZSBub25jZQ==", key));
  EXPECT_EQ(key, "the sample nonce");
  // The first four spoil the good key: a missing '='; an R for the last Q, which sets one of the
  // four bits that no byte uses (Q is 010000, R is 010001); a character outside the alphabet; one
  // after the padding. The last is sound base64 but decodes to 3 bytes, where a key must be 16.
  for (const char* bad : {"dGhlIHNhbXBsZSBub25jZQ=", "dGhlIHNhbXBsZSBub25jZR==", "dGhlIHNhbXBsZSBub25j*Q==",
                          "dGhlIHNhbXBsZSBub25jZQ==A", "Zm9v"})
    EXPECT_FALSE(DecodeKey(bad, key)) << bad;
}

// Builds a request that lacks just the version header, which extra supplies. extra must be whole
// lines ending in CRLF, since the blank line that closes the head comes straight after it. A
// failed parse is reported with EXPECT because ASSERT cannot be used in a function that returns a
// value.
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
  // A refused row departs from an accepted request in one point, so its status shows which check
  // refused it. The second key in the last row equals the first: the repetition itself is the
  // fault.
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
    const Handshake handshake = AnswerUpgrade(c.Request, "/play", Site{"0.0.0.0", {}});
    EXPECT_EQ(handshake.Accepted, c.Status == 101);
    EXPECT_EQ(handshake.Answer.substr(0, 12), "HTTP/1.1 " + std::to_string(c.Status)) << handshake.Answer;
    if (c.Status == 101) {
      // The rows share one key and so one accept value. The leading CRLF makes sure the header
      // starts its own line.
      EXPECT_NE(handshake.Answer.find("\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos);
    } else {
      EXPECT_FALSE(handshake.Why.empty());
    }
    if (c.Status == 426) {
      EXPECT_NE(handshake.Answer.find("Sec-WebSocket-Version: 13\r\n"), std::string::npos);
    }
  }
  // Fed to a parser directly because Upgrade() writes the Connection header into whatever it
  // builds, and this request must lack it.
  net::http::Parser noUpgrade;
  noUpgrade.Feed("GET /play HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  EXPECT_EQ(AnswerUpgrade(noUpgrade.Head(), "/play", Site{}).Answer.substr(0, 12), "HTTP/1.1 400") << "Connection: Upgrade";
}

// The origin rule alone: which pages may open a WebSocket to a host
// listening on an address, given its Host header and its Origin.
TEST(WebSocketHandshake, OriginIsTheHostsOwnPageOrThisMachinesExactly) {
  struct Case {
    const char* Name;
    const char* Listen;  // the site's address
    const char* Host;
    const char* Origin;  // "" for none
    bool Allowed;
  };
  const Case cases[] = {
      {"not a browser", "0.0.0.0", "10.0.0.5:4000", "", true},
      {"the host's own page", "0.0.0.0", "10.0.0.5:4000", "http://10.0.0.5:4000", true},
      {"any case", "0.0.0.0", "10.0.0.5:4000", "HTTP://10.0.0.5:4000", true},
      {"the default port said or not", "0.0.0.0", "10.0.0.5", "http://10.0.0.5:80", true},
      {"the default port, https", "0.0.0.0", "10.0.0.5:443", "https://10.0.0.5", true},
      {"a page served on this machine", "0.0.0.0", "10.0.0.5:4000", "http://127.0.0.1:8000", true},
      {"any loopback address", "127.0.0.1", "127.0.0.1:4000", "http://127.8.9.10:8000", true},
      {"localhost", "127.0.0.1", "localhost:4000", "http://localhost:8000", true},
      {"IPv6 loopback", "::1", "[::1]:4000", "http://[::1]:8000", true},
      {"IPv6 loopback written long", "::", "[0:0:0:0:0:0:0:1]:4000", "http://[::1]:4000", true},
      {"IPv6 host's own page", "::", "[2001:db8::5]:4000", "http://[2001:DB8::5]:4000", true},
      {"loopback listener, another loopback address", "127.0.0.1", "127.0.0.2:4000", "http://127.0.0.2:4000", true},
      {"another site", "0.0.0.0", "10.0.0.5:4000", "https://example.com", false},
      {"another port of the host", "0.0.0.0", "10.0.0.5:4000", "http://10.0.0.5:4001", false},
      {"http's port is not https's", "0.0.0.0", "10.0.0.5:80", "https://10.0.0.5", false},
      {"a name starting like loopback", "127.0.0.1", "127.0.0.1:4000", "http://127.evil.example", false},
      {"loopback's digits inside a name", "127.0.0.1", "127.0.0.1:4000", "http://127.0.0.1.nip.example:4000", false},
      {"the same name as Host (rebinding)", "0.0.0.0", "127.0.0.1.nip.example:4000",
       "http://127.0.0.1.nip.example:4000", false},
      {"a rebound name", "0.0.0.0", "evil.example:4000", "http://evil.example:4000", false},
      {"localhost is a name, not a prefix", "127.0.0.1", "127.0.0.1:4000", "http://localhost.evil.example", false},
      {"a short numeric form", "127.0.0.1", "127.0.0.1:4000", "http://127.1:4000", false},
      {"an address of another machine in Host", "127.0.0.1", "10.0.0.5:4000", "http://10.0.0.5:4000", false},
      {"Host names no address we listen on", "10.0.0.5", "10.0.0.6:4000", "http://10.0.0.6:4000", false},
      {"a file or a sandbox", "0.0.0.0", "10.0.0.5:4000", "null", false},
      {"a path after the origin", "0.0.0.0", "10.0.0.5:4000", "http://10.0.0.5:4000/", false},
      {"credentials in the origin", "0.0.0.0", "10.0.0.5:4000", "http://u@10.0.0.5:4000", false},
      {"another scheme", "0.0.0.0", "10.0.0.5:4000", "ftp://10.0.0.5:4000", false},
      {"an empty port", "0.0.0.0", "10.0.0.5:4000", "http://127.0.0.1:", false},
      {"a port past the last", "0.0.0.0", "10.0.0.5:4000", "http://127.0.0.1:65536", false},
      {"a port with a sign", "0.0.0.0", "10.0.0.5:4000", "http://127.0.0.1:+80", false},
      {"an open bracket", "::", "[::1]:4000", "http://[::1:4000", false},
      {"junk in Host", "0.0.0.0", "10.0.0.5:4000 x", "http://10.0.0.5:4000", false},
      {"an empty Host", "0.0.0.0", "", "http://127.0.0.1", false},
      {"an empty origin", "0.0.0.0", "10.0.0.5:4000", "http://", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string head = std::string("GET /play HTTP/1.1\r\nHost: ") + c.Host + "\r\n";
    // An empty Origin in the table leaves the header out; an origin with nothing after its scheme
    // is another case, and is sent.
    if (c.Origin[0] != '\0') head += std::string("Origin: ") + c.Origin + "\r\n";
    net::http::Parser parser;
    // The parser has to take the head even with junk or nothing in Host, so that the refusal
    // tested is OriginAllowed's own.
    ASSERT_EQ(parser.Feed(head + "\r\n"), net::http::Progress::Done) << parser.Why();
    EXPECT_EQ(OriginAllowed(parser.Head(), Site{c.Listen, {}}), c.Allowed);
  }
}

// Behind a proxy the page comes from the proxy's public origin (--origin):
// that origin, exactly, with a Host of its name; never another site, nor
// the same name at another port.
TEST(WebSocketHandshake, AProxysPublicOriginMayConnect) {
  const Site proxied{"127.0.0.1", {"play.example.org", "[2001:db8::1]:8443"},
                     {"https://play.example.org", "https://[2001:db8::1]:8443"}};
  struct Case {
    const char* Host;
    const char* Origin;
    bool Allowed;
  } cases[] = {
      {"play.example.org", "https://play.example.org", true},
      {"play.example.org", "https://PLAY.example.org:443", true},
      {"127.0.0.1:4000", "https://play.example.org", true},  // a proxy that keeps our Host
      {"play.example.org", "https://play.example.org:8443", false},
      {"play.example.org", "https://evil.example", false},
      {"evil.example", "https://play.example.org", false},
      {"[2001:db8::1]:8443", "https://[2001:db8::1]:8443", true},
      {"play.example.org", "https://play.example.org/", false},  // a browser never sends a path
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Host) + " from " + c.Origin);
    net::http::Parser parser;
    ASSERT_EQ(parser.Feed(std::string("GET /play HTTP/1.1\r\nHost: ") + c.Host + "\r\nOrigin: " + c.Origin + "\r\n\r\n"),
              net::http::Progress::Done);
    EXPECT_EQ(OriginAllowed(parser.Head(), proxied), c.Allowed);
  }
  // ParseOrigin is more lenient than the header check: it takes and drops one closing slash, which
  // OriginAllowed refused above. The normalized form has a lower-case host and no default port, so
  // that equal origins compare equal as text.
  struct Parsed {
    const char* Text;
    const char* Normalized;  // "" when refused
  } parsed[] = {
      {"https://Play.Example.org", "https://play.example.org"},
      {"https://play.example.org:443/", "https://play.example.org"},
      {"http://play.example.org:8080", "http://play.example.org:8080"},
      {"https://[::1]:8443", "https://[::1]:8443"},
      {"play.example.org", ""},
      {"ftp://play.example.org", ""},
      {"https://play.example.org/lobby", ""},
      {"https://", ""},
      {"https://play.example.org:99999", ""},
      {"https://user@play.example.org", ""},
  };
  for (const Parsed& p : parsed) {
    std::string normalized;
    EXPECT_EQ(ParseOrigin(p.Text, normalized), *p.Normalized != '\0') << p.Text;
    if (*p.Normalized != '\0') {
      EXPECT_EQ(normalized, p.Normalized) << p.Text;
    }
  }
}

// The names a site is given are the only names its Host may carry; a name
// it listens on counts as given.
TEST(WebSocketHandshake, HostIsAnAddressWeListenOnOrAGivenName) {
  struct Case {
    const char* Host;
    Site Where;
    bool Allowed;
  };
  const Case cases[] = {
      {"play.example:4000", Site{"0.0.0.0", {"play.example"}}, true},
      {"PLAY.example", Site{"0.0.0.0", {"play.example"}}, true},
      {"other.example", Site{"0.0.0.0", {"play.example"}}, false},
      {"play.example.evil", Site{"0.0.0.0", {"play.example"}}, false},
      {"box.lan:4000", Site{"box.lan", {}}, true},
      {"10.0.0.5:4000", Site{"box.lan", {}}, true},
      {"localhost:4000", Site{"", {}}, true},
      {"localhost:4000", Site{"0.0.0.0", {}}, true},
      {"localhost:4000", Site{"10.0.0.5", {}}, false},
      {"[::ffff:127.0.0.1]:4000", Site{"127.0.0.1", {}}, true},
      {"evil.example", Site{"", {}}, false},
      {"[::1", Site{"::", {}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Host) + " at " + c.Where.Address);
    EXPECT_EQ(HostAllowed(c.Host, c.Where), c.Allowed);
  }
}

using wsclient::Frame;

struct FrameCase {
  const char* Name;
  std::string Bytes;
  // Payloads are joined end to end: the output does not mark where a message stops, so "ab" and
  // "cd" come out as "abcd".
  std::string Data;      // what comes out for the session
  std::string Reply;     // frames sent back
  uint16_t Status;       // the close sent, 0 for none
};

std::string Close(uint16_t status, std::string_view reason = "") { return CloseFrame(status, reason); }
// A close's payload starts with its status, high byte first: 1001 is 0x03E9, sent as 03 E9. The
// second cast keeps just the low eight bits.
std::string ClientClose(uint16_t status, std::string reason = "") {
  return Frame(0x88, std::string{static_cast<char>(status >> 8), static_cast<char>(status)} + reason);
}

// In a frame's first byte 0x80 marks the last fragment and the low four bits are the opcode: 0x02
// starts a binary message, 0x00 continues it, 0x80 ends it. Plain Frame is the test client's,
// because the using-declaration hides the server's; that one needs its net::ws:: prefix.
std::vector<FrameCase> FrameCases() {
  // 70000 is over the limit for one frame, while justFits sits on it and must pass: the bound is
  // inclusive.
  const std::string big(70000, 'b');
  const std::string justFits(MaxPayload, 'f');
  // Data goes out as fragments arrive, not when the message ends: in "binary inside a message" the
  // "a" is already out before the fault. A close is echoed with its status but not its reason, and
  // frames after it are dropped. The hand-written frames give their size because they hold zero
  // bytes: 2 + 2 + 4 + 5 = 13, where 0xFE means masked with a 16-bit length, though 5 fits the
  // short form. A ping of 126 fails because a control frame carries at most 125 bytes.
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
      // Where the close lies wholly in the first part, this call reaches a reader that has ended,
      // and it must add neither data nor a second reply.
      split.Feed(std::string_view(c.Bytes).substr(cut), splitData, splitReply);
      ASSERT_EQ(splitData, c.Data) << "cut at " << cut;
      ASSERT_EQ(splitReply, c.Reply) << "cut at " << cut;
      ASSERT_EQ(split.Sent(), c.Status);
    }
    if (c.Bytes.size() < 400) {
      Reader bytewise;
      std::string byteData, byteReply;
      // The view covers one local char that is gone after the call, so the reader has to keep a
      // partial header or mask key itself.
      for (char b : c.Bytes) bytewise.Feed(std::string_view(&b, 1), byteData, byteReply);
      EXPECT_EQ(byteData, c.Data);
      EXPECT_EQ(byteReply, c.Reply);
    }
  }
}

TEST(WebSocketFrames, TheServersFramesAreUnmaskedInTheShortestLength) {
  // These lengths sit on both sides of each change of form: up to 125 fits the second byte, up to
  // 65535 takes two more bytes, and beyond that eight.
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
  // The header goes in at offset 4, ahead of the 13 (0x0d) bytes that follow, and what lies before
  // the offset is left as it was.
  EXPECT_EQ(out, std::string("kept\x82\x0dsession bytes"));
  // A control frame holds 125 bytes at most; two go to the status, so 123 of the 200 remain.
  EXPECT_EQ(CloseFrame(1000, std::string(200, 'r')).size(), 2u + 125u) << "a close's reason is cut to fit";
}

}  // namespace
