// Benchmark: the ladder of computer levels. Whole games (rounds, shops,
// until one side tops out) between each level and the one below it, on
// the headless backend, from seeded piece sequences, the sides swapped
// every other game: how often the stronger wins (the target is 60-80 %),
// and the ratings those results imply on the players' Glicko-2 scale,
// the weakest level anchored at AnchorRating. A game still running after
// MaxGameMinutes of virtual time is stopped and counted as a draw.
//
// Each neighbour's rating gap is the one at which the rating module's
// expected score (both deviations zero: the plain logistic curve,
// 400 log10(p / (1 - p))) equals the stronger's measured score; the
// deviation adds up, from the anchor, each gap's standard error from its
// games' binomial spread.
//
// Usage: bot_ladder [--games N] [--jobs J] [--from LEVEL] [--to LEVEL] [--seeds FIRST]
// N games for each pair; --from and --to play a part of the ladder only,
// rated from the first level's rating in the ladder's table; --seeds: the
// first of the games' seeds (1, those the levels were tuned on), so the
// ladder can be checked on seeds it was not tuned on.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/unit/round_fixture.h"
#include "bot/bot.h"
#include "rating/rating.h"

namespace {

constexpr uint64_t MaxGameMinutes = 120;
constexpr double AnchorRating = 800;
constexpr double LowTarget = 0.60, HighTarget = 0.80;

struct GameResult {
  uint8_t Winner;  // 1 or 2, 0: stopped
  uint8_t Rounds;
  uint32_t VirtualSeconds;
};

void StopLongGame() {
  if (headless::NowMs() > MaxGameMinutes * 60 * 1000) GameAbandoned = true;
}

GameResult PlayGame(uint32_t seed, bot::Level one, bot::Level two) {
  duel::ResetDuel(seed, static_cast<uint16_t>(seed * 40503u));
  headless::SetKeyPollObserver(StopLongGame);
  bot::SeatComputer(1, one);
  bot::SeatComputer(2, two);
  PlayMatch();
  GameResult result{};
  result.Winner = GameAbandoned ? 0 : Match.Winner;
  result.Rounds = static_cast<uint8_t>(Match.Level + 1);
  result.VirtualSeconds = static_cast<uint32_t>(headless::NowMs() / 1000);
  return result;
}

struct Job {
  int Stronger;  // the level; it plays the one below
  uint32_t Game;
};

// Plays every job, J at a time, each in a process of its own.
std::vector<GameResult> PlayAll(const std::vector<Job>& all, uint32_t jobs, uint32_t firstSeed) {
  struct Running {
    pid_t Pid;
    int Fd;
    size_t Job;
  };
  std::vector<Running> running;
  std::vector<GameResult> results(all.size());
  size_t next = 0;
  while (next < all.size() || !running.empty()) {
    while (next < all.size() && running.size() < jobs) {
      int fds[2];
      if (pipe(fds) != 0) std::exit(2);
      const pid_t pid = fork();
      if (pid == 0) {
        close(fds[0]);
        const Job& job = all[next];
        const auto strong = static_cast<bot::Level>(job.Stronger);
        const auto weak = static_cast<bot::Level>(job.Stronger - 1);
        // Odd games put the stronger level at player 2.
        const bool swapped = job.Game % 2 == 1;
        GameResult r = PlayGame(job.Game / 2 + firstSeed, swapped ? weak : strong, swapped ? strong : weak);
        if (swapped && r.Winner != 0) r.Winner = static_cast<uint8_t>(3 - r.Winner);
        if (write(fds[1], &r, sizeof r) != sizeof r) _exit(3);
        _exit(0);
      }
      close(fds[1]);
      running.push_back({pid, fds[0], next++});
    }
    int status;
    const pid_t done = wait(&status);
    if (done < 0) break;
    for (size_t i = 0; i < running.size(); ++i) {
      if (running[i].Pid != done) continue;
      if (read(running[i].Fd, &results[running[i].Job], sizeof(GameResult)) != sizeof(GameResult))
        results[running[i].Job] = {0, 0, 0};
      close(running[i].Fd);
      running.erase(running.begin() + static_cast<long>(i));
      break;
    }
  }
  return results;
}

// The rating gap at which the stronger's expected score is score.
double GapFor(double score) {
  double low = -2000, high = 2000;
  for (int i = 0; i < 60; ++i) {
    const double mid = (low + high) / 2;
    const double expected = rating::ExpectedScore({1500 + mid, 0, 0.06}, {1500, 0, 0.06});
    (expected < score ? low : high) = mid;
  }
  return (low + high) / 2;
}

std::string TuningText(bot::Level level) {
  const bot::LevelTuning& t = bot::TuningOf(level);
  char text[64];
  std::snprintf(text, sizeof text, "%u, %u, %u, %u %%, %u", t.ReactionTicks, t.CommandTicks, t.Lookahead,
                t.MistakePercent, t.MistakeRanks);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t games = 400, jobs = 4, firstSeed = 1;
  bot::Level from = bot::Level::Beginner, to = static_cast<bot::Level>(bot::LevelCount - 1);
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--games") games = static_cast<uint32_t>(std::atoi(argv[i + 1]));
    if (option == "--jobs") jobs = static_cast<uint32_t>(std::atoi(argv[i + 1]));
    if (option == "--seeds") firstSeed = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    if ((option == "--from" && !bot::LevelNamed(argv[i + 1], from)) ||
        (option == "--to" && !bot::LevelNamed(argv[i + 1], to))) {
      std::fprintf(stderr, "bot_ladder: no level '%s'\n", argv[i + 1]);
      return 2;
    }
  }
  games = std::max(games, 2u);
  const int first = static_cast<int>(from), last = std::max(static_cast<int>(to), first + 1);
  std::vector<Job> all;
  for (int l = first + 1; l <= last; ++l)
    for (uint32_t g = 0; g < games; ++g) all.push_back({l, g});
  const std::vector<GameResult> results = PlayAll(all, jobs, firstSeed);

