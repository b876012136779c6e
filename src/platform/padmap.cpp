// The gamepads' table. Player 2's pieces fall to the left, so the d-pad's
// sides change roles for player 2: toward the fall is always Lower.
#include "platform/padmap.h"

namespace plat {
namespace {

// The bindings' order (controls.h): Up, Down, Lower, Rotate, Drop, Shopping 1-3.
enum : int { Up, Down, Lower, Rotate, Drop, Shop1, Shop2, Shop3 };

}  // namespace

PadPress PadMapping(PadButton button, int player) {
  const bool second = player == 2;
  switch (button) {
    case PadButton::A: return {Rotate, 0};
    case PadButton::B: return {Drop, 0};
    case PadButton::X: return {Shop1, 0};
    case PadButton::Y: return {Shop2, 0};
    case PadButton::LeftShoulder:
    case PadButton::RightShoulder: return {Shop3, 0};
    case PadButton::Back: return {-1, ' '};
    case PadButton::Start: return {-1, 27};
    case PadButton::Up: return {Up, 0};
    case PadButton::Down: return {Down, 0};
    case PadButton::Left: return {second ? Lower : Rotate, 0};
    case PadButton::Right: return {second ? Rotate : Lower, 0};
  }
  return {-1, 0};
}

}  // namespace plat
