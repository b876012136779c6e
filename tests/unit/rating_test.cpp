// Glicko-2 against the worked example of Glickman's paper, a single game
// seen from both sides, expected scores, and where a deviation goes over a
// long run of games.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "rating/rating.h"

namespace {

constexpr double kScale = 173.7178;

TEST(Rating, PaperExample) {
  const rating::Rating player{1500, 200, 0.06};
  const std::vector<rating::Game> games = {
      {{1400, 30, 0.06}, 1}, {{1550, 100, 0.06}, 0}, {{1700, 300, 0.06}, 0}};
  const rating::Rating after = rating::Update(player, games);
  // The paper prints mu' = -0.2069 and phi' = 0.8722 and converts the
  // rounded mu', which is how it arrives at 1464.06 (unrounded: 1464.05).
  EXPECT_NEAR((after.rating - 1500) / kScale, -0.2069, 0.00005);
  EXPECT_NEAR(after.deviation / kScale, 0.8722, 0.00005);
  EXPECT_NEAR(after.rating, 1464.06, 0.01);
  EXPECT_NEAR(after.deviation, 151.52, 0.005);
  EXPECT_NEAR(after.volatility, 0.05999, 0.00001);
}

// One game between two people: the winner gains what the paper's formulas
// give, the loser loses, and the more certain side moves less.
TEST(Rating, OneGameBothWays) {
  struct Case {
    rating::Rating first, second;
    double score;
    double first_after, second_after;  // ratings to 0.01
    double first_deviation, second_deviation;
  };
  const Case cases[] = {
      // Two newcomers: +162.21 / -162.21, deviations 350 -> 290.23.
      {{1500, 350, 0.06}, {1500, 350, 0.06}, 1, 1662.21, 1337.79, 290.23, 290.23},
      {{1500, 350, 0.06}, {1500, 350, 0.06}, 0, 1337.79, 1662.21, 290.23, 290.23},
      // A settled favourite beats an uncertain underdog: a small gain, a
      // larger loss, the favourite's deviation barely moving.
      {{1700, 80, 0.06}, {1500, 300, 0.06}, 1, 1708.03, 1418.45, 79.73, 243.37},
  };
  for (const Case& c : cases) {
    const rating::Pair after = rating::RateGame(c.first, c.second, c.score);
    EXPECT_NEAR(after.first.rating, c.first_after, 0.005);
    EXPECT_NEAR(after.second.rating, c.second_after, 0.005);
    EXPECT_NEAR(after.first.deviation, c.first_deviation, 0.005);
    EXPECT_NEAR(after.second.deviation, c.second_deviation, 0.005);
  }
  const rating::Pair upset = rating::RateGame({1700, 80, 0.06}, {1500, 300, 0.06}, 0);
  EXPECT_LT(upset.first.rating, 1700 - 8.03);  // an upset costs more than a win earns
  EXPECT_GT(upset.second.rating, 1500 + 81.55);
}

TEST(Rating, ExpectedScore) {
  const rating::Rating even{1500, 350, 0.06};
  EXPECT_DOUBLE_EQ(rating::ExpectedScore(even, even), 0.5);
  const rating::Rating strong{1900, 50, 0.06};
  const rating::Rating weak{1500, 50, 0.06};
  const double p = rating::ExpectedScore(strong, weak);
  EXPECT_NEAR(p + rating::ExpectedScore(weak, strong), 1.0, 1e-12);
  EXPECT_NEAR(p, 0.9, 0.02);  // 400 points apart: about 10 to 1
  // Uncertainty on either side pulls toward even.
  EXPECT_LT(rating::ExpectedScore({1900, 300, 0.06}, weak), p);
  EXPECT_LT(rating::ExpectedScore(strong, {1500, 300, 0.06}), p);
}

// A newcomer playing settled opponents: the deviation falls every game,
// under 100 within 20 games, and levels off well above zero so a rating
// can always still move; sitting out only lets it grow back to 350.
TEST(Rating, DeviationOverManyGames) {
  rating::Rating r;
  int games_to_100 = 0;
  for (int n = 1; n <= 1000; ++n) {
    const rating::Game game[] = {{{1500, 50, 0.06}, n % 2 ? 1.0 : 0.0}};
    const rating::Rating next = rating::Update(r, game);
    if (n <= 100) {
      EXPECT_LT(next.deviation, r.deviation) << "game " << n;
    }
    if (!games_to_100 && next.deviation < 100) games_to_100 = n;
    r = next;
  }
  EXPECT_GT(games_to_100, 5);
  EXPECT_LE(games_to_100, 20);
  EXPECT_GT(r.deviation, 50);
  EXPECT_LT(r.deviation, 70);
  EXPECT_NEAR(r.volatility, 0.06, 0.001);
  for (int period = 0; period < 10000; ++period) r = rating::Update(r, {});
  EXPECT_DOUBLE_EQ(r.deviation, rating::kMaxDeviation);
}

}  // namespace
