// The computer player: a seat source that plays one side through that
// side's commands, at a person's pace, seeing only what a player sees, and
// the one planner behind it, which the test bots (tests/bot, tests/soak)
// and the benchmarks use as well. The planner runs the engine's rules
// (PieceFits, StampPiece, RowIsFull, RemoveFullRow) on copies of the Well.
//
// Well coordinates as in the engine: Well[row][column], rows 1..37,
// columns 1..10. A side's "height" is counted from the Divider toward its
// home row, so it means the same for both players.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/match.h"

namespace bot {

// The ladder of strengths, weakest first; levels differ in reaction time,
// command rate, lookahead and slips, never in what they see. Each beats
// the one below in about 60-80 % of games. Easy, Normal, Hard and Expert
// are the four levels the game first had, unchanged; Normal is the default.
enum class Level : uint8_t {
  Beginner, Easy, Novice, Rookie, Learner, Casual, Amateur, Normal,
  Steady, Capable, Solid, Skilled, Adept, Strong, Hard, Tough,
  Sharp, Veteran, Fierce, Elite, Ace, Expert, Master, Grandmaster,
};
constexpr int LevelCount = 24;
// The level's name, one lower-case word ("beginner" ... "grandmaster").
const char* LevelName(Level level);
// The level a name means; false for none.
bool LevelNamed(std::string_view word, Level& level);

// A level's strength on the players' rating scale (Glicko-2 points), as
// its games against its neighbours measured it, and that measure's
// standard deviation.
struct LevelRating {
  int16_t Rating;
  int16_t Deviation;
};
LevelRating RatingOf(Level level);

// What sets one level apart. Times are in ticks of the 18.2 Hz counter.
struct LevelTuning {
  uint8_t ReactionTicks;   // from a new piece to the first command
  uint8_t CommandTicks;    // at least this long between two commands
  uint8_t Lookahead;       // pieces planned together: 2 uses the bought preview
  uint8_t MistakePercent;  // chance of taking a lower-ranked placement
  uint8_t MistakeRanks;    // how far down such a mistake may reach
};
const LevelTuning& TuningOf(Level level);

// Seats the computer at side p with the given strength: Seats[p] then
// points to its source. Its memory and its own random source start afresh,
// so a game from the same seed plays out the same.
void SeatComputer(int p, Level level);
// Where the computer at side p means to lock its falling piece; false when
// it has not planned one yet (it is still reacting, or no computer sits there).
bool ComputerTarget(int p, FallingPiece& target);

// ---- The planner ---------------------------------------------------------------
// How a player values the rows a lock clears, in the evaluation's units
// (a hole costs about 790): a lock clearing one row is worth Single, one
// clearing n >= 2 rows Multi x n (more than Single pays for the Bucks).
// KeepColumn (1..10, 0: none) is a column left open for clears of several rows.
struct Style {
  int Single = 340;
  int Multi = 400;
  int KeepColumn = 0;
};

enum class Step : uint8_t { None, Up, Down, Rotate, Lower, Drop, Wait };
// The command a step is; NoCommands for None and Wait.
Commands StepCommand(Step step);

struct Decision {
  Step Next = Step::None;  // Wait: the place needs gravity first; None: no place
  int Cleared = 0;         // rows the chosen lock clears
  FallingPiece Target{};   // where the piece locks
  int Considered = 0;      // placements the planner judged
};

// Player p's best placement now, as a computer of the given level plans it
// without mistakes (its pace and lookahead; the next piece only when the
// preview is bought), and the first step toward it, taken at once.
Decision Decide(int p, const Style& style, Level level);

}  // namespace bot
