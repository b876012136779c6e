// Shop subsystem: the between-rounds shop and the features' starting values.
// The shop is given what it works on (both players' features, where a
// pass's commands come from, the settings it plays by) and reaches for
// nothing of the match; the engine calls it and it never calls back.
#pragma once

#include <cstdint>

#include "input/commands.h"
#include "screen/textscreen.h"

// What the shop sells and what pays for it: the part of a player's record
// (PlayerRecord, engine/match.h) that the shop works on.
struct Features {
  uint8_t PieceSet;      // 0..2
  uint8_t Preview;       // flag
  int8_t Speed;          // -2..+2
  uint8_t LowerEnabled;  // flag
  uint8_t Bucks;
};

// Both players as the shop sees them: Of[1] and Of[2] (index 0 unused).
struct Shoppers {
  Features* Of[3];
};

// One pass of the shop as the game hands it over.
struct ShopPass {
  PassCommands Commands;
  bool Came = false;       // a key came or a seated source gave a command
  bool Abandoned = false;  // a person's key stopped a game of computers alone
  bool Closing = false;    // the key was Esc: the shop closes after the purchases
};

// The shop screen's background. Starts as the picture built into the program
// and is replaced at start-up by a ZELKOVAR.BIN in the current directory.
extern ScreenImage ShopImage;
extern const uint8_t BuiltInShopImage[8002];

// Runs the shop until a pass closes it. computersOnly: computers play both
// sides, and the shop closes once each has said it is done (Leave).
void RunShop(const Shoppers& shoppers, ShopPass (*takePass)(), bool computersOnly, bool soundOn);
void ShowShopStatus(const Shoppers& shoppers);
// What action buys for buyer under the purchase table, when buyer can pay
// and it changes something; then the status lines show it.
void Buy(const Shoppers& shoppers, int buyer, Action action);
void ResetFeatures(const Shoppers& shoppers);
