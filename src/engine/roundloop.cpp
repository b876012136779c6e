// The round loop: set-up, the first pieces, then passes of music, commands
// and gravity until the round-over test decides the round or the game.
//
// Time is the 16-bit tick counter (18.2 Hz), which wraps; elapsed time is
// taken modulo 65536.
#include "engine/roundloop.h"

#include <cstdint>

#include "engine/match.h"
#include "platform/platform.h"
#include "sound/music.h"

namespace {

// Each action is applied on its own, so a key bound to several actions
// performs all of them, in this order.
void ApplyCommands(int p, Commands commands) {
  PlayerRecord& player = Players[p];
  if (Has(commands, Action::Up)) MovePiece(p, -1, 0);
  if (Has(commands, Action::Down)) MovePiece(p, +1, 0);
  if (Has(commands, Action::Rotate)) RotatePiece(p);
  if (Has(commands, Action::Drop)) DropPiece(p);
  if (Has(commands, Action::Lower) && player.LowerEnabled) {
    MovePiece(p, 0, player.Direction);
    MovePiece(p, 0, player.Direction);
  }
}

// Applies the pass's commands to player 1, then player 2; false when the
// pass stood paused (it does nothing more; the game may have been left).
bool HandleRoundCommands() {
  const PassCommands pass = TakePass(PassKind::Round);
  if (pass.Paused) return false;
  for (int p = 1; p <= 2; ++p) {
    Match.CurrentPlayer = static_cast<int16_t>(p);
    ApplyCommands(p, pass.Of[p]);
  }
  return true;
}

// One gravity check for player p on the tick counter, with the lock delay.
void ApplyGravity(int p) {
  PlayerRecord& player = Players[p];
  Match.CurrentPlayer = static_cast<int16_t>(p);
  const uint16_t elapsed = static_cast<uint16_t>(plat::TickCount() - player.LastFall);
  if (static_cast<int32_t>(elapsed) <= static_cast<int32_t>(player.FallInterval)) return;
  if (MovePiece(p, 0, player.Direction)) {
    player.LockCount = 0;
  } else {
    ++player.LockCount;
    if (player.LockCount == Match.LockDelay) DropPiece(p);
  }
  // Time spent in the step, row clearing included, does not count.
  player.LastFall = plat::TickCount();
}

}  // namespace

// Lets the machine sleep through the ticks in which a pass would change
// nothing without a key: until the next gravity step of either player, the
// next command a seated source could give, or the next change of the music.
void PromiseIdleTicks() {
  const uint16_t now = plat::TickCount();
  unsigned ticks = plat::SpeakerAudible() ? MusicTicksToWake(now) : NoMusicChange;
  for (int p = 1; p <= 2; ++p) {
    const unsigned command = SeatAt(p).TicksToCommand(p, now);
    if (command < ticks) ticks = command;
    const PlayerRecord& player = Players[p];
    const int32_t elapsed = static_cast<uint16_t>(now - player.LastFall);
    const int32_t due = static_cast<int32_t>(player.FallInterval) + 1;
    const unsigned left = elapsed >= due ? 0 : static_cast<unsigned>(due - elapsed);
    if (left < ticks) ticks = left;
  }
  if (ticks > 0) plat::IdleUntilTick(static_cast<uint16_t>(now + (ticks < 0x8000 ? ticks : 0x7FFF)));
}

void RoundPass() {
  ServiceMusic();
  if (!HandleRoundCommands()) return;
  for (int p = 1; p <= 2; ++p) ApplyGravity(p);
  if (!MusicBusy() && Settings.SoundOn && Settings.MusicOn) QueueGameTune();
}

void PlayRound() {
  SetUpRound();
  // A round's first pieces never end the game.
  for (int p = 1; p <= 2; ++p) {
    Match.CurrentPlayer = static_cast<int16_t>(p);
    SpawnPiece(p);
    Players[p].ToppedOut = 0;
  }
  PiecesInPlay = true;
  for (;;) {
    RoundPass();
    if (RoundOver()) break;
    PromiseIdleTicks();
  }
  PiecesInPlay = false;
  // What follows the round (its result, a flush of keys) must not sleep on
  // the last promise.
  plat::IdleUntilTick(plat::TickCount());
  StopMusic();
}

bool RoundOver() {
  Match.GameOver = 0;
  if (GameAbandoned) return true;
  for (int p = 1; p <= 2; ++p) {
    Match.CurrentPlayer = static_cast<int16_t>(p);
    if (Players[p].ToppedOut) {
      Match.GameOver = 1;
      Match.Winner = static_cast<uint8_t>(3 - p);
      return true;
    }
  }
  if (Players[1].LimitRow >= Match.DividerRow) {
    Match.Winner = 2;
    return true;
  }
  if (Players[2].LimitRow <= Match.DividerRow) {
    Match.Winner = 1;
    return true;
  }
  return false;
}
