// How many games a new person plays against the computer's levels before
// their deviation falls under 100: the rating module itself, a newcomer of
// a given true strength always meeting the level nearest their rating, each
// game won with the probability the ratings give. The levels are the
// server's (the ratings their games against each other measured),
// fixed, with the deviation given (0: known exactly).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "rating/rating.h"
#include "server/ratings.h"

namespace {

constexpr int Trials = 2000;
constexpr int MostGames = 200;

// Games until the deviation is under 100, for one newcomer.
int GamesUntilSettled(double strength, double levelDeviation, std::mt19937& random) {
  std::vector<rating::Rating> levels;
  for (int l = 0; l < bot::LevelCount; ++l) {
    rating::Rating level = server::LevelStanding(static_cast<bot::Level>(l));
    level.deviation = levelDeviation;
    levels.push_back(level);
  }
  rating::Rating person;
  std::uniform_real_distribution<double> coin(0.0, 1.0);
  for (int games = 1; games <= MostGames; ++games) {
    const rating::Rating* nearest = &levels[0];
    for (const rating::Rating& level : levels) {
      if (std::abs(level.rating - person.rating) < std::abs(nearest->rating - person.rating)) nearest = &level;
    }
    const rating::Rating truth{strength, 0.0, 0.06};
    const double score = coin(random) < rating::ExpectedScore(truth, *nearest) ? 1.0 : 0.0;
    const rating::Game game{*nearest, score};
    person = rating::Update(person, {&game, 1});
    if (person.deviation < 100.0) return games;
  }
  return MostGames;
}

}  // namespace

int main() {
  std::mt19937 random(20261218);
  std::printf("# games a newcomer needs until deviation < 100, playing the nearest computer level (%d newcomers each)\n",
              Trials);
  std::printf("%-10s %-16s %8s %8s %8s\n", "strength", "level deviation", "median", "p90", "max");
  for (double levelDeviation : {0.0, 50.0, 100.0}) {
    for (double strength : {1000.0, 1500.0, 2000.0}) {
      std::vector<int> games;
      for (int t = 0; t < Trials; ++t) games.push_back(GamesUntilSettled(strength, levelDeviation, random));
      std::sort(games.begin(), games.end());
      std::printf("%-10.0f %-16.0f %8d %8d %8d\n", strength, levelDeviation, games[games.size() / 2],
                  games[games.size() * 9 / 10], games.back());
    }
  }
  return 0;
}
