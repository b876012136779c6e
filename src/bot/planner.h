// The planner's internals, shared by the files of src/bot: what it knows
// of one side (a Situation), the search of every place a piece can reach
// under the clock (reach.cpp), the evaluation of a side's half
// (evaluate.cpp) and the ranking of placements (planner.cpp).
//
// Time is counted in ticks from the moment of planning. Within one tick a
// command comes before gravity, as in the round loop's pass.
#pragma once

#include <cstdint>

#include "bot/bot.h"

namespace bot {

// What starts a level's own random source (levels.cpp).
uint32_t LevelSalt(Level level);

// What a side's player sees, and the clock it plays against.
struct Situation {
  const WellGrid* Grid;
  FallingPiece Piece;
  int16_t NextType;      // NoNextType: not seen (no preview, or not used)
  int Side;              // 1 or 2
  int16_t Lines;
  int16_t MinRows;
  int16_t DividerRow;
  bool Lower;            // the side has bought the Lower command
  uint16_t FirstCommand;  // ticks until the first command may come
  uint16_t CommandTicks;  // ticks between commands, at least 1
  uint16_t FirstFall;     // ticks until the next gravity step
  uint16_t FallTicks;     // ticks between gravity steps, at least 1
  uint8_t LockCount;      // gravity steps the piece has already rested
  uint8_t LockDelay;      // resting steps that lock it
  uint16_t Reaction;      // ticks from a new piece to its first command
  bool Tucks;             // also places reached by waiting for gravity (and Lower)
};

// Player p's situation from the game's records at tick now: the next piece
// only when seeNext, commands from now on at the given rate.
Situation SituationOf(int p, uint16_t now, bool seeNext, const LevelTuning& tuning);

// One way a piece can lock, and how good its outcome is.
struct Placement {
  FallingPiece Where;  // the locked piece: orientation, column, landing row
  int Cleared;         // rows its lock clears
  int32_t Score;
  uint16_t Ticks;      // when it locks at the earliest
  Step First;          // the first step toward it
};
constexpr int MaxPlacements = 400;

// Every placement of the situation's piece, best first; with lookahead 2
// and a next piece seen, the best few are judged with the next piece's
// best placement after them. Returns how many were written.
int RankPlacements(const Situation& situation, const Style& style, int lookahead, Placement* out);

// The way to a placement: Nodes[0] is where the piece was, Nodes[i] where
// Nodes[i].Into (and the gravity before the next command slot) puts it;
// the last node is the lock.
struct PathNode {
  Step Into;  // the step that puts the piece here
  const OrientationNode* Orientation;
  int16_t Column, Row;
  uint8_t LockCount;
};
constexpr int MaxPath = 256;
struct Path {
  PathNode Nodes[MaxPath];
  int Length;  // 0: none
};

// The path to where from the situation's piece, by a fresh search; its
// Length is 0 when the piece can no longer get there.
void PathToward(const Situation& situation, const FallingPiece& where, Path& path);

// ---- Reach: every place a piece can get to ---------------------------------------
// Found places are reported through this, once for each distinct lock.
struct Found {
  const OrientationNode* Orientation;
  int16_t Column;
  int16_t Row;   // the landing row
  uint16_t Ticks;
  Step First;
};
// Two searches keep their results apart: the piece in play, and the next
// piece judged after each of its placements.
enum class Searcher : uint8_t { Piece, Reply };
// Searches the situation's piece and writes its distinct locks to out (at
// most MaxPlacements); returns how many.
int ReachPlaces(const Situation& situation, Found* out, Searcher searcher = Searcher::Piece);
// The path to where found by the last search of the piece in play (the
// one RankPlacements makes, too).
void ReachedPath(const FallingPiece& where, Path& path);

// ---- Evaluation ---------------------------------------------------------------
// The grid a lock leaves: the piece stamped in, full rows removed by the
// clearing rule (with the Divider push), the side's Lines and DividerRow
// moved on as the game would.
struct Outcome {
  int Cleared;
  int Pushes;  // rows past Min Rows: the field moved toward the opponent
  int16_t Lines;
  int16_t DividerRow;
  int LandingSum;  // heights of the piece's lowest and highest cells, added
};
Outcome LockOnCopy(WellGrid& grid, const FallingPiece& piece, int side, int16_t lines, int minRows,
                   int16_t dividerRow);
// What the rows and the landing of one lock are worth.
int32_t LockValue(const Outcome& outcome, const Style& style);
// How good the side's half of grid is (higher is better).
int32_t BoardValue(const WellGrid& grid, int side, int dividerRow, const Style& style);

}  // namespace bot
