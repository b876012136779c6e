// Glicko-2 in the paper's steps: to the Glicko-2 scale, the estimated
// variance and improvement, the new volatility by the Illinois algorithm,
// then the new deviation and rating, and back to the rating scale.
#include "rating/rating.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace rating {
namespace {

// Ratings are shifted by 1500 and divided by this, deviations only divided: 350 becomes about
// 2.015.
constexpr double kScale = 173.7178;
constexpr double kEpsilon = 0.000001;

// Weighs a game by how well the opponent's rating is known: 1 at phi 0, about 0.67 at deviation
// 350.
double G(double phi) { return 1.0 / std::sqrt(1.0 + 3.0 * phi * phi / (std::numbers::pi * std::numbers::pi)); }

double E(double mu, double mu_j, double phi_j) { return 1.0 / (1.0 + std::exp(-G(phi_j) * (mu - mu_j))); }

// The new volatility: the root of f by the regula falsi variant the paper
// prescribes (Illinois), to the paper's tolerance.
double NewVolatility(double sigma, double phi, double v, double delta, double tau) {
  // The search runs on x = ln(sigma^2), so sigma must be above 0; the closing exp(A / 2) turns x
  // back into a volatility.
  const double a = std::log(sigma * sigma);
  auto f = [&](double x) {
    const double ex = std::exp(x);
    const double d = phi * phi + v + ex;
    return ex * (delta * delta - phi * phi - v - ex) / (2.0 * d * d) - (x - a) / (tau * tau);
  };
  double A = a;
  double B;
  if (delta * delta > phi * phi + v) {
    B = std::log(delta * delta - phi * phi - v);
  } else {
    // Here f(a) is negative, so the root lies below a: step down by tau until f is no longer
    // negative, and A and B enclose it.
    int k = 1;
    while (f(a - k * tau) < 0) ++k;
    B = a - k * tau;
  }
  double fA = f(A);
  double fB = f(B);
  while (std::fabs(B - A) > kEpsilon) {
    const double C = A + (A - B) * fA / (fB - fA);
    const double fC = f(C);
    // A sign change puts the root between B and C, so B becomes the other end. Otherwise A stays,
    // and halving fA keeps that end from stalling the search.
    if (fC * fB <= 0) {
      A = B;
      fA = fB;
    } else {
      fA /= 2.0;
    }
    B = C;
    fB = fC;
  }
  return std::exp(A / 2.0);
}

}  // namespace

Rating Update(const Rating& player, std::span<const Game> games, double tau) {
  const double mu = (player.rating - 1500.0) / kScale;
  const double phi = player.deviation / kScale;
  const double sigma = player.volatility;
  const double max_phi = kMaxDeviation / kScale;
  // Must return before the sums: without games inverse_v would be 0 and v infinite.
  if (games.empty()) {
    const double grown = std::min(std::sqrt(phi * phi + sigma * sigma), max_phi);
    return {player.rating, grown * kScale, sigma};
  }
  double inverse_v = 0.0;
  double sum = 0.0;
  for (const Game& game : games) {
    const double mu_j = (game.opponent.rating - 1500.0) / kScale;
    const double phi_j = game.opponent.deviation / kScale;
    const double g = G(phi_j);
    const double e = E(mu, mu_j, phi_j);
    inverse_v += g * g * e * (1.0 - e);
    sum += g * (game.score - e);
  }
  const double v = 1.0 / inverse_v;
  const double delta = v * sum;
  const double new_sigma = NewVolatility(sigma, phi, v, delta, tau);
  const double phi_star = std::min(std::sqrt(phi * phi + new_sigma * new_sigma), max_phi);
  const double new_phi = 1.0 / std::sqrt(1.0 / (phi_star * phi_star) + 1.0 / v);
  // Takes sum, not delta, which already carries the factor v. Two new players, first wins: sum is
  // about 0.335, new_phi about 1.67, giving roughly 1662 with deviation 290.
  const double new_mu = mu + new_phi * new_phi * sum;
  return {kScale * new_mu + 1500.0, kScale * new_phi, new_sigma};
}

Pair RateGame(const Rating& first, const Rating& second, double score, double tau) {
  const Game for_first[] = {{second, score}};
  const Game for_second[] = {{first, 1.0 - score}};
  return {Update(first, for_first, tau), Update(second, for_second, tau)};
}

double ExpectedScore(const Rating& player, const Rating& opponent) {
  const double mu = (player.rating - 1500.0) / kScale;
  const double mu_j = (opponent.rating - 1500.0) / kScale;
  const double phi = player.deviation / kScale;
  const double phi_j = opponent.deviation / kScale;
  // E takes one deviation, so both are joined as a root of squares; swapping the players then
  // gives the complementary score.
  return E(mu, mu_j, std::sqrt(phi * phi + phi_j * phi_j));
}

}  // namespace rating
