// Benchmark: the ladder of computer levels. Whole games (rounds, shops,
// until one side tops out) between two computer players on the headless
// backend, from seeded piece sequences, the sides swapped every other
// game: how often the stronger level wins against its neighbour and Expert
// against Easy. A game still running after MaxGameMinutes of virtual time
// is stopped and counted as a draw.
//
// Usage: bot_ladder [--games N] [--jobs J]     (N games for each pair)
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/unit/round_fixture.h"
#include "bot/bot.h"

namespace {

constexpr uint64_t MaxGameMinutes = 120;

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

struct Pair {
  bot::Level Strong, Weak;
  double Target;  // share of games the stronger must win
};

struct Job {
  int PairIndex;
  uint32_t Game;
};

}  // namespace

int main(int argc, char** argv) {
  uint32_t games = 200, jobs = 4;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--games") games = static_cast<uint32_t>(std::atoi(argv[i + 1]));
    if (option == "--jobs") jobs = static_cast<uint32_t>(std::atoi(argv[i + 1]));
  }
  using bot::Level;
  const std::vector<Pair> pairs = {{Level::Normal, Level::Easy, 0.75},
                                   {Level::Hard, Level::Normal, 0.75},
                                   {Level::Expert, Level::Hard, 0.75},
                                   {Level::Expert, Level::Easy, 0.95}};
  std::vector<Job> all;
  for (int p = 0; p < static_cast<int>(pairs.size()); ++p)
    for (uint32_t g = 0; g < games; ++g) all.push_back({p, g});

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
      if (pipe(fds) != 0) return 2;
      const pid_t pid = fork();
      if (pid == 0) {
        close(fds[0]);
        const Job& job = all[next];
        const Pair& pair = pairs[static_cast<size_t>(job.PairIndex)];
        // Odd games put the stronger level at player 2.
        const bool swapped = job.Game % 2 == 1;
        GameResult r = PlayGame(job.Game / 2 + 1, swapped ? pair.Weak : pair.Strong, swapped ? pair.Strong : pair.Weak);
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

  std::printf("| stronger | weaker | games | stronger won | weaker won | stopped | share | target "
              "| rounds a game | virtual minutes a game | |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (int p = 0; p < static_cast<int>(pairs.size()); ++p) {
    uint32_t won = 0, lost = 0, stopped = 0;
    double rounds = 0, seconds = 0;
    for (size_t j = 0; j < all.size(); ++j) {
      if (all[j].PairIndex != p) continue;
      const GameResult& r = results[j];
      won += r.Winner == 1;
      lost += r.Winner == 2;
      stopped += r.Winner == 0;
      rounds += r.Rounds;
      seconds += r.VirtualSeconds;
    }
    const double share = games ? static_cast<double>(won) / games : 0;
    std::printf("| %s | %s | %u | %u | %u | %u | %.1f %% | >= %.0f %% | %.1f | %.1f | %s |\n",
                bot::LevelName(pairs[p].Strong), bot::LevelName(pairs[p].Weak), games, won, lost, stopped,
                100 * share, 100 * pairs[p].Target, rounds / games, seconds / 60 / games,
                share >= pairs[p].Target ? "ok" : "MISSED");
  }
  return 0;
}
