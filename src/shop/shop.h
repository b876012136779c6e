// Shop subsystem: the between-rounds shop and the features' starting values.
#pragma once

#include <cstdint>

#include "screen/textscreen.h"

// The shop screen's background. Starts as the picture built into the program
// and is replaced at start-up by a ZELKOVAR.BIN in the current directory.
extern ScreenImage ShopImage;
extern const uint8_t BuiltInShopImage[8002];

void RunShop();
void ShowShopStatus();
void BuySpeed(int buyer, uint8_t cost, int target, int8_t delta);
void BuyPieceSet(int buyer, uint8_t cost, int target, int8_t delta);
void BuyPreview(int buyer, uint8_t cost, int target, uint8_t value);
void BuyLower(int buyer, uint8_t cost, int target, uint8_t value);
void ResetFeatures();
