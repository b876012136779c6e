// The four strengths: their names and what sets each apart, and the
// command each planner step is.
#include "bot/bot.h"

namespace bot {

namespace {

// Slower hands, later reactions, less foresight and more slips, level by
// level. The fastest pace, a command every tick, is 18.2 a second: within
// what a quick person types.
constexpr LevelTuning Tunings[LevelCount] = {
    // reaction, command, lookahead, mistake %, mistake ranks
    {10, 5, 1, 20, 4},  // easy
    {6, 3, 1, 8, 3},    // normal
    {4, 2, 2, 3, 2},    // hard
    {2, 1, 2, 0, 1},    // expert
};

// A new piece's first command comes after its reaction time alone, which
// therefore also keeps the pace after the last command on the piece before.
constexpr bool ReactionKeepsPace() {
  for (const LevelTuning& tuning : Tunings) {
    if (tuning.ReactionTicks < tuning.CommandTicks || tuning.CommandTicks < 1) return false;
  }
  return true;
}
static_assert(ReactionKeepsPace());

}  // namespace

const char* LevelName(Level level) {
  static const char* const Names[LevelCount] = {"easy", "normal", "hard", "expert"};
  return Names[static_cast<int>(level)];
}

const LevelTuning& TuningOf(Level level) { return Tunings[static_cast<int>(level)]; }

Commands StepCommand(Step step) {
  switch (step) {
    case Step::Up: return CommandOf(Action::Up);
    case Step::Down: return CommandOf(Action::Down);
    case Step::Rotate: return CommandOf(Action::Rotate);
    case Step::Lower: return CommandOf(Action::Lower);
    case Step::Drop: return CommandOf(Action::Drop);
    case Step::None:
    case Step::Wait: break;
  }
  return NoCommands;
}

}  // namespace bot
