// The computer's buying policy in the shop, for the seat (seat.cpp).
#pragma once

#include "bot/bot.h"

namespace bot {

// The purchase player p would make next with its Bucks, if any: one it can
// afford and that changes something.
bool ChoosePurchase(int p, const LevelTuning& tuning, Action& purchase);

}  // namespace bot
