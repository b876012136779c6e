// The join and watch codes, the wait after wrong codes and the limit on a
// remote player's actions, on a clock the tests set.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "net/internal.h"

namespace {

TEST(NetCodes, EachCodeIsNewAndReadable) {
  std::set<std::string> seen;
  const std::regex shape("[0-9A-HJKMNP-TV-Z]{4}(-[0-9A-HJKMNP-TV-Z]{4}){3}");
  for (int i = 0; i < 200; ++i) {
    std::string code;
    ASSERT_TRUE(net::MakeCode(code));
    EXPECT_TRUE(std::regex_match(code, shape)) << code;
    EXPECT_TRUE(seen.insert(code).second) << code << " came twice";
  }
}

TEST(NetCodes, SameAsAPersonMeansIt) {
  struct Case {
    const char* Given;
    bool Same;
  };
  const Case cases[] = {
      {"7KQ2-M9XD-4WP0-3H1R", true},  {"7kq2m9xd4wp03h1r", true},     {"7KQ2 M9XD 4WPO 3HIR", true},
      {"7KQ2-M9XD-4WP0-3HLR", true},  {"7KQ2-M9XD-4WP0-3H1", false},  {"7KQ2-M9XD-4WP0-3H1RX", false},
      {"7KQ2-M9XD-4WP0-3H1S", false}, {"8KQ2-M9XD-4WP0-3H1R", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(net::SameCode(c.Given, "7KQ2-M9XD-4WP0-3H1R"), c.Same) << c.Given;
}

TEST(NetGuard, ThreeWrongCodesMakeAnAddressWaitTenSeconds) {
  net::CodeGuard guard;
  const std::string a = "192.0.2.1", b = "192.0.2.2";
  guard.Wrong(a, 1000);
  guard.Wrong(a, 1100);
  EXPECT_TRUE(guard.MayTry(a, 1200));
  guard.Wrong(a, 1200);
  EXPECT_FALSE(guard.MayTry(a, 1200));
  EXPECT_FALSE(guard.MayTry(a, 1200 + net::WrongCodeWaitMs - 1));
  EXPECT_TRUE(guard.MayTry(b, 1200)) << "another address does not wait";
  EXPECT_TRUE(guard.MayTry(a, 1200 + net::WrongCodeWaitMs));
  // After the wait the count starts afresh: three more for another wait.
  guard.Wrong(a, 20000);
  guard.Wrong(a, 20001);
  EXPECT_TRUE(guard.MayTry(a, 20002));
  // A right code forgets the wrong ones before it.
  guard.Right(a);
  guard.Wrong(a, 20003);
  guard.Wrong(a, 20004);
  EXPECT_TRUE(guard.MayTry(a, 20005));
}

TEST(NetGuard, ManyAddressesStayBounded) {
  net::CodeGuard guard;
  for (int i = 0; i < 1000; ++i) {
    const std::string address = "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
    for (int k = 0; k < net::WrongCodesAllowed; ++k) guard.Wrong(address, static_cast<uint64_t>(i));
  }
  EXPECT_FALSE(guard.MayTry("10.0.3.231", 999)) << "the newest address still waits";
}

TEST(NetGuard, AtMostFiftyActionsInAnySecond) {
  net::ActionLimit limit;
  int taken = 0;
  for (int i = 0; i < 80; ++i) taken += limit.Take(5000);
  EXPECT_EQ(taken, net::ActionsPerSecond);
  EXPECT_FALSE(limit.Take(5999));
  EXPECT_TRUE(limit.Take(6000));

  // Spread out: one every 10 ms is 100 a second; half are taken.
  net::ActionLimit steady;
  taken = 0;
  for (uint64_t ms = 0; ms < 10000; ms += 10) taken += steady.Take(ms);
  EXPECT_EQ(taken, 10 * net::ActionsPerSecond);
  // One every 25 ms (40 a second) is under the limit: all are taken.
  net::ActionLimit slow;
  taken = 0;
  for (uint64_t ms = 0; ms < 10000; ms += 25) taken += slow.Take(ms);
  EXPECT_EQ(taken, 400);
}

}  // namespace
