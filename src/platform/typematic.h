// The keyboard's repeat for inputs that report each key's press and
// release (a browser page, a terminal speaking the kitty keyboard
// protocol). A PC keyboard repeats only the last key held, so a second
// player's key stops the first one's; here every held key repeats on its
// own, so two players can hold keys at once. Pure: the caller owns the
// clock and the key queue.
//
// A key is known by the caller's id for the physical key (its press and
// release may spell it differently as Shift comes and goes) and strikes
// the DOS key bytes it stood for when pressed: a character, or 0 then a
// scan code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

class Typematic {
 public:
  static constexpr uint64_t DelayMs = 500;     // press to first repeat
  static constexpr uint64_t IntervalMs = 100;  // between repeats: ten a second
  static constexpr int MaxHeld = 16;           // keys held beyond this do not repeat
  static constexpr uint64_t Never = UINT64_MAX;

  // The key went down: its first stroke is the caller's to queue; the
  // repeats are this object's. Pressing a held key again (an input's own
  // repeat) changes nothing.
  void Press(uint32_t id, std::string_view stroke, uint64_t nowMs);
  void Release(uint32_t id);
  // Focus lost, the terminal given back: nothing is held any more.
  void ReleaseAll();
  // Appends the strokes of every repeat due by nowMs, each key at most once:
  // a caller that slept long gets one stroke a key, not a burst.
  void Collect(uint64_t nowMs, std::string& keys);
  // When the next repeat falls due, or Never.
  uint64_t NextDueMs() const;
  bool AnyHeld() const { return Count > 0; }

 private:
  struct Held {
    uint32_t Id;
    uint64_t DueMs;
    uint8_t Stroke[2];
    uint8_t Length;
  };
  Held Keys[MaxHeld] = {};
  int Count = 0;
};

}  // namespace plat
