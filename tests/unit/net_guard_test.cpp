// The join and watch codes, the pace of answers to wrong codes and the
// limit on a remote player's actions, on a clock the tests set.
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

// One address: three answers at once, then one a second; another address
// has its own budget.
TEST(NetGuard, AnAddressGetsThreeWrongAnswersAtOnceThenOneASecond) {
  net::CodeGuard guard;
  const std::string a = "192.0.2.1", b = "192.0.2.2";
  struct Step {
    const std::string& Address;
    uint64_t Ms;
    bool Answered;
  };
  const Step steps[] = {
      {a, 1000, true}, {a, 1000, true}, {a, 1001, true}, {a, 1002, false}, {b, 1002, true},
      {a, 1999, false}, {a, 2000, true}, {a, 2000, false}, {a, 3000, true}, {a, 9000, true},
      {a, 9000, true}, {a, 9000, true}, {a, 9000, false},
  };
  for (const Step& step : steps)
    EXPECT_EQ(guard.TakeWrong(step.Address, step.Ms), step.Answered) << step.Address << " at " << step.Ms;
}

// Many addresses together get the overall budget and no more, and an
// address that spent its budget is remembered however many others come.
TEST(NetGuard, ManyAddressesShareTheOverallBudgetAndNoneIsForgotten) {
  net::CodeGuard guard;
  const std::string first = "198.51.100.1";
  for (int i = 0; i < net::WrongBurstPerAddress; ++i) EXPECT_TRUE(guard.TakeWrong(first, 0));
  int answered = 0;
  uint64_t ms = 0;
  for (int i = 0; ms < 20000; ++i, ms += 2) {
    const std::string address = "10.0." + std::to_string(i / 250 % 250) + "." + std::to_string(i % 250);
    answered += guard.TakeWrong(address, ms);
    if (ms < net::WrongEveryMsPerAddress) EXPECT_FALSE(guard.TakeWrong(first, ms)) << "forgotten at " << ms;
    ASSERT_LE(guard.Remembered(ms), 64u);
  }
  const uint64_t most = net::WrongBurstOverall + ms / net::WrongEveryMsOverall;
  EXPECT_LE(answered, static_cast<int>(most));
  EXPECT_GE(answered, static_cast<int>(most) - net::WrongBurstOverall - 1) << "the budget is used, not lost";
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
