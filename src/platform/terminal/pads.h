// Gamepads as players: each controller that arrives takes the first free
// player (1, then 2); a third waits for a player to be free. A button held
// is the key its player's action is bound to held (platform/padmap.h): its
// first stroke is queued at once and its repeats come from the typematic,
// so both players hold keys at once whatever the terminal. A controller
// that leaves lets go of everything it held. Pure: the caller brings the
// controllers' events and the clock, so tests run it on a virtual clock.
#pragma once

#include <cstdint>
#include <string>

#include "platform/padmap.h"
#include "platform/typematic.h"

namespace terminal {

class PadPlayers {
 public:
  static constexpr int MaxPads = 8;  // controllers followed at once; more are not seen

  // pad: the controller's id, as its events name it.
  void Arrived(int32_t pad);
  void Left(int32_t pad);
  // A button went down or up at nowMs; a press appends its stroke to keys.
  void Button(int32_t pad, plat::PadButton button, bool down, uint64_t nowMs, std::string& keys);
  // The left stick's axis (0 across, 1 up and down) at value (-32768..32767):
  // beyond half way it holds the d-pad's button on that side.
  void Stick(int32_t pad, int axis, int value, uint64_t nowMs, std::string& keys);
  // The repeats due by nowMs, and when the next one falls due.
  void Collect(uint64_t nowMs, std::string& keys) { Repeat.Collect(nowMs, keys); }
  uint64_t NextDueMs() const { return Repeat.NextDueMs(); }
  // The player a controller plays (0: none), and how many are here.
  int PlayerOf(int32_t pad) const;
  int Count() const { return PadCount; }

 private:
  struct Pad {
    int32_t Id;
    int Player;        // 0 while waiting
    uint32_t Buttons;  // held, one bit a PadButton
    uint32_t Stick;    // the d-pad's buttons the stick holds
  };
  Pad* Find(int32_t pad);
  // Presses and releases what changed since `before` (buttons and stick together).
  void Apply(Pad& pad, uint32_t before, uint64_t nowMs, std::string& keys);

  Pad Pads[MaxPads] = {};
  int PadCount = 0;
  plat::Typematic Repeat;
};

}  // namespace terminal
