// The keyboard, the millisecond delay and idle waiting, in a page.
//
// The page reports each key's press and release (and focus lost, which
// releases them all) with the DOS key it stands for; every held key repeats
// on its own through the typematic, so two players can hold keys at once.
// Strokes queue until ReadKey takes them. Waits return to the browser and
// end at the time asked, a key event, a host's message or the page shown
// again; the idle rule is the terminal's: a spinning key test sleeps until
// the next tick (or the tick promised), or until a key when the program
// is not watching the clock.
#include <emscripten.h>

#include <algorithm>
#include <string>

#include "platform/cp437.h"
#include "platform/platform.h"
#include "platform/typematic.h"
#include "platform/web/web.h"

namespace web {
namespace {

constexpr int SpinAllowance = 8;
constexpr int EventFields = 4;  // kind, key id, extended, value
constexpr int MostEvents = 64;
enum EventKind { Press = 1, Release = 2, ReleaseAll = 3 };

struct KeyboardState {
  plat::Typematic Repeat;
  std::string Queue;  // DOS key bytes not yet read
  size_t Head = 0;
  int EmptyTests = 0;
  bool IdlePromised = false;
  uint16_t IdleTick = 0;
  plat::OutsideService Outside = nullptr;
  bool OutsideArrived = false;
};
KeyboardState Keyboard;

EM_JS(int, PageTakeEvents, (int* out, int most), { return Page.takeEvents(out >> 2, most); });

// A character key as the DOS program reads it: its code-page-437 byte; an
// extended key: 0 then its scan code. Empty when code page 437 lacks it.
std::string Stroke(bool extended, int value) {
  if (extended) return std::string{'\0', static_cast<char>(value)};
  uint8_t byte;
  if (value < 0x80) return std::string(1, static_cast<char>(value));
  if (plat::UnicodeToCp437(static_cast<char32_t>(value), byte) && byte >= 0x80)
    return std::string(1, static_cast<char>(byte));
  return {};
}

void TakeEvents() {
  int events[MostEvents * EventFields];
  const int count = PageTakeEvents(events, MostEvents);
  const uint64_t now = static_cast<uint64_t>(NowMs());
  for (int i = 0; i < count; ++i) {
    const int* e = events + i * EventFields;
    const auto id = static_cast<uint32_t>(e[1]);
    if (e[0] == Press) {
      const std::string stroke = Stroke(e[2] != 0, e[3]);
      Keyboard.Queue += stroke;
      Keyboard.Repeat.Press(id, stroke, now);
    } else if (e[0] == Release) {
      Keyboard.Repeat.Release(id);
    } else if (e[0] == ReleaseAll) {
      Keyboard.Repeat.ReleaseAll();
    }
  }
  Keyboard.Repeat.Collect(now, Keyboard.Queue);
}

void ServeOutside() {
  if (Keyboard.Outside != nullptr && Keyboard.Outside()) Keyboard.OutsideArrived = true;
}

bool QueueEmpty() { return Keyboard.Head >= Keyboard.Queue.size(); }

// Until untilMs (< 0: none) or the next repeat of a held key, whichever is first.
void Wait(double untilMs) {
  const uint64_t due = Keyboard.Repeat.NextDueMs();
  if (due != plat::Typematic::Never && (untilMs < 0 || static_cast<double>(due) < untilMs))
    untilMs = static_cast<double>(due);
  WaitForPage(untilMs);
  ServeOutside();
  TakeEvents();
}

void Poll() {
  Present();
  ServeOutside();
  TakeEvents();
}

}  // namespace

bool TickRead = true;

}  // namespace web

namespace plat {

bool KeyPressed() {
  using namespace web;
  Poll();
  if (!QueueEmpty()) {
    Keyboard.EmptyTests = 0;
    return true;
  }
  if (++Keyboard.EmptyTests > SpinAllowance) {
    Keyboard.EmptyTests = 0;
    const double tick = !TickRead ? -1 : Keyboard.IdlePromised ? TickMs(Keyboard.IdleTick) : NextTickMs();
    Keyboard.IdlePromised = false;
    TickRead = false;
    while (QueueEmpty() && !Keyboard.OutsideArrived && (tick < 0 || NowMs() < tick)) Wait(tick);
  }
  Keyboard.OutsideArrived = false;
  return !QueueEmpty();
}

uint8_t ReadKey() {
  using namespace web;
  Poll();
  while (QueueEmpty()) Wait(-1);
  Keyboard.EmptyTests = 0;
  Keyboard.IdlePromised = false;
  const uint8_t key = static_cast<uint8_t>(Keyboard.Queue[Keyboard.Head++]);
  if (QueueEmpty()) {
    Keyboard.Queue.clear();
    Keyboard.Head = 0;
  }
  return key;
}

void SetBreakCheck(bool) {}

void SetOutsideService(OutsideService service) { web::Keyboard.Outside = service; }

void IdleUntilTick(uint16_t tick) {
  web::Keyboard.IdlePromised = true;
  web::Keyboard.IdleTick = tick;
}

void Delay(unsigned ms) {
  using namespace web;
  Poll();
  const double deadline = NowMs() + ms;
  while (NowMs() < deadline) Wait(deadline);
  Keyboard.EmptyTests = 0;
  Keyboard.IdlePromised = false;
  TickRead = true;
}

bool KeyWithin(unsigned ms) {
  using namespace web;
  Poll();
  const double deadline = NowMs() + ms;
  while (QueueEmpty() && !Keyboard.OutsideArrived && NowMs() < deadline) Wait(deadline);
  Keyboard.OutsideArrived = false;
  Keyboard.EmptyTests = 0;
  Keyboard.IdlePromised = false;
  TickRead = true;
  return !QueueEmpty();
}

}  // namespace plat
