// Computer players in the soak: which seeds seat them, and the watch put
// between a seated computer and the game. The watch passes every command
// on unchanged and fails the run when a computer gives one its player
// could not: more than one action in a pass, a shop key in a round, Lower
// without the purchase, or a purchase the shop refuses (its Bucks did not
// go down by the next key test).
#include <bit>
#include <cstdio>

#include "bot/bot.h"
#include "soak/soak.h"

namespace soak {

namespace {

const SeatSource* Watched[3];  // the sources behind the watch
// A computer's Bucks when it gave a purchase the shop has yet to apply; -1: none.
int BucksBefore[3] = {-1, -1, -1};

constexpr Commands RoundActions = CommandOf(Action::Up) | CommandOf(Action::Down) | CommandOf(Action::Lower) |
                                  CommandOf(Action::Rotate) | CommandOf(Action::Drop);

void Refuse(int p, const char* what, Commands commands) {
  char detail[80];
  std::snprintf(detail, sizeof detail, "player %d, commands %#x", p, static_cast<unsigned>(commands));
  FailRun(what, detail);
}

void CheckRound(int p, Commands commands) {
  if (commands & ~RoundActions) Refuse(p, "a computer gave a shop key or Leave in a round", commands);
  if (Has(commands, Action::Lower) && !Players[p].LowerEnabled)
    Refuse(p, "a computer pressed Lower without having bought it", commands);
}

void CheckShop(int p, Commands commands) {
  if (commands == CommandOf(Action::Leave) || commands == NoCommands) return;
  if (commands & ~PlayerCommandMask) Refuse(p, "a computer bought and left in one pass", commands);
  BucksBefore[p] = Players[p].Bucks;
}

Commands WatchedTake(int p, PassKind kind) {
  const Commands commands = Watched[p]->Take(p, kind);
  if (std::popcount(static_cast<unsigned>(commands)) > 1)
    Refuse(p, "a computer gave several actions in one pass", commands);
  if (kind == PassKind::Round)
    CheckRound(p, commands);
  else
    CheckShop(p, commands);
  return commands;
}

unsigned WatchedTicks(int p, uint16_t now) { return Watched[p]->TicksToCommand(p, now); }

constexpr SeatSource Watch = {WatchedTake, WatchedTicks, true};

}  // namespace

void ChooseComputers(uint32_t seed, bool (&computer)[3], uint8_t (&level)[3]) {
  // Seeds 1, 5, ...: player 2; 2, 6, ...: player 1; 4, 8, ...: both.
  computer[1] = seed % 4 == 2 || seed % 4 == 0;
  computer[2] = seed % 4 == 1 || seed % 4 == 0;
  // Levels from all over the ladder (5 and its size share no factor).
  level[1] = static_cast<uint8_t>(seed / 4 * 5 % bot::LevelCount);
  level[2] = static_cast<uint8_t>((seed / 4 + 3) * 5 % bot::LevelCount);
}

void WatchSeats() {
  for (int p = 1; p <= 2; ++p) {
    if (BucksBefore[p] >= 0 && !GameAbandoned && Players[p].Bucks >= BucksBefore[p])
      Refuse(p, "the shop refused a computer's purchase", 0);
    BucksBefore[p] = -1;
    if (Seats[p] == nullptr || Seats[p] == &Watch) continue;
    if (!Seats[p]->Computer) FailRun("a seated source other than a computer");
    Watched[p] = Seats[p];
    Seats[p] = &Watch;
  }
}

}  // namespace soak
