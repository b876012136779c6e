// Who plays each side, pass by pass: the keyboard's key under the bindings
// of the sides it plays, and what each seated source gives.
#include "engine/match.h"
#include "input/keyboard.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t EscClass = 7;

}  // namespace

ShopPass TakeShopPass() {
  ShopPass shop;
  PassCommands& pass = shop.Commands;
  const bool keyTaken = plat::KeyPressed();
  if (keyTaken) {
    ReadKeyRecord(Match.CurrentKey, 0);
    if (ComputersOnly()) GameAbandoned = true;
    for (int p = 1; p <= 2; ++p) {
      if (Seats[p] == nullptr) pass.Of[p] = KeyCommands(Match.CurrentKey, p);
    }
  }
  bool any = keyTaken;
  for (int p = 1; p <= 2; ++p) {
    if (Seats[p] == nullptr) continue;
    pass.Of[p] = Seats[p]->Take(p, PassKind::Shop);
    any = any || pass.Of[p] != NoCommands;
  }
  shop.Came = any;
  shop.Abandoned = GameAbandoned;
  shop.Closing = keyTaken && Match.CurrentKey.KeyClass == EscClass;
  return shop;
}
