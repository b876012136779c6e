// Who plays each side, pass by pass. The keyboard is a seat like the
// computer and the remote player: each pass reads at most one waiting key,
// which the keyboard's seat turns into the commands of every side it plays
// under that side's bindings. Every side's seat is then asked the same way,
// player 1's first, for the round and for the shop alike.
#include "engine/match.h"
#include "input/keyboard.h"
#include "platform/platform.h"

namespace {

bool PassKeyTaken = false;  // this pass read a key into Match.CurrentKey

Commands KeyboardCommands(int p, PassKind) {
  return PassKeyTaken ? KeyCommands(Match.CurrentKey, p) : NoCommands;
}

// The keyboard gives commands only when a key comes.
unsigned KeyboardTicksToCommand(int, uint16_t) { return NoSeatCommand; }

const SeatSource KeyboardSeat = {KeyboardCommands, KeyboardTicksToCommand, false};

}  // namespace

const SeatSource& SeatAt(int p) { return Seats[p] != nullptr ? *Seats[p] : KeyboardSeat; }

PassCommands TakePass(PassKind kind) {
  PassCommands pass;
  PassKeyTaken = plat::KeyPressed();
  pass.KeyTaken = PassKeyTaken;
  if (PassKeyTaken) {
    ReadKeyRecord(Match.CurrentKey, KeyRead::Classified);
    KeyRecord pauseKey;
    if (ComputersOnly()) {
      GameAbandoned = true;
    } else if (kind == PassKind::Round && PauseAllowed && FindPauseKey(pauseKey) &&
               KeysEqual(Match.CurrentKey, pauseKey)) {
      PauseRound(pauseKey);
      pass.Paused = true;
      return pass;
    }
  }
  for (int p = 1; p <= 2; ++p) pass.Of[p] = SeatAt(p).Take(p, kind);
  return pass;
}

ShopPass TakeShopPass() {
  ShopPass shop;
  shop.Commands = TakePass(PassKind::Shop);
  shop.Came = shop.Commands.KeyTaken || shop.Commands.Of[1] != NoCommands || shop.Commands.Of[2] != NoCommands;
  shop.Abandoned = GameAbandoned;
  shop.Closing = shop.Commands.KeyTaken && Match.CurrentKey.KeyClass == keyclass::Esc;
  return shop;
}
