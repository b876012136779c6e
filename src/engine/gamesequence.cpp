// The game sequence: one whole game of rounds, the round-end screen with its
// result box and taunt, the level rise between rounds and the game-over
// screen.
//
// Screen positions are 1-based (column, line); everything here draws over the
// last picture of the finished round.
#include <string_view>

#include "engine/match.h"
#include "input/keyboard.h"
#include "platform/platform.h"
#include "platform/publish.h"
#include "screen/textscreen.h"
#include "shop/shop.h"
#include "sound/music.h"

const char* const Taunts[6] = {"you suck.", "pond scum.",  "you bite.",
                               "give it up.", "p-u!", "go to peru!"};

namespace {

constexpr uint8_t ShadeCharacter = 178;
constexpr unsigned BarWaitMs = 75;
constexpr int MaxLimitDistance = 12;
constexpr uint8_t LevelUpSound = 4;
// How long a game of computers alone shows a result before it goes on.
constexpr uint16_t ComputersPauseTicks = 55;  // about three seconds

// A game of computers alone goes on by itself after a pause; a person's key
// in the pause stops it.
void PauseForComputers() {
  const uint16_t start = plat::TickCount();
  while (static_cast<uint16_t>(plat::TickCount() - start) < ComputersPauseTicks) {
    plat::IdleUntilTick(static_cast<uint16_t>(start + ComputersPauseTicks));
    if (plat::KeyPressed()) {
      FlushKeys();
      GameAbandoned = true;
      return;
    }
  }
}

}  // namespace

const Shoppers PlayerShoppers = {{nullptr, &Players[1], &Players[2]}};

void VisitShop() { RunShop(PlayerShoppers, TakeShopPass, ComputersOnly(), Settings.SoundOn != 0); }

void PlayMatch() {
  if (Settings.SoundOn && Settings.MusicOn) QueueGameTune();
  Match.Level = 0;
  Match.MinRows = 5;
  Match.LimitDistance = 4;
  Match.LockDelay = 2;
  GameAbandoned = false;
  ResetFeatures(PlayerShoppers);
  uint16_t round = 0;
  do {
    plat::PublishRoundStart(++round);
    PlayRound();
    if (GameAbandoned) break;
    if (Match.GameOver)
      EndGame();
    else
      EndRound();
  } while (!Match.GameOver && !GameAbandoned);
}

void EndRound() {
  ShowRoundResult(false, Match.Winner);
  Match.CurrentPlayer = Match.Winner;
  AddBucks(Match.Winner, 2);
  FlushKeys();  // keys typed during the round must not end the wait
  if (ComputersOnly()) {
    PauseForComputers();
    if (GameAbandoned) return;
  } else {
    WaitForChar(27);
  }
  RaiseLevel();
  Match.MinRows += 1;
  FlushKeys();
  VisitShop();
}

void EndGame() {
  // The bars close in over the Well from its top and bottom lines.
  for (int i = 1; i <= 6; ++i) {
    DrawHorizontalRun(3, 12 + i, 74, 4, 0, ShadeCharacter);
    DrawHorizontalRun(3, 23 - i, 74, 4, 0, ShadeCharacter);
    plat::Delay(BarWaitMs);
  }
  WriteAt(35, 17, "GAME  OVER", 15, 0);
  ShowRoundResult(true, Match.Winner);
  FlushKeys();
  if (ComputersOnly())
    PauseForComputers();
  else
    WaitForKey();
}

void ShowRoundResult(bool endOfGame, int winner) {
  // The result box on the winner's half, the taunt on the loser's.
  int left = winner == 1 ? 19 : 59;
  int centre = winner == 1 ? 55 : 15;
  DrawBox(left, 5, left + 15, 9, 2, 0);
  WriteAt(left + 1, 6, endOfGame ? " End of Game  " : " End of Round ", 15, 0);
  WriteAt(left + 1, 7, "              ", 15, 0);
  WriteAt(left + 1, 8, "   YOU WON!   ", 15, 0);

  std::string_view taunt = Taunts[plat::Random(6)];
  int length = static_cast<int>(taunt.size());
  int half = length / 2;
  int rest = length - half;
  DrawBox(centre - half - 1, 5, centre + rest, 7, 2, 0);
  WriteAt(centre - half, 6, taunt, 15, 0);
}

void RaiseLevel() {
  Match.Level += 1;
  if (Match.LimitDistance < MaxLimitDistance) Match.LimitDistance += 1;
  if (Settings.SoundOn) SoundEffect(LevelUpSound);
}
