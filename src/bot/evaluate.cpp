// The planner's judgement of a lock: the grid it leaves (stamped and
// cleared by the engine's own rules) and how good a side's half of that
// grid is. Features after Dellacherie and El-Tetris: landing height, row
// and column transitions, holes, wells; plus whether a new piece could
// still enter, as the opponent's pushes bring the stack nearer home.
// Scores are integers (hundredths of the classic weights), so every build
// plans alike.
//
// A side's half runs from its home row (1 or 37) to the Divider; height h
// is the row h steps from the Divider toward home, so h = 1 is the row
// next to the Divider. Bit c - 1 of a row mask is column c.
#include <bit>

#include "bot/planner.h"

namespace bot {

namespace {

constexpr int LandingWeight = 225;  // a unit of the two heights' sum: half of 4.50
constexpr int RowTransitionWeight = 322;
constexpr int ColumnTransitionWeight = 935;
constexpr int HoleWeight = 1500;  // more than the classic 7.90: the half is shallow
constexpr int WellWeight = 339;
constexpr int KeptCellWeight = 500;  // a cell in the column kept open
// A row past Min Rows pushes the field toward the opponent, the weapon
// that wins rounds: worth a little more than the row alone.
constexpr int PushWeight = 100;
// A stack that comes this near home may stop a new piece from entering,
// which loses the game: each piece type that could not enter costs this.
constexpr int EntryRoom = 4;
constexpr int BlockedEntryWeight = 20000;

constexpr uint16_t FullRow = (1u << WellColumns) - 1;

int HomeOf(int side) { return side == 1 ? 1 : WellRows; }

}  // namespace

Outcome LockOnCopy(WellGrid& grid, const FallingPiece& piece, int side, int16_t lines, int minRows,
                   int16_t dividerRow) {
  const int d = 3 - 2 * side;
  const int home = HomeOf(side);
  Outcome outcome{0, 0, lines, dividerRow, 0};
  int low = WellRows, high = 0;
  const uint8_t* mask = piece.Orientation->Mask;
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      if (mask[4 * i + j] == 0) continue;
      const int height = (dividerRow - (piece.Row + j)) * d;
      if (height < low) low = height;
      if (height > high) high = height;
    }
  }
  outcome.LandingSum = low + high;
  StampPiece(grid, piece);
  // The clearing rule, scanned from home as the game does.
  for (int r = home; r != outcome.DividerRow; r += d) {
    if (!RowIsFull(grid, r)) continue;
    ++outcome.Cleared;
    RemoveFullRow(grid, r, home, d, outcome.Lines, minRows, outcome.DividerRow);
  }
  outcome.Pushes = (outcome.DividerRow - dividerRow) * d;
  return outcome;
}

int32_t LockValue(const Outcome& outcome, const Style& style) {
  const int rows = outcome.Cleared == 0 ? 0 : outcome.Cleared == 1 ? style.Single : style.Multi * outcome.Cleared;
  return rows + PushWeight * outcome.Pushes - LandingWeight * outcome.LandingSum;
}

int32_t BoardValue(const WellGrid& grid, int side, int dividerRow, const Style& style) {
  const int d = 3 - 2 * side;
  const int depth = (dividerRow - HomeOf(side)) * d;
  // rows[0] is the Divider, rows[top + 1] the empty row over the stack.
  uint16_t rows[WellRows + 2];
  rows[0] = FullRow;
  int top = 0;
  for (int h = 1; h <= depth; ++h) {
    const uint8_t* cells = grid[dividerRow - h * d];
    uint16_t mask = 0;
    for (int c = 1; c <= WellColumns; ++c) mask |= static_cast<uint16_t>((cells[c] != EmptyCode) << (c - 1));
    rows[h] = mask;
    if (mask != 0) top = h;
  }
  rows[top + 1] = 0;
  const uint16_t kept = style.KeepColumn >= 1 && style.KeepColumn <= WellColumns ? 1u << (style.KeepColumn - 1) : 0;

  int heights[WellColumns + 2] = {};
  int holes = 0, rowTransitions = 0, columnTransitions = 0;
  uint16_t covered = 0;
  for (int h = top; h >= 1; --h) {
    const uint16_t row = rows[h];
    holes += std::popcount(static_cast<uint16_t>(covered & ~row & FullRow));
    for (uint16_t fresh = row & ~covered; fresh != 0; fresh &= fresh - 1) heights[std::countr_zero(fresh) + 1] = h;
    covered |= row;
    // Walls count as filled; an empty row has its two wall transitions only.
    const unsigned walled = (static_cast<unsigned>(row | kept) << 1) | 1u | (1u << (WellColumns + 1));
    rowTransitions += std::popcount((walled ^ (walled >> 1)) & ((1u << (WellColumns + 1)) - 1)) - 2;
  }
  for (int h = 0; h <= top; ++h) {
    columnTransitions += std::popcount(static_cast<uint16_t>((rows[h] ^ rows[h + 1]) & ~kept & FullRow));
  }
  // Wells: a column lower than both neighbours (walls as high as the half).
  int wells = 0;
  heights[0] = heights[WellColumns + 1] = depth;
  for (int c = 1; c <= WellColumns; ++c) {
    if (c == style.KeepColumn) continue;
    const int sides = heights[c - 1] < heights[c + 1] ? heights[c - 1] : heights[c + 1];
    const int well = sides - heights[c];
    if (well > 0) wells += well * (well + 1) / 2;
  }
  const int keptCells = kept != 0 ? heights[style.KeepColumn] : 0;
  int blocked = 0;
  if (depth - top <= EntryRoom) {
    for (int16_t type = 1; type <= PieceTypes; ++type) {
      const FallingPiece entry = EntryPlace(side, type);
      blocked += !PieceFits(grid, entry.Orientation->Mask, entry.Column, entry.Row);
    }
  }

  return -(RowTransitionWeight * rowTransitions + ColumnTransitionWeight * columnTransitions +
           HoleWeight * holes + WellWeight * wells + KeptCellWeight * keptCells + BlockedEntryWeight * blocked);
}

}  // namespace bot
