// The keeper's rule: which kept games' recordings go, by age and by size,
// a person's own last games and the month's best kept beyond the days but
// never beyond the size.
#include <gtest/gtest.h>

#include "server/archive.h"

namespace {

constexpr int64_t Day = 24 * 3600, Now = 2000000000;

store::KeptGame Game(const std::string& id, int64_t daysAgo, const std::string& one, const std::string& two,
                     double mean = 1500, int64_t bytes = 100) {
  store::KeptGame game;
  game.id = id;
  game.keys[0] = one;
  game.keys[1] = two;
  game.before[0] = game.before[1] = mean;
  game.started = Now - daysAgo * Day;
  game.how = "topped out";
  game.bytes = bytes;
  game.file = "games/" + id + ".rec";
  return game;
}

TEST(KeepRule, OldGamesGoExceptAPersonsLastAndTheMonthsBest) {
  server::KeepRule rule;
  rule.Days = 30;
  rule.PersonLast = 2;
  rule.MonthBest = 1;
  // Oldest first, as the store gives them.
  const std::vector<store::KeptGame> games = {
      Game("a", 100, "ann", "bo"),   // old: goes
      Game("b", 90, "cy", ""),       // cy's only game: kept
      Game("c", 80, "ann", "bo"),    // ann's and bo's second last: kept
      Game("d", 40, "ann", "bo"),    // their last: kept
      Game("e", 20, "dee", "eve"),   // young
      Game("f", 25, "fay", "gus", 2400),
  };
  EXPECT_EQ(server::GamesToDrop(games, rule, Now), (std::vector<std::string>{"a"}));
  rule.PersonLast = 0;
  // The month's best is young anyway; the old ones all go.
  EXPECT_EQ(server::GamesToDrop(games, rule, Now), (std::vector<std::string>{"a", "b", "c", "d"}));
  // A game still going is never let go.
  std::vector<store::KeptGame> going = games;
  going[0].how.clear();
  EXPECT_EQ(server::GamesToDrop(going, rule, Now), (std::vector<std::string>{"b", "c", "d"}));
}

TEST(KeepRule, TheSizeBoundsEverythingOldestFirstTheKeptLast) {
  server::KeepRule rule;
  rule.Days = 365;
  rule.PersonLast = 1;
  rule.MonthBest = 0;
  const std::vector<store::KeptGame> games = {
      Game("a", 50, "ann", "", 1500, 400),  // ann's last: kept beyond...
      Game("b", 40, "", "", 1500, 300),
      Game("c", 30, "", "", 1500, 300),
      Game("d", 20, "", "", 1500, 300),
  };
  rule.Bytes = 1000;  // 1300 in all: b, the oldest not kept, goes
  EXPECT_EQ(server::GamesToDrop(games, rule, Now), (std::vector<std::string>{"b"}));
  rule.Bytes = 700;  // the not-kept oldest first, then the kept
  EXPECT_EQ(server::GamesToDrop(games, rule, Now), (std::vector<std::string>{"b", "c"}));
  rule.Bytes = 300;
  EXPECT_EQ(server::GamesToDrop(games, rule, Now), (std::vector<std::string>{"b", "c", "d", "a"}));
  rule.Bytes = 10000;
  EXPECT_TRUE(server::GamesToDrop(games, rule, Now).empty());
}

}  // namespace
