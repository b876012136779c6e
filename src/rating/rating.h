// Glicko-2 ratings: a rating, its deviation and its volatility, updated
// after each game as in Glickman's "Example of the Glicko-2 system". Pure
// arithmetic with no I/O, so the server, the benchmarks and the tests share
// one copy.
//
// Decisions:
// - Every game is a rating period of its own: a result is rated the moment
//   it is recorded, so a player sees the change on the result page.
// - tau (how fast volatility may move) is 0.5, inside the paper's advised
//   0.3-1.2 and toward its cautious end: one surprising result among many
//   games of one player should move the volatility only a little.
// - A new person starts at 1500 / 350 / 0.06, the paper's defaults; a
//   deviation never exceeds 350.
#pragma once

#include <span>

namespace rating {

struct Rating {
  double rating = 1500.0;
  double deviation = 350.0;
  double volatility = 0.06;
};

inline constexpr double kTau = 0.5;
inline constexpr double kMaxDeviation = 350.0;

// One game of a rating period: the opponent as they stood before it, and
// the score (1 a win, 0.5 a draw, 0 a loss).
struct Game {
  Rating opponent;
  double score = 0.0;
};

// The player's rating after one rating period with these games. With no
// games only the deviation grows, as the paper says for a player who sat
// the period out.
Rating Update(const Rating& player, std::span<const Game> games, double tau = kTau);

// Both players after one game between them, each rated against the other's
// rating from before it; score is the first player's.
struct Pair {
  Rating first;
  Rating second;
};
Pair RateGame(const Rating& first, const Rating& second, double score, double tau = kTau);

// The first player's expected score against the second, both deviations
// counted (a wide deviation on either side pulls the answer toward 0.5).
double ExpectedScore(const Rating& player, const Rating& opponent);

}  // namespace rating
