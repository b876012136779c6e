// The between-rounds shop: both players buy features and handicaps with their
// own commands on one screen, and the features' starting values.
//
// Screen positions are 1-based (column, line); lines 24 and 25 of the shop
// picture are the status lines of player 1 and player 2.
#include <cstring>
#include <string>

#include "input/commands.h"
#include "input/keyboard.h"
#include "screen/textscreen.h"
#include "shop/shop.h"
#include "sound/music.h"

namespace {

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
void TryPurchases(const Shoppers& s, int p, Commands commands) {
  int opponent = 3 - p;
  if (Has(commands, Action::Down)) BuySpeed(s, p, 3, p, -1);
  if (Has(commands, Action::Up)) BuySpeed(s, p, 4, opponent, +1);
  if (Has(commands, Action::Rotate)) BuyPieceSet(s, p, 4, p, -1);
  if (Has(commands, Action::Lower)) BuyPieceSet(s, p, 5, opponent, +1);
  if (Has(commands, Action::Drop)) BuyPreview(s, p, 4, p, 1);
  if (Has(commands, Action::Shopping1)) BuyPreview(s, p, 5, opponent, 0);
  if (Has(commands, Action::Shopping2)) BuyLower(s, p, 2, p, 1);
  if (Has(commands, Action::Shopping3)) BuyLower(s, p, 3, opponent, 0);
}

// A game of computers alone leaves the shop when every computer is done.
bool ComputersDone(bool computersOnly, const PassCommands& pass, bool (&done)[3]) {
  if (!computersOnly) return false;
  for (int p = 1; p <= 2; ++p) done[p] = done[p] || Has(pass.Of[p], Action::Leave);
  return done[1] && done[2];
}

}  // namespace

ScreenImage ShopImage = BuiltInImage();

void RunShop(const Shoppers& shoppers, ShopPass (*takePass)(), bool computersOnly, bool soundOn) {
  StopMusic();
  FlushKeys();
  RestoreScreen(ShopImage);
  ShowShopStatus(shoppers);
  if (soundOn) PlayJingle();
  bool done[3] = {};
  for (;;) {
    ServiceMusic();
    if (!MusicBusy() && soundOn) PlayJingle();
    const ShopPass pass = takePass();
    if (!pass.Came) continue;
    if (pass.Abandoned) break;
    for (int p = 1; p <= 2; ++p) {
      TryPurchases(shoppers, p, pass.Commands.Of[p]);
      ServiceMusic();
    }
    // After the purchases, so an Esc binding buys and closes with one press.
    if (pass.Closing) break;
    if (ComputersDone(computersOnly, pass.Commands, done)) break;
  }
  StopMusic();
}

void ShowShopStatus(const Shoppers& shoppers) {
  RestoreScreen(ShopImage);
  for (int p = 1; p <= 2; ++p) {
    const Features& player = *shoppers.Of[p];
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

void BuySpeed(const Shoppers& shoppers, int buyer, uint8_t cost, int target, int8_t delta) {
  Features& paying = *shoppers.Of[buyer];
  Features& given = *shoppers.Of[target];
  if (paying.Bucks < cost) return;
  int speed = given.Speed + delta;
  if (speed < -2 || speed > 2) return;
  paying.Bucks -= cost;
  given.Speed = static_cast<int8_t>(speed);
  ShowShopStatus(shoppers);
}

void BuyPieceSet(const Shoppers& shoppers, int buyer, uint8_t cost, int target, int8_t delta) {
  Features& paying = *shoppers.Of[buyer];
  Features& given = *shoppers.Of[target];
  if (paying.Bucks < cost) return;
  int set = given.PieceSet + delta;
  if (set < 0 || set > 2) return;
  paying.Bucks -= cost;
  given.PieceSet = static_cast<uint8_t>(set);
  ShowShopStatus(shoppers);
}

void BuyPreview(const Shoppers& shoppers, int buyer, uint8_t cost, int target, uint8_t value) {
  Features& paying = *shoppers.Of[buyer];
  Features& given = *shoppers.Of[target];
  if (paying.Bucks < cost) return;
  if (given.Preview == value) return;
  paying.Bucks -= cost;
  given.Preview = value;
  ShowShopStatus(shoppers);
}

void BuyLower(const Shoppers& shoppers, int buyer, uint8_t cost, int target, uint8_t value) {
  Features& paying = *shoppers.Of[buyer];
  Features& given = *shoppers.Of[target];
  if (paying.Bucks < cost) return;
  if (given.LowerEnabled == value) return;
  paying.Bucks -= cost;
  given.LowerEnabled = value;
  ShowShopStatus(shoppers);
}

void ResetFeatures(const Shoppers& shoppers) {
  for (int p = 1; p <= 2; ++p) {
    Features& features = *shoppers.Of[p];
    features.Bucks = 0;
    features.PieceSet = 1;
    features.Preview = 0;
    features.Speed = 0;
    features.LowerEnabled = 0;
  }
}
