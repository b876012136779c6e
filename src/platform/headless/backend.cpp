// The headless machine: a virtual millisecond clock, a queue of DOS key
// bytes, a log of tone changes and a seeded random source, so a run is
// reproducible from its seed and keys. Time moves only when the program
// polls (+1 ms), delays, or blocks on a key read; a running script (driver.h)
// is told each time the clock moves.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "platform/console.h"
#include "platform/controls.h"
#include "platform/headless/driver.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/publish.h"
#include "platform/seeded.h"

namespace headless {

namespace {

struct MachineState {
  uint64_t NowMs = 0;
  uint16_t Ticks0 = 0;
  std::deque<uint8_t> Keys;
  std::vector<ToneEvent> Tones;
  unsigned CurrentHz = 0;  // 0: silent
  bool IdlePromised = false;
  uint16_t IdleTick = 0;
  uint64_t RandomState = 0;
  bool AcceptAhead = false;
  std::vector<ToneEvent> Placed;  // the last placing, in time order
  size_t Sounded = 0;             // of it, the changes heard
};

MachineState Machine;
KeyPollObserver Observer = nullptr;
KeySource Source = nullptr;
plat::OutsideService Outside = nullptr;

// The changes placed ahead that the clock has passed sound; those of this
// very millisecond too when `reached` (a speaker keeps a change placed for
// now withdrawable a moment, as the page's does, so the program may still
// withdraw the one its service has not made).
void SoundDue(bool reached) {
  MachineState& m = Machine;
  for (; m.Sounded < m.Placed.size(); ++m.Sounded) {
    const ToneEvent& e = m.Placed[m.Sounded];
    if (e.Ms > m.NowMs || (e.Ms == m.NowMs && !reached)) break;
    if (e.Hz == m.CurrentHz) continue;
    m.CurrentHz = e.Hz;
    m.Tones.push_back(e);
  }
}

void AdvanceTo(uint64_t ms) {
  Machine.NowMs = ms;
  SoundDue(false);
  ScriptClockReached(ms);
}

void SetTone(unsigned hz) {
  MachineState& m = Machine;
  SoundDue(true);
  m.Placed.resize(m.Sounded);
  plat::PublishTone(m.NowMs, hz);
  if (hz == m.CurrentHz) return;
  m.CurrentHz = hz;
  m.Tones.push_back({m.NowMs, hz});
}

}  // namespace

void Reset(uint32_t seed, uint16_t ticks0) {
  StopScript();
  Machine = MachineState{};
  Machine.Ticks0 = ticks0;
  Machine.RandomState = seed;
  plat::ConsoleReset(3);
}

void SetVideoMode(int mode) {
  plat::Console.Mode = mode;
  plat::Console.Changed = true;
}

void QueueKey(uint8_t character) { Machine.Keys.push_back(character); }

void QueueExtended(uint8_t scanCode) {
  Machine.Keys.push_back(0);
  Machine.Keys.push_back(scanCode);
}

void QueueText(std::string_view text) {
  for (char c : text) QueueKey(static_cast<uint8_t>(c));
}

void ClearKeys() { Machine.Keys.clear(); }

uint64_t NowMs() { return Machine.NowMs; }

void AcceptTonesAhead(bool accept) {
  Machine.AcceptAhead = accept;
  Machine.Placed.clear();
  Machine.Sounded = 0;
}

void Advance(uint64_t ms) { AdvanceTo(Machine.NowMs + ms); }

const std::vector<ToneEvent>& Tones() {
  SoundDue(true);
  return Machine.Tones;
}

void ClearTones() { Machine.Tones.clear(); }

bool LastIdlePromise(uint16_t& tick) {
  tick = Machine.IdleTick;
  const uint16_t ahead = static_cast<uint16_t>(tick - plat::TickCount());
  return Machine.IdlePromised && ahead != 0 && ahead < 0x8000;
}

void SetKeyPollObserver(KeyPollObserver observer) { Observer = observer; }

void SetKeySource(KeySource source) { Source = source; }

}  // namespace headless