  std::printf("Tuning: reaction ticks, command ticks, lookahead, mistake %%, mistake ranks (ticks of 18.2 Hz).\n"
              "Share: games the level won of %u against the one above it in the table; seeds from %u.\n\n",
              games, firstSeed);
  std::printf("| level | tuning | won | lost | stopped | share | target | rating | deviation | rounds a game "
              "| virtual minutes a game | |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  double rating = first == 0 ? AnchorRating : bot::RatingOf(from).Rating;
  double variance = first == 0 ? 0 : std::pow(bot::RatingOf(from).Deviation, 2);
  std::printf("| %s | %s | | | | | | %.0f | %.0f | | | %s |\n", bot::LevelName(from), TuningText(from).c_str(),
              rating, std::sqrt(variance), first == 0 ? "anchor" : "from the table");
  for (int l = first + 1; l <= last; ++l) {
    uint32_t won = 0, lost = 0, stopped = 0;
    double rounds = 0, seconds = 0;
    for (size_t j = 0; j < all.size(); ++j) {
      if (all[j].Stronger != l) continue;
      const GameResult& r = results[j];
      won += r.Winner == 1;
      lost += r.Winner == 2;
      stopped += r.Winner == 0;
      rounds += r.Rounds;
      seconds += r.VirtualSeconds;
    }
    const double share = static_cast<double>(won) / games;
    // A clean sweep would put the gap at infinity: half a game off it.
    const double edge = 0.5 / games;
    const double score = std::clamp((won + 0.5 * stopped) / games, edge, 1 - edge);
    const double spread = std::sqrt(score * (1 - score) / games);
    const double gap = GapFor(score);
    const double gapError = (GapFor(std::min(score + spread, 1 - edge)) - GapFor(std::max(score - spread, edge))) / 2;
    rating += gap;
    variance += gapError * gapError;
    const bool ok = share >= LowTarget && share <= HighTarget;
    std::printf("| %s | %s | %u | %u | %u | %.1f %% | %.0f-%.0f %% | %.0f | %.0f | %.1f | %.1f | %s |\n",
                bot::LevelName(static_cast<bot::Level>(l)), TuningText(static_cast<bot::Level>(l)).c_str(), won,
                lost, stopped, 100 * share, 100 * LowTarget, 100 * HighTarget, rating, std::sqrt(variance),
                rounds / games, seconds / 60 / games, ok ? "ok" : "MISSED");
  }
  return 0;
}
