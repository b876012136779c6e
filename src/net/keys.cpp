// A remote player's keys: whatever the host's bindings are, the viewer
// knows both default layouts and the arrows, so either hand plays; and the
// keys that leave, which a player presses twice (Esc means something in
// the game too).
#include "input/keyboard.h"
#include "net/internal.h"

namespace net {

namespace {

constexpr uint8_t EscCode = 27;
constexpr uint8_t CtrlC = 3;
constexpr uint8_t UpArrow = 72, DownArrow = 80, LeftArrow = 75, RightArrow = 77;

bool Extended(const KeyRecord& key, uint8_t scan) { return key.Extended && key.Character == scan; }

}  // namespace

Commands ViewerCommands(const KeyRecord& key, int side) {
  Commands commands = NoCommands;
  for (int i = 0; i < 2 * PlayerActions; ++i) {
    if (KeysEqual(key, DefaultBindings[i])) commands |= CommandOf(static_cast<Action>(i % PlayerActions));
  }
  // Player 1's pieces fall to the right, player 2's to the left.
  const uint8_t toward = side == 1 ? RightArrow : LeftArrow;
  const uint8_t away = side == 1 ? LeftArrow : RightArrow;
  if (Extended(key, UpArrow)) commands |= CommandOf(Action::Up);
  if (Extended(key, DownArrow)) commands |= CommandOf(Action::Down);
  if (Extended(key, toward)) commands |= CommandOf(Action::Lower);
  if (Extended(key, away)) commands |= CommandOf(Action::Rotate);
  return commands;
}

LeaveKeys::Step LeaveKeys::Key(const KeyRecord& key, bool player, uint64_t nowMs) {
  const bool esc = !key.Extended && key.Character == EscCode, ctrlC = !key.Extended && key.Character == CtrlC;
  const bool asked = Asking(nowMs);
  Asked = false;
  if (ctrlC || (esc && (!player || asked))) return Step::Leave;
  if (!esc) return Step::Stay;
  Asked = true;
  AskedAtMs = nowMs;
  return Step::Ask;
}

bool LeaveKeys::Asking(uint64_t nowMs) {
  Asked = Asked && nowMs - AskedAtMs < LeaveAskMs;
  return Asked;
}

}  // namespace net
