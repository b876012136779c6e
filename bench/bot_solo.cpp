// Benchmark: the planner's solo strength. A computer player alone in player
// 1's half, pieces of the four-block set from the game's own source, the
// Divider fixed at row 19 (no pushes), every piece locked where the planner
// chooses at the level's pace and lookahead (no slips), through the
// engine's own drop and clearing: rows cleared per piece over many seeds,
// and the seeds lost to a piece that could not enter. With 4 cells a piece
// and 10 cells a row the limit is 0.4.
//
// Usage: bot_solo [--seeds N] [--pieces M] [--level L] [--preview 0|1] [--jobs J]
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/unit/round_fixture.h"
#include "bot/bot.h"

namespace {

struct SeedResult {
  uint32_t Pieces;
  uint32_t Rows;
  uint32_t Lost;  // 1: a piece could not enter
};

// One seed in this process: the game's records set up as at a round's
// start, then piece after piece through the engine's own drop.
SeedResult PlaySeed(uint32_t seed, uint32_t pieces, bot::Level level, bool preview) {
  duel::ResetDuel(seed, static_cast<uint16_t>(seed * 7919));
  PlaceDivider(19);
  Match.MinRows = 30000;  // never a push: the Divider stays at row 19
  Players[1].Preview = preview;
  for (int p = 2; p >= 1; --p) SpawnPiece(p);
  SeedResult result{0, 0, 0};
  while (result.Pieces < pieces) {
    const bot::Decision decision = bot::Decide(1, bot::Style{}, level);
    if (decision.Next == bot::Step::None) {
      result.Lost = 1;
      break;
    }
    static_cast<FallingPiece&>(Players[1]) = decision.Target;
    ++result.Pieces;
    DropPiece(1);
    if (Players[1].ToppedOut) {
      result.Lost = 1;
      break;
    }
  }
  result.Rows = static_cast<uint32_t>(Players[1].Lines);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t seeds = 100, pieces = 10000, jobs = 4;
  bot::Level level = bot::Level::Expert;
  bool preview = true;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const char* value = argv[i + 1];
    if (option == "--seeds") seeds = static_cast<uint32_t>(std::atoi(value));
    else if (option == "--pieces") pieces = static_cast<uint32_t>(std::atoi(value));
    else if (option == "--jobs") jobs = static_cast<uint32_t>(std::atoi(value));
    else if (option == "--preview") preview = std::atoi(value) != 0;
    else if (option == "--level") {
      for (int l = 0; l < bot::LevelCount; ++l)
        if (std::string(bot::LevelName(static_cast<bot::Level>(l))) == value) level = static_cast<bot::Level>(l);
    }
  }
  std::vector<SeedResult> results(seeds);
  // One child per seed, jobs at a time, each sending its figures back.
  uint32_t next = 0, running = 0;
  std::vector<int> readers(seeds, -1);
  std::vector<pid_t> pids(seeds, 0);
  while (next < seeds || running > 0) {
    while (next < seeds && running < jobs) {
      int fds[2];
      if (pipe(fds) != 0) return 2;
      const pid_t pid = fork();
      if (pid == 0) {
        close(fds[0]);
        const SeedResult r = PlaySeed(next + 1, pieces, level, preview);
        if (write(fds[1], &r, sizeof r) != sizeof r) _exit(3);
        _exit(0);
      }
      close(fds[1]);
      readers[next] = fds[0];
      pids[next] = pid;
      ++next;
      ++running;
    }
    int status;
    const pid_t done = wait(&status);
    if (done < 0) break;
    for (uint32_t s = 0; s < next; ++s) {
      if (pids[s] != done) continue;
      if (read(readers[s], &results[s], sizeof results[s]) != sizeof results[s]) results[s] = {0, 0, 1};
      close(readers[s]);
      --running;
    }
  }
  uint64_t totalPieces = 0, totalRows = 0;
  uint32_t lost = 0;
  double worst = 1;
  for (const SeedResult& r : results) {
    totalPieces += r.Pieces;
    totalRows += r.Rows;
    lost += r.Lost;
    if (r.Pieces > 0 && static_cast<double>(r.Rows) / r.Pieces < worst) worst = static_cast<double>(r.Rows) / r.Pieces;
  }
  const double perPiece = totalPieces ? static_cast<double>(totalRows) / static_cast<double>(totalPieces) : 0;
  std::printf("bot_solo: level %s, preview %s, %u seeds of %u pieces: %.4f rows a piece (worst seed %.4f), "
              "%u seeds lost\n",
              bot::LevelName(level), preview ? "on" : "off", seeds, pieces, perPiece, worst, lost);
  return 0;
}
