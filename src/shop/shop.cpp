// The between-rounds shop: both players buy features and handicaps with their
// own commands on one screen, and the features' starting values.
//
// Screen positions are 1-based (column, line); lines 24 and 25 of the shop
// picture are the status lines of player 1 and player 2.
#include <cstring>
#include <string>

#include "engine/match.h"
#include "input/commands.h"
#include "input/keyboard.h"
#include "platform/platform.h"
#include "screen/textscreen.h"
#include "shop/shop.h"
#include "sound/music.h"

namespace {

constexpr uint8_t EscClass = 7;
constexpr int HighlightForeground = 1;
constexpr int HighlightBackground = 15;

ScreenImage BuiltInImage() {
  ScreenImage image;
  std::memcpy(&image, BuiltInShopImage, sizeof image);
  return image;
}

// Copies the mark the picture shows at (column, 24) to the player's line.
void HighlightMark(int column, int line) {
  std::string mark(1, static_cast<char>(CharAt(column, 24)));
  WriteAt(column, line, mark, HighlightForeground, HighlightBackground);
}

// Player p's eight actions, in the order of the purchase table.
void TryPurchases(int p, Commands commands) {
  int opponent = 3 - p;
  if (Has(commands, Action::Down)) BuySpeed(p, 3, p, -1);
  if (Has(commands, Action::Up)) BuySpeed(p, 4, opponent, +1);
  if (Has(commands, Action::Rotate)) BuyPieceSet(p, 4, p, -1);
  if (Has(commands, Action::Lower)) BuyPieceSet(p, 5, opponent, +1);
  if (Has(commands, Action::Drop)) BuyPreview(p, 4, p, 1);
  if (Has(commands, Action::Shopping1)) BuyPreview(p, 5, opponent, 0);
  if (Has(commands, Action::Shopping2)) BuyLower(p, 2, p, 1);
  if (Has(commands, Action::Shopping3)) BuyLower(p, 3, opponent, 0);
}

// A pass's commands: a waiting key under the bindings of the sides the
// keyboard plays, and what each seated source gives. False when there are
// none at all and no key came.
bool TakeShopCommands(PassCommands& pass, bool& keyTaken) {
  keyTaken = plat::KeyPressed();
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
  return any;
}

// A game of computers alone leaves the shop when every computer is done.
bool ComputersDone(const PassCommands& pass, bool (&done)[3]) {
  if (!ComputersOnly()) return false;
  for (int p = 1; p <= 2; ++p) done[p] = done[p] || Has(pass.Of[p], Action::Leave);
  return done[1] && done[2];
}

}  // namespace

ScreenImage ShopImage = BuiltInImage();

void RunShop() {
  StopMusic();
  FlushKeys();
  RestoreScreen(ShopImage);
  ShowShopStatus();
  if (Settings.SoundOn) PlayJingle();
  bool done[3] = {};
  for (;;) {
    ServiceMusic();
    if (!MusicBusy() && Settings.SoundOn) PlayJingle();
    PassCommands pass;
    bool keyTaken;
    if (!TakeShopCommands(pass, keyTaken)) continue;
    if (GameAbandoned) break;
    for (int p = 1; p <= 2; ++p) {
      TryPurchases(p, pass.Of[p]);
      ServiceMusic();
    }
    // After the purchases, so an Esc binding buys and closes with one press.
    if (keyTaken && Match.CurrentKey.KeyClass == EscClass) break;
    if (ComputersDone(pass, done)) break;
  }
  StopMusic();
}

void ShowShopStatus() {
  RestoreScreen(ShopImage);
  for (int p = 1; p <= 2; ++p) {
    const PlayerRecord& player = Players[p];
    int line = 23 + p;
    WriteNumberAt(21, line, player.Bucks, 2, 0);
    HighlightMark(34 + player.Speed, line);
    HighlightMark(47 + player.PieceSet, line);
    if (player.LowerEnabled)
      WriteAt(59, line, "On", HighlightForeground, HighlightBackground);
    else
      WriteAt(62, line, "Off", HighlightForeground, HighlightBackground);
    if (player.Preview)
      WriteAt(73, line, "On", HighlightForeground, HighlightBackground);
    else
      WriteAt(76, line, "Off", HighlightForeground, HighlightBackground);
  }
}

void BuySpeed(int buyer, uint8_t cost, int target, int8_t delta) {
  if (Players[buyer].Bucks < cost) return;
  int speed = Players[target].Speed + delta;
  if (speed < -2 || speed > 2) return;
  Players[buyer].Bucks -= cost;
  Players[target].Speed = static_cast<int8_t>(speed);
  ShowShopStatus();
}

void BuyPieceSet(int buyer, uint8_t cost, int target, int8_t delta) {
  if (Players[buyer].Bucks < cost) return;
  int set = Players[target].PieceSet + delta;
  if (set < 0 || set > 2) return;
  Players[buyer].Bucks -= cost;
  Players[target].PieceSet = static_cast<uint8_t>(set);
  ShowShopStatus();
}

void BuyPreview(int buyer, uint8_t cost, int target, uint8_t value) {
  if (Players[buyer].Bucks < cost) return;
  if (Players[target].Preview == value) return;
  Players[buyer].Bucks -= cost;
  Players[target].Preview = value;
  ShowShopStatus();
}

void BuyLower(int buyer, uint8_t cost, int target, uint8_t value) {
  if (Players[buyer].Bucks < cost) return;
  if (Players[target].LowerEnabled == value) return;
  Players[buyer].Bucks -= cost;
  Players[target].LowerEnabled = value;
  ShowShopStatus();
}

void ResetFeatures() {
  for (int p = 1; p <= 2; ++p) {
    Players[p].Bucks = 0;
    Players[p].PieceSet = 1;
    Players[p].Preview = 0;
    Players[p].Speed = 0;
    Players[p].LowerEnabled = 0;
  }
}
