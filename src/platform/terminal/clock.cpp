// The PC's timer tick counter from the monotonic clock.
//
// The BIOS counts 1193182 / 65536 (about 18.2065) ticks a second from
// midnight; the count starts at the local time of day when the program
// starts and then follows the monotonic clock, so it never jumps.
#include <ctime>

#include "platform/platform.h"
#include "platform/terminal/terminal.h"

namespace terminal {
namespace {

constexpr uint64_t TimerHz = 1193182;       // the PIT's input clock
constexpr uint64_t UsPerTickTimes = 65536;  // ticks = us * TimerHz / (65536 * 1e6)

uint64_t StartNs() {
  static const uint64_t start = [] {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
  }();
  return start;
}

uint64_t TicksAt(uint64_t us) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(us) * TimerHz / (UsPerTickTimes * 1000000u));
}

uint32_t MidnightTicks() {
  static const uint32_t ticks = [] {
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    uint64_t seconds = static_cast<uint64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec;
    return static_cast<uint32_t>(seconds * TimerHz / UsPerTickTimes);
  }();
  return ticks;
}

}  // namespace

uint64_t NowUs() {
  const uint64_t start = StartNs();
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ns = static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
  return (ns - start) / 1000;
}

namespace {

// The first microsecond at which TicksAt reaches ticks (rounded up).
uint64_t BoundaryUs(uint64_t ticks) {
  const unsigned __int128 scaled = static_cast<unsigned __int128>(ticks) * UsPerTickTimes * 1000000u;
  return static_cast<uint64_t>((scaled + TimerHz - 1) / TimerHz);
}

}  // namespace

uint64_t NextTickUs() { return BoundaryUs(TicksAt(NowUs()) + 1); }

uint64_t TickUs(uint16_t tick) {
  const uint64_t current = TicksAt(NowUs());
  uint16_t ahead = static_cast<uint16_t>(tick - (MidnightTicks() + current));
  if (ahead == 0 || ahead >= 0x8000) ahead = 1;  // not ahead: the next tick
  return BoundaryUs(current + ahead);
}

}  // namespace terminal

namespace plat {

uint16_t TickCount() {
  terminal::TickRead = true;
  return static_cast<uint16_t>(terminal::MidnightTicks() + terminal::TicksAt(terminal::NowUs()));
}

uint64_t ClockMs() { return terminal::NowUs() / 1000; }

}  // namespace plat
