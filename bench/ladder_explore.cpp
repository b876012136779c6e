// scratch: explore tunings
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "../tests/unit/round_fixture.h"
#include "bot/bot.h"
namespace bot { LevelTuning& ExploreTuning(int l); }
namespace {
constexpr uint64_t MaxGameMinutes = 120;
struct GameResult { uint8_t Winner; uint8_t Rounds; uint32_t VirtualSeconds; };
// Runs on key polls. Past 7,200,000 ms of virtual time it abandons the game, which PlayGame then
// reports as winner 0.
void StopLongGame() { if (headless::NowMs() > MaxGameMinutes * 60 * 1000) GameAbandoned = true; }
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
// Five comma-separated numbers in LevelTuning's own field order, each cut to 8 bits, so 256
// becomes 0.
bot::LevelTuning Parse(const char* s) {
  int a[5]; sscanf(s, "%d,%d,%d,%d,%d", &a[0],&a[1],&a[2],&a[3],&a[4]);
  return {uint8_t(a[0]),uint8_t(a[1]),uint8_t(a[2]),uint8_t(a[3]),uint8_t(a[4])};
}
}
int main(int argc, char** argv) {
  uint32_t games = 60, jobs = 3; std::vector<std::string> t;
  for (int i = 1; i < argc; ++i) {
    std::string o = argv[i];
    if (o == "--games") games = atoi(argv[++i]); else if (o == "--jobs") jobs = atoi(argv[++i]); else t.push_back(o);
  }
  // pairs: "weak/strong"
  struct Job { int Pair; uint32_t Game; };
  // A job's index here is also its index in results, so games may finish in any order.
  std::vector<Job> all;
  for (int p = 0; p < (int)t.size(); ++p) for (uint32_t g = 0; g < games; ++g) all.push_back({p, g});
  struct Running { pid_t Pid; int Fd; size_t Job; };
  std::vector<Running> running; std::vector<GameResult> results(all.size()); size_t next = 0;
  while (next < all.size() || !running.empty()) {
    while (next < all.size() && running.size() < jobs) {
      int fds[2]; if (pipe(fds) != 0) return 2;
      const pid_t pid = fork();
      if (pid == 0) {
        close(fds[0]);
        const Job& job = all[next];
        // Without a slash, find gives npos and npos + 1 wraps to 0, so both sides get the whole
        // text: a tuning against itself.
        const std::string& s = t[job.Pair]; size_t slash = s.find('/');
        // Written after the fork, into this child's own memory, so pairs running at once keep
        // separate tunings.
        bot::ExploreTuning(0) = Parse(s.substr(0, slash).c_str());
        bot::ExploreTuning(1) = Parse(s.substr(slash + 1).c_str());
        const bool swapped = job.Game % 2 == 1;
        bot::Level weak = bot::Level(0), strong = bot::Level(1);
        // Games 0 and 1 share seed 1 with the sides swapped, games 2 and 3 seed 2, so neither
        // tuning gains from its seat.
        GameResult r = PlayGame(job.Game / 2 + 1, swapped ? weak : strong, swapped ? strong : weak);
        // Back to the strong side's view: a win by player 2 in a swapped game becomes 3 - 2 = 1.
        if (swapped && r.Winner != 0) r.Winner = uint8_t(3 - r.Winner);
        if (write(fds[1], &r, sizeof r) != sizeof r) _exit(3);
        _exit(0);
      }
      // With the parent's write end closed, a child that dies early gives end of file below
      // instead of a read that blocks.
      close(fds[1]); running.push_back({pid, fds[0], next++});
    }
    int status; const pid_t done = wait(&status); if (done < 0) break;
    for (size_t i = 0; i < running.size(); ++i) {
      if (running[i].Pid != done) continue;
      // A child that sent no full result counts as a stopped game.
      if (read(running[i].Fd, &results[running[i].Job], sizeof(GameResult)) != sizeof(GameResult)) results[running[i].Job] = {0,0,0};
      close(running[i].Fd); running.erase(running.begin() + (long)i); break;
    }
  }
  for (int p = 0; p < (int)t.size(); ++p) {
    uint32_t won = 0, lost = 0, stopped = 0; double rounds = 0, sec = 0;
    for (size_t j = 0; j < all.size(); ++j) { if (all[j].Pair != p) continue; const GameResult& r = results[j];
      won += r.Winner == 1; lost += r.Winner == 2; stopped += r.Winner == 0; rounds += r.Rounds; sec += r.VirtualSeconds; }
    // Stopped games stay in the divisor: 36 won, 18 lost and 6 stopped of 60 is a share of 60.0%.
    printf("%-28s strong %3u weak %3u stop %u  share %5.1f%%  rounds %.1f min %.1f\n", t[p].c_str(), won, lost, stopped, 100.0*won/games, rounds/games, sec/60/games);
  }
}
