// The request head reader: well-formed heads are read the same whatever
// pieces they come in, and junk, oversize and unsupported heads are
// refused with the status an HTTP server gives them.
#include <gtest/gtest.h>

#include <string>

#include "net/http.h"

namespace {

using net::http::Parser;
using net::http::Progress;

struct Case {
  const char* Name;
  std::string Bytes;
  int Status;  // 0: read whole
};

// The limits are low so that short strings can go over them one at a time: the unfinished request
// line is 75 bytes against a MaxLine of 64, and Host with A to D makes five fields against four.
// Changing a limit changes what the oversize cases prove.
net::http::Limits Small() {
  net::http::Limits limits;
  limits.MaxLine = 64;
  limits.MaxFields = 4;
  limits.MaxHead = 200;
  return limits;
}

// The nul case gives its length because a plain literal would stop at the nul; its 27 bytes end
// with that header line's own line end, so the refusal must come without a blank line. The head
// too large case keeps each line under 64 bytes and the fields at four, yet adds up to 16 + 48 +
// 47 + 46 + 45 = 202 bytes, so only MaxHead is exceeded.
const Case Cases[] = {
    {"plain", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", 0},
    {"bare line feeds", "GET /x HTTP/1.1\nHost: a\n\n", 0},
    {"http 1.0 needs no host", "GET / HTTP/1.0\r\n\r\n", 0},
    {"blanks around values", "GET / HTTP/1.1\r\nHost: \t a \t\r\nX:\r\n\r\n", 0},
    {"bytes above ascii in a value", "GET / HTTP/1.1\r\nHost: a\r\nX: caf\xc3\xa9\r\n\r\n", 0},
    {"no host in 1.1", "GET / HTTP/1.1\r\nX: a\r\n\r\n", 400},
    {"two hosts", "GET / HTTP/1.1\r\nHost: a\r\nhost: b\r\n\r\n", 400},
    {"http 2", "GET / HTTP/2.0\r\n\r\n", 505},
    {"not http", "GET / FTP/1.1\r\n\r\n", 400},
    {"two spaces", "GET  / HTTP/1.1\r\n\r\n", 400},
    {"no version", "GET /\r\n\r\n", 400},
    {"control in the target", "GET /\x01 HTTP/1.1\r\n\r\n", 400},
    {"method not a token", "G(T / HTTP/1.1\r\n\r\n", 400},
    {"folded header", "GET / HTTP/1.1\r\nHost: a\r\n b\r\n\r\n", 400},
    {"blank before the colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", 400},
    {"no colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", 400},
    {"nul in a value", std::string("GET / HTTP/1.1\r\nHost: a\0b\r\n\r\n", 27), 400},
    {"lone cr in a value", "GET / HTTP/1.1\r\nHost: a\rb\r\n\r\n", 400},
    {"request line too long", "GET /" + std::string(70, 'a') + " HTTP/1.1\r\n\r\n", 414},
    {"request line too long, no end yet", "GET /" + std::string(70, 'a'), 414},
    {"header line too long", "GET / HTTP/1.1\r\nHost: " + std::string(60, 'a') + "\r\n\r\n", 431},
    {"too many fields", "GET / HTTP/1.1\r\nHost: a\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n", 431},
    {"head too large", "GET / HTTP/1.1\r\n" + std::string(4, 'x') + ": " + std::string(40, 'y') + "\r\n" +
                           std::string(3, 'x') + ": " + std::string(40, 'y') + "\r\n" + std::string(2, 'x') + ": " +
                           std::string(40, 'y') + "\r\n" + "x: " + std::string(40, 'y') + "\r\n",
     431},
};

// Fed whole, and cut in two at every byte: the same verdict, the same head.
TEST(HttpParser, ReadsOrRefusesAlikeWhateverThePieces) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.Name);
    Parser whole(Small());
    const Progress verdict = whole.Feed(c.Bytes);
    if (c.Status == 0) {
      // A failed ASSERT leaves the whole test, so the cases after this one do not run.
      ASSERT_EQ(verdict, Progress::Done) << whole.Why();
      EXPECT_EQ(whole.Used(), c.Bytes.size());
    } else {
      ASSERT_EQ(verdict, Progress::Bad);
      EXPECT_EQ(whole.Status(), c.Status) << whole.Why();
      EXPECT_FALSE(whole.Why().empty());
    }
    // The cut runs from 1 to size - 1, so neither piece is empty.
    for (size_t cut = 1; cut < c.Bytes.size(); ++cut) {
      Parser split(Small());
      // The first piece alone may settle the verdict, as when the cut falls late in an overlong
      // request line; the rest is fed only while the parser still asks for it.
      if (split.Feed(std::string_view(c.Bytes).substr(0, cut)) == Progress::NeedMore)
        split.Feed(std::string_view(c.Bytes).substr(cut));
      // The verdict is read from State() because the second Feed may not have run.
      ASSERT_EQ(split.State(), verdict) << "cut at " << cut;
      EXPECT_EQ(split.Status(), whole.Status());
      // Refused heads are compared as well, so what was parsed before a refusal must not depend on
      // the cut either.
      EXPECT_EQ(split.Head().Target, whole.Head().Target);
      EXPECT_EQ(split.Head().Fields.size(), whole.Head().Fields.size());
    }
  }
}

TEST(HttpParser, TheHeadsPartsAndWhatFollowsIt) {
  const std::string head = "GET /play?x=1 HTTP/1.1\r\nHost: h:4000\r\nConnection: keep-alive, Upgrade\r\n"
                           "upgrade: WebSocket\r\nX: \r\n\r\n";
  Parser parser;
  ASSERT_EQ(parser.Feed(head + "FRAMES"), Progress::Done);
  EXPECT_EQ(parser.Used(), head.size()) << "the bytes after the head are not its";
  const net::http::Request& request = parser.Head();
  EXPECT_EQ(request.Method, "GET");
  EXPECT_EQ(request.Target, "/play?x=1");
  EXPECT_EQ(request.Minor, 1);
  // Find gives a pointer, so it is checked before the lines below dereference it. The field was
  // sent as "Host": names match in either case.
  ASSERT_NE(request.Find("HOST"), nullptr);
  EXPECT_EQ(*request.Find("host"), "h:4000");
  // A value of blanks only is trimmed to nothing, but the field is still found.
  EXPECT_EQ(*request.Find("X"), "");
  EXPECT_TRUE(request.HasToken("Connection", "upgrade"));
  EXPECT_TRUE(request.HasToken("Upgrade", "websocket"));
  EXPECT_FALSE(request.HasToken("Connection", "close"));
  // Tokens are matched whole between the commas: "keep" is only the start of "keep-alive".
  EXPECT_FALSE(request.HasToken("Connection", "keep"));
  EXPECT_EQ(parser.Feed("more"), Progress::Done) << "it takes nothing after the head";
  EXPECT_EQ(parser.Used(), head.size());
}

TEST(HttpParser, AnswersSayTheirLengthAndClose) {
  // The answer adds a line feed to the text, and the length counts it: 12 characters and 1 make
  // 13.
  const std::string answer = net::http::PlainAnswer(404, "nothing here");
  EXPECT_EQ(answer,
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\nContent-Length: 13\r\nConnection: close\r\n\r\nnothing here\n");
}

}  // namespace
