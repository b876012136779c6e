// Benchmark: whole rounds on the headless backend with both pieces falling
// and no keys, the game tune playing. Reports how many virtual seconds of
// play run per real second (the target is at least 500).
//
// Usage: headless_round [rounds]   (default 20 rounds, one seed each)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/match.h"
#include "input/keyboard.h"
#include "platform/headless/headless.h"
#include "screen/textscreen.h"
#include "sound/music.h"

namespace {

void StartGame(uint32_t seed) {
  headless::Reset(seed, static_cast<uint16_t>(seed * 7919));
  DetectAdapter();
  InitMusic();
  std::memset(Well, 0, sizeof Well);
  Match = MatchState{};
  Match.Level = 0;
  Match.MinRows = 5;
  Match.LimitDistance = 4;
  Match.LockDelay = 2;
  Settings = SettingsRecord{1, 1, 1};
  for (int p = 1; p <= 2; ++p) {
    Players[p] = PlayerRecord{};
    Players[p].PieceSet = 1;
  }
  InstallDefaultBindings();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  BuildRings();
  double virtualMs = 0;
  double realMs = 0;
  long passesEstimate = 0;
  for (int round = 1; round <= rounds; ++round) {
    StartGame(static_cast<uint32_t>(round));
    const auto start = std::chrono::steady_clock::now();
    PlayRound();
    const auto stop = std::chrono::steady_clock::now();
    realMs += std::chrono::duration<double, std::milli>(stop - start).count();
    virtualMs += static_cast<double>(headless::NowMs());
    passesEstimate += static_cast<long>(headless::NowMs());  // one key test (1 ms) per pass
  }
  FreeRings();
  const double ratio = realMs > 0 ? virtualMs / realMs : 0;
  std::printf("headless_round: %d rounds, %.1f virtual s in %.3f real s, about %ld passes\n", rounds,
              virtualMs / 1000, realMs / 1000, passesEstimate);
  std::printf("headless_round: %.0fx real time (target >= 500x): %s\n", ratio,
              ratio >= 500 ? "ok" : "BELOW TARGET");
  return 0;
}
