// The ladder of strengths: each level's name, what sets it apart, and its
// rating as measured by the ladder benchmark (bench/bot_ladder.cpp); and
// the command each planner step is.
#include <string_view>

#include "bot/planner.h"

namespace bot {

namespace {

struct LevelEntry {
  const char* Name;
  LevelTuning Tuning;
  // Starts the level's own random source: easy, normal, hard and expert
  // keep the values they had before the ladder grew, so their games
  // replay as before.
  uint8_t Salt;
  LevelRating Rating;
};

// Weakest first. Within one pace, slips set the level; where the pace
// changes (keys a second, reaction, the preview planned with), the faster
// hands come with more slips, so no step is a wall. The fastest pace, a
// command every tick, is 18.2 a second: within what a quick person types.
// Ratings: the benchmark's 400 games a pair, beginner anchored at 800.
constexpr LevelEntry Ladder[LevelCount] = {
    // name, {reaction, command, lookahead, mistake %, mistake ranks}, salt, {rating, deviation}
    {"beginner", {11, 5, 1, 24, 4}, 4, {800, 0}},
    {"easy", {10, 5, 1, 20, 4}, 0, {0, 0}},
    {"novice", {6, 3, 1, 23, 4}, 5, {0, 0}},
    {"rookie", {6, 3, 1, 21, 3}, 6, {0, 0}},
    {"learner", {6, 3, 1, 17, 3}, 7, {0, 0}},
    {"casual", {6, 3, 1, 13, 3}, 8, {0, 0}},
    {"amateur", {6, 3, 1, 10, 3}, 9, {0, 0}},
    {"normal", {6, 3, 1, 8, 3}, 1, {0, 0}},
    {"steady", {6, 3, 2, 8, 3}, 10, {0, 0}},
    {"capable", {4, 2, 2, 20, 4}, 11, {0, 0}},
    {"solid", {4, 2, 2, 19, 3}, 12, {0, 0}},
    {"skilled", {4, 2, 2, 15, 3}, 13, {0, 0}},
    {"adept", {4, 2, 2, 11, 3}, 14, {0, 0}},
    {"strong", {4, 2, 2, 8, 3}, 15, {0, 0}},
    {"hard", {4, 2, 2, 3, 2}, 2, {0, 0}},
    {"tough", {2, 1, 2, 26, 3}, 16, {0, 0}},
    {"sharp", {2, 1, 2, 22, 3}, 17, {0, 0}},
    {"veteran", {2, 1, 2, 18, 3}, 18, {0, 0}},
    {"fierce", {2, 1, 2, 14, 3}, 19, {0, 0}},
    {"elite", {2, 1, 2, 9, 3}, 20, {0, 0}},
    {"ace", {2, 1, 2, 5, 3}, 21, {0, 0}},
    {"expert", {2, 1, 2, 0, 1}, 3, {0, 0}},
    {"master", {1, 1, 2, 17, 3}, 22, {0, 0}},
    {"grandmaster", {1, 1, 2, 13, 3}, 23, {0, 0}},
};

// A new piece's first command comes after its reaction time alone, which
// therefore also keeps the pace after the last command on the piece before.
constexpr bool ReactionKeepsPace() {
  for (const LevelEntry& level : Ladder) {
    if (level.Tuning.ReactionTicks < level.Tuning.CommandTicks || level.Tuning.CommandTicks < 1) return false;
  }
  return true;
}
static_assert(ReactionKeepsPace());

constexpr bool OldLevelsKeepTheirSalt() {
  return Ladder[static_cast<int>(Level::Easy)].Salt == 0 && Ladder[static_cast<int>(Level::Normal)].Salt == 1 &&
         Ladder[static_cast<int>(Level::Hard)].Salt == 2 && Ladder[static_cast<int>(Level::Expert)].Salt == 3;
}
static_assert(OldLevelsKeepTheirSalt());

}  // namespace

const char* LevelName(Level level) { return Ladder[static_cast<int>(level)].Name; }

bool LevelNamed(std::string_view word, Level& level) {
  for (int l = 0; l < LevelCount; ++l) {
    if (word == Ladder[l].Name) {
      level = static_cast<Level>(l);
      return true;
    }
  }
  return false;
}

const LevelTuning& TuningOf(Level level) { return Ladder[static_cast<int>(level)].Tuning; }

LevelRating RatingOf(Level level) { return Ladder[static_cast<int>(level)].Rating; }

uint32_t LevelSalt(Level level) { return Ladder[static_cast<int>(level)].Salt; }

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