namespace plat {

// The flush points of a terminal (a key test, a key read, a delay) are where
// the screen stream is taken, here as there.
bool KeyPressed() {
  PublishFrame(headless::Machine.NowMs);
  if (headless::Outside) headless::Outside();
  headless::AdvanceTo(headless::Machine.NowMs + 1);
  if (headless::Observer) headless::Observer();
  if (headless::Source && headless::Machine.Keys.empty()) headless::Source(false);
  return !headless::Machine.Keys.empty();
}

uint8_t ReadKey() {
  headless::MachineState& m = headless::Machine;
  PublishFrame(m.NowMs);
  if (headless::Outside) headless::Outside();
  if (m.Keys.empty() && headless::Observer) headless::Observer();
  if (m.Keys.empty() && headless::Source) headless::Source(true);
  while (m.Keys.empty()) {
    uint64_t next;
    if (!headless::NextScriptedKey(next)) headless::EndRun();
    headless::AdvanceTo(std::max(next, m.NowMs));
  }
  uint8_t key = m.Keys.front();
  m.Keys.pop_front();
  m.IdlePromised = false;  // as on the terminal: a key taken ends the promise
  return key;
}

void SetBreakCheck(bool) {}

// Nothing but the page is reported here.
void ShowNote(std::string_view) {}

// Nothing but the script's keys presses a key here.
void SetPlayerKeys(int, const ActionKey (&)[BoundActions]) {}
void SetOwnSide(int) {}

// The virtual clock never waits, so the service runs at the flush points only.
void SetOutsideService(OutsideService service) { headless::Outside = service; }

uint16_t TickCount() {
  const headless::MachineState& m = headless::Machine;
  return static_cast<uint16_t>((m.Ticks0 + headless::TicksAt(m.NowMs)) & 0xFFFF);
}

// The virtual clock never idles: the promise is only recorded.
void IdleUntilTick(uint16_t tick) {
  headless::Machine.IdlePromised = true;
  headless::Machine.IdleTick = tick;
}

void Delay(unsigned ms) {
  PublishFrame(headless::Machine.NowMs);
  if (headless::Outside) headless::Outside();
  headless::Machine.IdlePromised = false;
  headless::AdvanceTo(headless::Machine.NowMs + ms);
}

uint64_t ClockMs() { return headless::Machine.NowMs; }

// The virtual clock goes to the next scripted key or to the end of the
// wait, whichever is first.
bool KeyWithin(unsigned ms) {
  headless::MachineState& m = headless::Machine;
  PublishFrame(m.NowMs);
  if (headless::Outside) headless::Outside();
  if (!m.Keys.empty()) return true;
  const uint64_t end = m.NowMs + ms;
  uint64_t next;
  while (m.Keys.empty() && m.NowMs < end) {
    const bool keyComes = headless::NextScriptedKey(next) && next < end;
    headless::AdvanceTo(keyComes ? std::max(next, m.NowMs + 1) : end);
  }
  m.IdlePromised = false;
  return !m.Keys.empty();
}

void Sound(unsigned hz) { headless::SetTone(hz); }

void NoSound() { headless::SetTone(0); }

// Every tone is logged, so the program keeps its tone timing here.
bool SpeakerAudible() { return true; }

bool PlaceTonesAhead(const ToneAhead* changes, size_t count) {
  headless::MachineState& m = headless::Machine;
  if (!m.AcceptAhead) return false;
  headless::SoundDue(true);
  m.Placed.clear();
  m.Sounded = 0;
  for (size_t i = 0; i < count; ++i) {
    // The first millisecond at which the counter reads the change's tick.
    uint64_t ms = m.NowMs;
    while (static_cast<uint16_t>(m.Ticks0 + headless::TicksAt(ms)) != changes[i].Tick) ++ms;
    m.Placed.push_back({ms, changes[i].Hz});
  }
  return true;
}

void WithdrawTonesAhead(size_t kept) {
  headless::MachineState& m = headless::Machine;
  m.Placed.resize(std::min(m.Placed.size(), std::max(kept, m.Sounded)));
}

// Runs are reproducible from the seed, so the clock is not consulted.
void Randomize() {}

unsigned Random(unsigned n) { return SeededBelow(n, headless::Machine.RandomState); }

// The message always goes to stderr: stdout carries the driver's reports.
void Exit(int code, std::string_view message) {
  std::fflush(nullptr);
  if (!message.empty()) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
  }
  std::exit(code);
}

}  // namespace plat
