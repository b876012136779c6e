// The soak's placing player: the computer player's planner (bot::Decide,
// without slips, at the Normal pace) names player p's best placement and
// the first step toward it; this turns the step into that player's key.
// It reads the game's state but never changes it.
#include "bot/bot.h"
#include "soak/soak.h"

namespace soak {

std::vector<uint8_t> KeyBytes(const KeyRecord& key) {
  if (key.Extended) return {0, key.Character};
  return {key.Character};
}

std::vector<uint8_t> BotKeys(int p) {
  const PlayerRecord& player = Players[p];
  const KeyBindings& keys = Bindings[p];
  if (player.Orientation == nullptr) return KeyBytes(keys.DropKey);
  switch (bot::Decide(p, bot::Style{}, bot::Level::Normal).Next) {
    case bot::Step::Up: return KeyBytes(keys.UpKey);
    case bot::Step::Down: return KeyBytes(keys.DownKey);
    case bot::Step::Rotate: return KeyBytes(keys.RotateKey);
    case bot::Step::Lower: return KeyBytes(keys.LowerKey);
    case bot::Step::Wait: return {};  // gravity first
    case bot::Step::Drop:
    case bot::Step::None: break;
  }
  return KeyBytes(keys.DropKey);
}

}  // namespace soak
