// The PC's timer tick counter and the waits, on the page's clock.
//
// The count starts at the local time of day when the page starts (at 0
// for a seeded test run, as the headless driver's) and follows the page's
// clock, which stands still while the page is hidden.
#include <emscripten.h>

#include <cmath>

#include "platform/platform.h"
#include "platform/web/web.h"

namespace web {
namespace {

constexpr double TicksPerMs = 1193182.0 / 65536.0 / 1000.0;

uint32_t MidnightTicks = 0;

EM_JS(double, PageNow, (), { return Page.now(); });
EM_JS(double, PageSecondsOfDay, (), {
  const d = new Date();
  return d.getHours() * 3600 + d.getMinutes() * 60 + d.getSeconds();
});
EM_ASYNC_JS(void, PageWait, (double untilMs), { await Page.wait(untilMs); });

uint64_t TicksAt(double ms) { return static_cast<uint64_t>(ms * TicksPerMs); }
// The first millisecond at which TicksAt reaches ticks.
double BoundaryMs(uint64_t ticks) { return std::ceil(static_cast<double>(ticks) / TicksPerMs * 1000.0) / 1000.0; }

}  // namespace

double NowMs() { return PageNow(); }

void StartClock(bool fromZero) {
  MidnightTicks = fromZero ? 0 : static_cast<uint32_t>(PageSecondsOfDay() * TicksPerMs * 1000.0);
}

double NextTickMs() { return BoundaryMs(TicksAt(NowMs()) + 1); }

double TickMs(uint16_t tick) {
  const uint64_t current = TicksAt(NowMs());
  uint16_t ahead = static_cast<uint16_t>(tick - (MidnightTicks + current));
  if (ahead == 0 || ahead >= 0x8000) ahead = 1;
  return BoundaryMs(current + ahead);
}

void WaitForPage(double untilMs) { PageWait(untilMs); }

}  // namespace web

namespace plat {

uint16_t TickCount() {
  web::TickRead = true;
  return static_cast<uint16_t>(web::MidnightTicks + web::TicksAt(web::NowMs()));
}

uint64_t ClockMs() { return static_cast<uint64_t>(web::NowMs()); }

}  // namespace plat
