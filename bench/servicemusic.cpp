// Cost of one ServiceMusic call when nothing changes (a Note is sounding and
// its time is not up), on the terminal backend's real tick counter. The round
// loop polls the service on every pass, so this is the price of a pass.
//
// Prints: servicemusic_ns_per_call N
#include <chrono>
#include <cstdio>

#include "platform/platform.h"
#include "sound/music.h"

int main() {
  InitMusic();
  // A rest long enough that no call in the measurement ends it.
  QueueNote(0, 60000);
  ServiceMusic();
  constexpr long Calls = 20'000'000;
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < Calls; ++i) ServiceMusic();
    auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (ns / Calls < best) best = ns / Calls;
  }
  if (!Music.Playing) {
    std::fprintf(stderr, "servicemusic: the Note ended during the measurement\n");
    return 1;
  }
  std::printf("servicemusic_ns_per_call %.1f\n", best);
  return 0;
}
