// Which games are rated, and where the computer's levels stand.
#include <ctime>

#include "server/ratings.h"

namespace server {

rating::Rating LevelStanding(bot::Level level) {
  const bot::LevelRating measured = bot::RatingOf(level);
  return {static_cast<double>(measured.Rating), static_cast<double>(measured.Deviation), 0.06};
}

bool RatedGame(const RatedSides& sides, const MatchResult& result, store::GameResult& game) {
  if (sides.Private || result.Winner < 1 || result.Winner > 2) return false;
  if (sides.Computer[1] && sides.Computer[2]) return false;
  if (sides.PairDone || (result.Forfeited != 0 && result.Seconds < sides.MinSeconds)) return false;
  for (int side = 1; side <= 2; ++side) {
    if (!sides.Computer[side] && sides.Keys[side].empty()) return false;  // a guest
  }
  // The person comes first; against the computer the level is the second.
  const int first = sides.Computer[1] ? 2 : 1, second = 3 - first;
  game.first = sides.Keys[first];
  game.second = sides.Computer[second] ? "" : sides.Keys[second];
  game.level = sides.Computer[second] ? bot::LevelName(sides.Levels[second]) : "";
  game.winner = result.Winner == first ? store::Winner::First : store::Winner::Second;
  game.rated = true;
  game.time = static_cast<std::int64_t>(std::time(nullptr));
  return true;
}

}  // namespace server
