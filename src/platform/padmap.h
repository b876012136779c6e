// What a gamepad's buttons do: the one table for every backend that reads
// gamepads (the README's). A button held is the key its player's action is
// bound to held, so menus, the round and the shop take it as the keyboard's
// key, and it repeats as held keys do. Buttons are named and numbered as the
// standard gamepad layout has them (the browsers' Gamepad API numbers).
#pragma once

#include <cstdint>

namespace plat {

enum class PadButton : uint8_t {
  A = 0,  // bottom face button
  B = 1,  // right
  X = 2,  // left
  Y = 3,  // top
  LeftShoulder = 4,
  RightShoulder = 5,
  Back = 8,
  Start = 9,
  Up = 12,  // the d-pad (and the left stick)
  Down = 13,
  Left = 14,
  Right = 15,
};
constexpr int PadButtonCount = 16;  // numbers below this

// A button's meaning for player 1 or 2: one of the player's actions (in the
// bindings' order, as controls.h) or a key of its own (a character).
struct PadPress {
  int Action;   // -1: the key below
  uint8_t Key;  // Esc or Space
};
// What button does for player; Action -1 and Key 0 for a button that does nothing.
PadPress PadMapping(PadButton button, int player);

}  // namespace plat
