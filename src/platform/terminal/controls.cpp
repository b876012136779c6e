// The players' bound keys, for the gamepads that press them (gamepad.cpp),
// and the side this terminal's person plays (nothing here shows it: the
// host's note says it).
#include "platform/controls.h"
#include "platform/terminal/terminal.h"

namespace terminal {

plat::ActionKey PlayerKeys[3][plat::BoundActions];

}  // namespace terminal

namespace plat {

void SetPlayerKeys(int player, const ActionKey (&keys)[BoundActions]) {
  if (player < 1 || player > 2) return;
  for (int a = 0; a < BoundActions; ++a) terminal::PlayerKeys[player][a] = keys[a];
}

void SetOwnSide(int) {}

}  // namespace plat
