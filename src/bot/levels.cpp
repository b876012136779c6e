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
    {"beginner", {11, 5, 1, 24, 5}, 4, {800, 0}},
    {"easy", {10, 5, 1, 20, 4}, 0, {953, 19}},
    {"novice", {6, 3, 1, 23, 4}, 5, {1031, 26}},
    {"rookie", {6, 3, 1, 21, 3}, 6, {1227, 33}},
    {"learner", {6, 3, 1, 17, 3}, 7, {1342, 38}},
    {"casual", {6, 3, 1, 13, 3}, 8, {1421, 42}},
    {"amateur", {6, 3, 1, 10, 3}, 9, {1599, 46}},
    {"normal", {6, 3, 1, 8, 3}, 1, {1684, 50}},
    {"steady", {6, 3, 2, 8, 3}, 10, {1782, 53}},
    {"capable", {4, 2, 2, 20, 4}, 11, {1970, 56}},
    {"solid", {4, 2, 2, 19, 3}, 12, {2148, 60}},
    {"skilled", {4, 2, 2, 15, 3}, 13, {2218, 62}},
    {"adept", {4, 2, 2, 11, 3}, 14, {2397, 65}},
    {"strong", {4, 2, 2, 7, 3}, 15, {2481, 68}},
    {"hard", {4, 2, 2, 3, 2}, 2, {2667, 71}},
    {"tough", {2, 1, 2, 26, 3}, 16, {2869, 74}},
    {"sharp", {2, 1, 2, 22, 3}, 17, {3023, 76}},
    {"veteran", {2, 1, 2, 17, 3}, 18, {3114, 78}},
    {"fierce", {2, 1, 2, 14, 3}, 19, {3259, 80}},
    {"elite", {2, 1, 2, 9, 3}, 20, {3362, 82}},
    {"ace", {2, 1, 2, 5, 3}, 21, {3533, 85}},
    {"expert", {2, 1, 2, 0, 1}, 3, {3686, 87}},
    {"master", {1, 1, 2, 16, 3}, 22, {3838, 89}},
    {"grandmaster", {1, 1, 2, 13, 3}, 23, {3959, 91}},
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
