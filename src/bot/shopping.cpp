// The computer's buying policy: what it wants from the shop, most wanted
// first. The preview only for a level that plans with it; then what hurts
// the opponent or helps itself at the speeds of later rounds. It buys
// only what it can pay and what changes something, so the shop never
// refuses it.
#include "bot/shopping.h"

namespace bot {

namespace {

using Wish = bool (*)(const PlayerRecord& self, const PlayerRecord& other, const LevelTuning& tuning);

struct Purchase {
  Action Key;    // the action that buys it in the shop
  uint8_t Cost;  // the price the shop's screen shows
  Wish Wanted;
};

constexpr Purchase Policy[] = {
    {Action::Drop, 4, [](const PlayerRecord& self, const PlayerRecord&, const LevelTuning& tuning) {
       return tuning.Lookahead > 1 && !self.Preview;
     }},
    {Action::Shopping1, 5, [](const PlayerRecord&, const PlayerRecord& other, const LevelTuning&) {
       return other.Preview != 0;
     }},
    {Action::Up, 4, [](const PlayerRecord&, const PlayerRecord& other, const LevelTuning&) {
       return other.Speed < 2;
     }},
    {Action::Down, 3, [](const PlayerRecord& self, const PlayerRecord&, const LevelTuning&) {
       return self.Speed > -2;
     }},
    {Action::Shopping2, 2, [](const PlayerRecord& self, const PlayerRecord&, const LevelTuning&) {
       return !self.LowerEnabled;
     }},
    {Action::Shopping3, 3, [](const PlayerRecord&, const PlayerRecord& other, const LevelTuning&) {
       return other.LowerEnabled != 0;
     }},
};

}  // namespace

bool ChoosePurchase(int p, const LevelTuning& tuning, Action& purchase) {
  const PlayerRecord& self = Players[p];
  const PlayerRecord& other = Players[3 - p];
  for (const Purchase& item : Policy) {
    if (self.Bucks >= item.Cost && item.Wanted(self, other, tuning)) {
      purchase = item.Key;
      return true;
    }
  }
  return false;
}

}  // namespace bot
