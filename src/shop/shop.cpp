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

// What the shop sells: Speed (-2..2) and PieceSet (0..2) move a step at a
// time; Preview and the Lower key are switched on or off.
enum Ware : uint8_t { Speed, PieceSet, Preview, LowerKey };
constexpr int Lowest[] = {-2, 0, 0, 0};
constexpr int Highest[] = {2, 2, 1, 1};
bool Stepped(Ware ware) { return ware == Speed || ware == PieceSet; }

int ValueOf(const Features& features, Ware ware) {
  switch (ware) {
    case Speed: return features.Speed;
    case PieceSet: return features.PieceSet;
    case Preview: return features.Preview;
    case LowerKey: return features.LowerEnabled;
  }
  return 0;
}

void SetValue(Features& features, Ware ware, int value) {
  switch (ware) {
    case Speed: features.Speed = static_cast<int8_t>(value); break;
    case PieceSet: features.PieceSet = static_cast<uint8_t>(value); break;
    case Preview: features.Preview = static_cast<uint8_t>(value); break;
    case LowerKey: features.LowerEnabled = static_cast<uint8_t>(value); break;
  }
}

// The purchase table, in the order a pass tries a player's actions: the
// price, whose feature changes, and the step or the new setting.
struct Purchase {
  Action Key;
  uint8_t Cost;
  bool ForOpponent;
  Ware What;
  int8_t Change;
};
constexpr Purchase Purchases[PlayerActions] = {
    {Action::Down, 3, false, Speed, -1},     {Action::Up, 4, true, Speed, +1},
    {Action::Rotate, 4, false, PieceSet, -1}, {Action::Lower, 5, true, PieceSet, +1},
    {Action::Drop, 4, false, Preview, 1},    {Action::Shopping1, 5, true, Preview, 0},
    {Action::Shopping2, 2, false, LowerKey, 1}, {Action::Shopping3, 3, true, LowerKey, 0},
};

// A purchase is made only when the buyer can pay and it changes something.
void Make(const Shoppers& shoppers, int buyer, const Purchase& purchase) {
  Features& paying = *shoppers.Of[buyer];
  Features& given = *shoppers.Of[purchase.ForOpponent ? 3 - buyer : buyer];
  if (paying.Bucks < purchase.Cost) return;
  const int now = ValueOf(given, purchase.What);
  const int next = Stepped(purchase.What) ? now + purchase.Change : purchase.Change;
  if (next == now || next < Lowest[purchase.What] || next > Highest[purchase.What]) return;
  paying.Bucks -= purchase.Cost;
  SetValue(given, purchase.What, next);
  ShowShopStatus(shoppers);
}

void TryPurchases(const Shoppers& shoppers, int p, Commands commands) {
  for (const Purchase& purchase : Purchases) {
    if (Has(commands, purchase.Key)) Make(shoppers, p, purchase);
  }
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

void Buy(const Shoppers& shoppers, int buyer, Action action) {
  for (const Purchase& purchase : Purchases) {
    if (purchase.Key == action) Make(shoppers, buyer, purchase);
  }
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
