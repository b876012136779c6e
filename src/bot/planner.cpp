// The planner: ranks every placement a side's falling piece can reach
// (reach.cpp) by the grid each leaves (evaluate.cpp), judges the best few
// again with the next piece's best reply when the side sees that piece,
// and finds the next step toward a chosen placement.
#include <algorithm>
#include <cstring>

#include "bot/planner.h"
#include "platform/platform.h"

namespace bot {

namespace {

constexpr int Beam = 8;                   // placements judged with the next piece
constexpr int TickWeight = 2;             // an earlier lock wins a tie
constexpr int32_t Lost = INT32_MIN / 4;   // the next piece could not enter

Found FirstFound[MaxPlacements];
Found NextFound[MaxPlacements];

FallingPiece PieceAt(int16_t type, const Found& found) {
  FallingPiece piece;
  piece.PieceType = type;
  piece.Orientation = const_cast<OrientationNode*>(found.Orientation);
  piece.Column = found.Column;
  piece.Row = found.Row;
  return piece;
}

// The best the next piece can make of grid, the first lock's outcome.
int32_t BestReply(const Situation& first, const WellGrid& grid, const Outcome& outcome, const Style& style) {
  Situation next = first;
  next.Grid = &grid;
  next.Piece = EntryPlace(first.Side, first.NextType);
  next.NextType = NoNextType;
  next.Lines = outcome.Lines;
  next.DividerRow = outcome.DividerRow;
  next.FirstCommand = first.Reaction;
  next.FirstFall = first.FallTicks;  // a new piece's clock starts at its entry
  next.LockCount = 0;
  next.Tucks = false;  // the next piece is judged by its drops alone: much quicker
  if (!PieceFits(grid, next.Piece.Orientation->Mask, next.Piece.Column, next.Piece.Row)) return Lost;
  const int count = ReachPlaces(next, NextFound, Searcher::Reply);
  int32_t best = Lost;
  for (int i = 0; i < count; ++i) {
    WellGrid after;
    std::memcpy(after, grid, sizeof after);
    const Outcome lock = LockOnCopy(after, PieceAt(next.Piece.PieceType, NextFound[i]), next.Side, next.Lines,
                                    next.MinRows, next.DividerRow);
    const int32_t value = LockValue(lock, style) + BoardValue(after, next.Side, lock.DividerRow, style) -
                          TickWeight * NextFound[i].Ticks;
    best = std::max(best, value);
  }
  return best;
}

bool Better(const Placement& a, const Placement& b) { return a.Score > b.Score; }

}  // namespace

Situation SituationOf(int p, uint16_t now, bool seeNext, const LevelTuning& tuning) {
  const PlayerRecord& player = Players[p];
  Situation s{};
  s.Grid = &Well;
  s.Piece = player;
  s.NextType = seeNext ? player.NextType : NoNextType;
  s.Side = p;
  s.Lines = player.Lines;
  s.MinRows = Match.MinRows;
  s.DividerRow = Match.DividerRow;
  s.Lower = player.LowerEnabled != 0;
  s.FirstCommand = 0;
  s.CommandTicks = tuning.CommandTicks;
  // Gravity steps once more than FallInterval ticks have passed.
  const int fallTicks = std::max(1, player.FallInterval + 1);
  const int elapsed = static_cast<uint16_t>(now - player.LastFall);
  s.FirstFall = static_cast<uint16_t>(elapsed >= fallTicks ? 0 : fallTicks - elapsed);
  s.FallTicks = static_cast<uint16_t>(fallTicks);
  s.LockCount = player.LockCount;
  s.LockDelay = Match.LockDelay;
  s.Reaction = tuning.ReactionTicks;
  s.Tucks = true;
  return s;
}

int RankPlacements(const Situation& situation, const Style& style, int lookahead, Placement* out) {
  const int count = ReachPlaces(situation, FirstFound);
  const int16_t type = situation.Piece.PieceType;
  for (int i = 0; i < count; ++i) {
    WellGrid after;
    std::memcpy(after, *situation.Grid, sizeof after);
    const FallingPiece piece = PieceAt(type, FirstFound[i]);
    const Outcome lock = LockOnCopy(after, piece, situation.Side, situation.Lines, situation.MinRows,
                                    situation.DividerRow);
    out[i] = {piece, lock.Cleared,
              LockValue(lock, style) + BoardValue(after, situation.Side, lock.DividerRow, style) -
                  TickWeight * FirstFound[i].Ticks,
              FirstFound[i].Ticks, FirstFound[i].First};
  }
  std::stable_sort(out, out + count, Better);
  if (lookahead < 2 || situation.NextType == NoNextType) return count;

  const int beam = std::min(count, Beam);
  for (int i = 0; i < beam; ++i) {
    WellGrid after;
    std::memcpy(after, *situation.Grid, sizeof after);
    const Outcome lock = LockOnCopy(after, out[i].Where, situation.Side, situation.Lines, situation.MinRows,
                                    situation.DividerRow);
    out[i].Score = LockValue(lock, style) - TickWeight * out[i].Ticks + BestReply(situation, after, lock, style);
  }
  std::stable_sort(out, out + beam, Better);
  return count;
}

void PathToward(const Situation& situation, const FallingPiece& where, Path& path) {
  ReachPlaces(situation, FirstFound);
  ReachedPath(where, path);
}

Decision Decide(int p, const Style& style, Level level) {
  const LevelTuning& tuning = TuningOf(level);
  const bool seeNext = Players[p].Preview && tuning.Lookahead > 1;
  const Situation situation = SituationOf(p, plat::TickCount(), seeNext, tuning);
  static Placement ranked[MaxPlacements];
  const int count = RankPlacements(situation, style, tuning.Lookahead, ranked);
  if (count == 0) return {};
  return {ranked[0].First, ranked[0].Cleared, ranked[0].Where, count};
}

}  // namespace bot
