// The players' keys, for controls beyond the keyboard (backend): a page's
// key legend and touch buttons and a gamepad press the keys a player's
// actions are bound to, and learn them here whenever the bindings change;
// and the side this screen's person plays in another's game.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// Actions in the bindings' order: Up, Down, Lower, Rotate, Drop, Shopping 1-3.
constexpr int BoundActions = 8;
struct ActionKey {
  uint8_t Stroke[2];  // a character, or 0 then a scan code: as ReadKey gives it
  uint8_t Length;     // 1 or 2
  std::string Name;   // as the game names the key (code-page-437 text)
};
void SetPlayerKeys(int player, const ActionKey (&keys)[BoundActions]);
// The side this screen's person plays in another's game (a host's or a
// server's match): 1 or 2; 0 when both play here, or when only watching.
void SetOwnSide(int side);

}  // namespace plat
