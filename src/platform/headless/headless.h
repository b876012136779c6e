// Controls of the headless backend for unit tests and the script driver.
// The clock is virtual: it moves only through the program's own calls
// (a key-waiting test +1 ms, a delay by its length, a blocking read to the
// next scripted key) or through Advance.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace headless {

struct ToneEvent {
  uint64_t Ms;  // virtual time of the change
  unsigned Hz;  // 0: tone off
};

// Time 0, tick counter ticks0 at time 0, no keys, no tones, random seed,
// console reset in video mode 3 (colour).
void Reset(uint32_t seed = 1, uint16_t ticks0 = 0);
void SetVideoMode(int mode);  // 3 colour, 7 monochrome
// Keys become available at the current virtual time, in order.
void QueueKey(uint8_t character);     // a plain key
void QueueExtended(uint8_t scanCode);  // 0 then the scan code
void QueueText(std::string_view text);
void ClearKeys();
uint64_t NowMs();
void Advance(uint64_t ms);
const std::vector<ToneEvent>& Tones();
void ClearTones();

// Placing tones ahead (plat::PlaceTonesAhead), for its tests: when
// accepted, the changes placed each sound (join Tones()) as the clock
// reaches its tick's start, unless a later placing or a tone made by the
// program withdraws them first. Off after Reset: the driver's tone log
// holds each change as the program makes it.
void AcceptTonesAhead(bool accept);

// The tick promised through plat::IdleUntilTick, while that promise stands:
// it is ahead of the tick counter and no key read or delay has ended it.
// The virtual clock never idles, so the promise is only recorded.
bool LastIdlePromise(uint16_t& tick);

// For programs that drive the whole game (soak, bots): called at every
// key-waiting test, after the clock has moved, and whenever a blocking read
// finds no key queued, before the script is asked. It may queue keys and
// inspect the game's state; nullptr removes it. Reset keeps it.
using KeyPollObserver = void (*)();
void SetKeyPollObserver(KeyPollObserver observer);

// Keys on demand, for programs that drive the whole game: asked, after the
// observer, whenever the program tests for a key or blocks on a read and no
// key is queued. blocking: the program waits for a key, so the source should
// queue one now (it may Advance the clock first to let time pass); a
// blocking read it leaves unanswered goes on to the script. nullptr removes
// it. Reset keeps it.
using KeySource = void (*)(bool blocking);
void SetKeySource(KeySource source);

}  // namespace headless
