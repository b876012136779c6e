// The client's address behind trusted proxies: read from the right of
// X-Forwarded-For (else Forwarded) past the proxies the server trusts, so
// whatever a client wrote to the left of them counts for nothing; anything
// unreadable gives no address (the connection's own then stands).
#include <gtest/gtest.h>

#include "net/forwarded.h"

namespace {

std::string ClientOf(const std::string& fields, const std::vector<std::string>& trusted = {"127.0.0.1"}) {
  net::http::Parser parser;
  EXPECT_EQ(parser.Feed("GET /play HTTP/1.1\r\nHost: x\r\n" + fields + "\r\n"), net::http::Progress::Done) << parser.Why();
  return net::ForwardedClient(parser.Head(), trusted);
}

TEST(Forwarded, TheNearestUntrustedAddressIsTheClient) {
  struct Case {
    const char* Fields;
    const char* Client;
  } cases[] = {
      {"X-Forwarded-For: 203.0.113.7\r\n", "203.0.113.7"},
      {"X-Forwarded-For: 10.9.9.9, 203.0.113.7\r\n", "203.0.113.7"},  // the left one is the client's own word
      {"X-Forwarded-For: 203.0.113.7, 127.0.0.1\r\n", "203.0.113.7"},  // through two trusted hops
      {"X-Forwarded-For: 1.1.1.1\r\nX-Forwarded-For: 203.0.113.7\r\n", "203.0.113.7"},
      {"X-Forwarded-For: 2001:DB8::7\r\n", "2001:db8::7"},
      {"X-Forwarded-For: [2001:db8::7]:4711\r\n", "2001:db8::7"},
      {"X-Forwarded-For: 203.0.113.7:4711\r\n", "203.0.113.7"},
      {"X-Forwarded-For: ::ffff:203.0.113.7\r\n", "203.0.113.7"},
      {"Forwarded: for=203.0.113.7;proto=https\r\n", "203.0.113.7"},
      {"Forwarded: for=10.0.0.1, For=\"[2001:db8:cafe::17]:4711\"\r\n", "2001:db8:cafe::17"},
      {"Forwarded: proto=https;for=203.0.113.7;by=127.0.0.1\r\n", "203.0.113.7"},
      {"X-Forwarded-For: 203.0.113.7\r\nForwarded: for=198.51.100.1\r\n", "203.0.113.7"},
      {"", ""},
      {"X-Forwarded-For: unknown\r\n", ""},
      {"X-Forwarded-For: 203.0.113.7, junk\r\n", ""},
      {"X-Forwarded-For: 999.1.1.1\r\n", ""},
      {"X-Forwarded-For: \r\n", ""},
      {"X-Forwarded-For: 127.0.0.1\r\n", ""},  // only proxies: no client named
      {"Forwarded: for=_hidden\r\n", ""},
      {"Forwarded: by=203.0.113.7\r\n", ""},
      {"Forwarded: for=\"203.0.113.7\r\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ClientOf(c.Fields), c.Client) << c.Fields;
}

TEST(Forwarded, AddressesHaveOneForm) {
  EXPECT_EQ(net::CanonicalAddress("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(net::CanonicalAddress("::ffff:127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(net::CanonicalAddress("0:0:0:0:0:0:0:1"), "::1");
  EXPECT_EQ(net::CanonicalAddress("localhost"), "");
  EXPECT_EQ(net::CanonicalAddress("127.1"), "");
  EXPECT_EQ(net::CanonicalAddress(std::string(100, '1')), "");
}

}  // namespace
