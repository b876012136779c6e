// Controllers, players and held buttons: see pads.h.
#include "platform/terminal/pads.h"

#include <algorithm>
#include <string_view>

#include "platform/terminal/terminal.h"

namespace terminal {
namespace {

constexpr int StickAt = 16384;  // half way, as the page takes a stick

uint32_t Bit(plat::PadButton button) { return 1u << static_cast<unsigned>(button); }

// The typematic knows each held button by its controller and number.
uint32_t HeldId(int32_t pad, int button) {
  // The button number takes the low five bits, so ids stay distinct only while button numbers are
  // below 32: controller 3, button 2 gives 3 * 32 + 2 = 98.
  return (static_cast<uint32_t>(pad) << 5) | static_cast<uint32_t>(button);
}

// The key a button strikes for player now: the bound key of its action.
std::string_view StrokeOf(plat::PadButton button, int player, uint8_t& own) {
  const plat::PadPress press = plat::PadMapping(button, player);
  if (press.Action < 0) {
    // The returned view points into the caller's own, which must outlive it. A key of 0 gives an
    // empty view, which Apply skips.
    own = press.Key;
    return own != 0 ? std::string_view(reinterpret_cast<const char*>(&own), 1) : std::string_view();
  }
  const plat::ActionKey& key = PlayerKeys[player][press.Action];
  return std::string_view(reinterpret_cast<const char*>(key.Stroke), key.Length);
}

}  // namespace

PadPlayers::Pad* PadPlayers::Find(int32_t pad) {
  for (int i = 0; i < PadCount; ++i)
    if (Pads[i].Id == pad) return &Pads[i];
  return nullptr;
}

int PadPlayers::PlayerOf(int32_t pad) const {
  for (int i = 0; i < PadCount; ++i)
    if (Pads[i].Id == pad) return Pads[i].Player;
  return 0;
}

void PadPlayers::Arrived(int32_t pad) {
  if (Find(pad) != nullptr || PadCount == MaxPads) return;
  // Indexed by player, so waiting controllers mark slot 0, which is not consulted. With 1 and 2
  // both taken the newcomer gets 0 and waits.
  bool taken[3] = {};
  for (int i = 0; i < PadCount; ++i) taken[Pads[i].Player] = true;
  const int player = !taken[1] ? 1 : !taken[2] ? 2 : 0;
  Pads[PadCount++] = Pad{pad, player, 0, 0};
}

void PadPlayers::Left(int32_t pad) {
  Pad* gone = Find(pad);
  if (gone == nullptr) return;
  for (int b = 0; b < plat::PadButtonCount; ++b) Repeat.Release(HeldId(pad, b));
  const int freed = gone->Player;
  // Closing the gap in order keeps the array sorted by arrival, which the takeover below relies
  // on. The copy can overwrite *gone, so its player was read first.
  std::copy(gone + 1, Pads + PadCount, gone);
  --PadCount;
  // The longest waiting controller takes the player over, from its next press.
  for (int i = 0; i < PadCount && freed != 0; ++i) {
    if (Pads[i].Player != 0) continue;
    Pads[i].Player = freed;
    // Buttons are recorded even while waiting; forgetting them means one already down strikes
    // nothing until it is let go and pressed again.
    Pads[i].Buttons = Pads[i].Stick = 0;
    break;
  }
}

void PadPlayers::Button(int32_t pad, plat::PadButton button, bool down, uint64_t nowMs, std::string& keys) {
  Pad* p = Find(pad);
  if (p == nullptr || static_cast<int>(button) >= plat::PadButtonCount) return;
  // Both sources are merged before comparing, so a direction held by d-pad and stick together is
  // released only when the second lets go.
  const uint32_t before = p->Buttons | p->Stick;
  p->Buttons = down ? p->Buttons | Bit(button) : p->Buttons & ~Bit(button);
  Apply(*p, before, nowMs, keys);
}

void PadPlayers::Stick(int32_t pad, int axis, int value, uint64_t nowMs, std::string& keys) {
  Pad* p = Find(pad);
  if (p == nullptr || axis < 0 || axis > 1) return;
  const plat::PadButton less = axis == 0 ? plat::PadButton::Left : plat::PadButton::Up;
  const plat::PadButton more = axis == 0 ? plat::PadButton::Right : plat::PadButton::Down;
  const uint32_t before = p->Buttons | p->Stick;
  // Both sides are cleared first, so a jump from -20000 to 20000 swaps Left for Right in one
  // Apply; exactly 16384 holds neither.
  p->Stick &= ~(Bit(less) | Bit(more));
  if (value < -StickAt) p->Stick |= Bit(less);
  if (value > StickAt) p->Stick |= Bit(more);
  Apply(*p, before, nowMs, keys);
}

void PadPlayers::Apply(Pad& pad, uint32_t before, uint64_t nowMs, std::string& keys) {
  const uint32_t now = pad.Buttons | pad.Stick;
  // A waiting controller's masks are already updated by now, but it strikes no keys.
  if (pad.Player == 0 || now == before) return;
  for (int b = 0; b < plat::PadButtonCount; ++b) {
    const uint32_t bit = 1u << b;
    if ((now & bit) == (before & bit)) continue;
    const uint32_t id = HeldId(pad.Id, b);
    if (!(now & bit)) {
      Repeat.Release(id);
      continue;
    }
    uint8_t own = 0;
    const std::string_view stroke = StrokeOf(static_cast<plat::PadButton>(b), pad.Player, own);
    if (stroke.empty()) continue;
    keys.append(stroke);
    Repeat.Press(id, stroke, nowMs);
  }
}

}  // namespace terminal

