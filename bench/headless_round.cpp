// Benchmark: whole rounds on the headless backend with both pieces falling
// and no keys, the game tune playing. Reports how many virtual seconds of
// play run per real second (the target is at least 500).
//
// Usage: headless_round [rounds]   (default 20 rounds, one seed each)
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "../tests/unit/round_fixture.h"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  double virtualMs = 0;
  double realMs = 0;
  long passesEstimate = 0;
  for (int round = 1; round <= rounds; ++round) {
    const auto seed = static_cast<uint32_t>(round);
    duel::ResetDuel(seed, static_cast<uint16_t>(seed * 7919));
    Settings = SettingsRecord{1, 1, 1};  // the game tune plays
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
