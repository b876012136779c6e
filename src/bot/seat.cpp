// The computer player's seat: for now it only leaves the shop when asked.
#include "bot/bot.h"

namespace bot {

namespace {

Commands Take(int, PassKind kind) { return kind == PassKind::Shop ? CommandOf(Action::Leave) : NoCommands; }

unsigned TicksToCommand(int, uint16_t) { return NoSeatCommand; }

constexpr SeatSource ComputerSource = {Take, TicksToCommand, true};

}  // namespace

const char* LevelName(Level level) {
  static const char* const Names[LevelCount] = {"easy", "normal", "hard", "expert"};
  return Names[static_cast<int>(level)];
}

void SeatComputer(int p, Level) { Seats[p] = &ComputerSource; }

}  // namespace bot
