// The falling piece: spawn positions, the fit test at the Well's edges,
// turning along the ring, the top-out and the next-piece preview.
#include <gtest/gtest.h>

#include "unit/round_fixture.h"

using namespace duel;

namespace {

// The duel lives in globals, so each test starts from ResetDuel. Tests that loop over cases or
// players call it again, so that cells and pieces of one case do not block the next.
struct FallingTest : ::testing::Test {
  void SetUp() override { ResetDuel(); }
};

// Colour 8 is skipped: types 1 to 7 use their own number, type 8 is drawn in 9 and type 12 in 13.
int TypeColour(int type) { return type > 7 ? type + 1 : type; }

// ---- Spawn --------------------------------------------------------------------

struct SpawnCase {
  // Row is where the mask's top edge sits, while First and Last are the rows its filled cells
  // really cover. They differ when the mask starts with an empty row.
  int type;
  int p1Row, p1First, p1Last;
  int p2Row, p2First, p2Last;
  // Both players share the expected columns, as the entry column is the same at either end.
  int firstColumn, lastColumn;
};

// Whatever the mask, player 1's cells start at row 1 and player 2's end at row 37. Type 8 has its
// one cell at row offset 1, so its Row is 0 for player 1 and 36 for player 2.
const SpawnCase SpawnTable[] = {
    {1, 1, 1, 4, 34, 34, 37, 5, 5},   {2, 1, 1, 3, 35, 35, 37, 4, 5},
    {3, 0, 1, 3, 34, 35, 37, 4, 5},   {4, 0, 1, 3, 34, 35, 37, 5, 6},
    {5, 0, 1, 3, 34, 35, 37, 5, 6},   {6, 1, 1, 3, 35, 35, 37, 5, 6},
    {7, 0, 1, 2, 35, 36, 37, 4, 5},   {8, 0, 1, 1, 36, 37, 37, 4, 4},
    {9, 0, 1, 1, 36, 37, 37, 4, 5},   {10, 0, 1, 2, 35, 36, 37, 4, 5},
    {11, 1, 1, 3, 35, 35, 37, 4, 6},  {12, 1, 1, 3, 35, 35, 37, 4, 6},
};

TEST_F(FallingTest, SpawnPlacesEveryTypeAtBothEntryEdges) {
  for (const SpawnCase& c : SpawnTable) {
    for (int p = 1; p <= 2; ++p) {
      SCOPED_TRACE("type " + std::to_string(c.type) + " player " + std::to_string(p));
      ResetDuel();
      Players[p].NextType = static_cast<int16_t>(c.type);
      // A nonzero count makes the later check for 0 prove that the spawn resets it.
      Players[p].LockCount = 1;
      SpawnPiece(p);
      const PlayerRecord& player = Players[p];
      EXPECT_EQ(player.PieceType, c.type);
      EXPECT_EQ(player.Orientation, RingHeads[c.type]);
      EXPECT_EQ(player.Column, 4);
      EXPECT_EQ(player.Row, p == 1 ? c.p1Row : c.p2Row);
      EXPECT_EQ(player.LockCount, 0);
      EXPECT_EQ(player.ToppedOut, 0);
      // The start values lie outside the Well on the far side, so the first cell replaces them
      // all.
      int firstRow = 99, lastRow = 0, firstColumn = 99, lastColumn = 0;
      for (auto [row, column] : PieceCells(p)) {
        firstRow = std::min(firstRow, row);
        lastRow = std::max(lastRow, row);
        firstColumn = std::min(firstColumn, column);
        lastColumn = std::max(lastColumn, column);
        // Drawn in the type's colour, not yet part of the Well.
        EXPECT_EQ(ScreenChar(CellColumn(row), CellLine(column)), 219);
        // The Well lies on its side on the screen: a row selects the screen column and a column
        // selects the screen line.
        EXPECT_EQ(ScreenAttr(CellColumn(row), CellLine(column)), TypeColour(c.type));
        EXPECT_EQ(Well[row][column], 0);
      }
      EXPECT_EQ(firstRow, p == 1 ? c.p1First : c.p2First);
      EXPECT_EQ(lastRow, p == 1 ? c.p1Last : c.p2Last);
      EXPECT_EQ(firstColumn, c.firstColumn);
      EXPECT_EQ(lastColumn, c.lastColumn);
    }
  }
}

TEST_F(FallingTest, SpawnDrawsTheFirstTypeFreshAndKeepsTheNextOne) {
  headless::Advance(1000);
  // 13 is no piece type. The spawn is expected to take it as "nothing chosen yet" and draw both
  // the current and the next type, so neither may come out as 13.
  Players[1].NextType = 13;
  SpawnPiece(1);
  EXPECT_GE(Players[1].PieceType, 1);
  EXPECT_LE(Players[1].PieceType, 7);  // PieceSet 1
  EXPECT_GE(Players[1].NextType, 1);
  EXPECT_LE(Players[1].NextType, 7);
  EXPECT_EQ(Players[1].LastFall, plat::TickCount());
  // Kept before the second spawn, which replaces NextType.
  const int next = Players[1].NextType;
  Players[1].Row = 10;  // out of the way
  SpawnPiece(1);
  EXPECT_EQ(Players[1].PieceType, next);
}

TEST_F(FallingTest, SpawnOverCellsTopsOutWithThePieceDrawn) {
  for (int p = 1; p <= 2; ++p) {
    ResetDuel();
    // The row where a type 8 piece has its single cell on entry: row 1 for player 1, row 37 for
    // player 2.
    const int home = p == 1 ? 1 : 37;
    Well[home][4] = 3;  // a type 8 piece enters on this cell
    Players[p].NextType = 8;
    SpawnPiece(p);
    EXPECT_EQ(Players[p].ToppedOut, 1) << "player " << p;
    EXPECT_EQ(ScreenChar(CellColumn(home), CellLine(4)), 219);
    // 9 is the colour of type 8, so the piece was drawn over the locked cell, whose own type is 3.
    EXPECT_EQ(ScreenAttr(CellColumn(home), CellLine(4)), 9) << "player " << p;
    // The topped-out piece can still move until the pass ends.
    EXPECT_TRUE(MovePiece(p, 1, 0));
  }
}

TEST_F(FallingTest, PreviewShowsTheNextPieceInItsHeadOrientation) {
  for (int p = 1; p <= 2; ++p) {
    ResetDuel();
    Players[p].Preview = 1;
    SpawnPiece(p);
    const int next = Players[p].NextType;
    const uint8_t* mask = RingHeads[next]->Mask;
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        const int column = 20 + 50 * (p - 1) + 2 * j;
        const int line = 3 + i;
        const uint8_t expected = mask[4 * i + j] ? 219 : ' ';
        EXPECT_EQ(ScreenChar(column, line), expected) << "p" << p << " i" << i << " j" << j;
        EXPECT_EQ(ScreenChar(column + 1, line), expected);
        // Empty mask cells are checked too: the whole 4 by 4 box is written in the piece's colour,
        // not just the filled cells.
        EXPECT_EQ(ScreenAttr(column, line), TypeColour(next));
      }
    }
  }
}

TEST_F(FallingTest, NoPreviewLeavesTheNextBoxAlone) {
  for (int p = 1; p <= 2; ++p) {
    ResetDuel();
    // A marker in the box shows that the spawn neither draws there nor blanks it.
    WriteAt(20 + 50 * (p - 1), 3, "########", 4, 0);
    SpawnPiece(p);
    EXPECT_EQ(ScreenText(20 + 50 * (p - 1), 3, 8), "########");
    for (int line = 4; line <= 6; ++line) {
      EXPECT_EQ(ScreenText(20 + 50 * (p - 1), line, 8), "        ");
      EXPECT_EQ(ScreenAttr(20 + 50 * (p - 1), line), 0x07);
    }
  }
}

// ---- Fit test -------------------------------------------------------------------

struct FitCase {
  const char* name;
  // An index into ShapeTable, not a piece type.
  int mask;
  int column, row;
  int cellRow, cellColumn;  // a Well cell to fill first; 0: none
  uint8_t code;
  bool fits;
};

// Mask 2 holds its four cells at column offset 1, row offsets 0..3; mask 1 at
// column offsets 0..3, row offset 1; mask 20 one cell at column offset 0, row
// offset 1.
const FitCase FitTable[] = {
    {"empty column offsets out at column 0", 2, 0, 10, 0, 0, 0, true},
    {"empty column offsets out at column 9", 2, 9, 10, 0, 0, 0, true},
    {"cell in column 0", 2, -1, 10, 0, 0, 0, false},
    {"cell in column 11", 2, 10, 10, 0, 0, 0, false},
    {"empty row offset out at row 0", 1, 3, 0, 0, 0, 0, true},
    {"cell in row 0", 1, 3, -1, 0, 0, 0, false},
    {"four rows ending at row 37", 2, 4, 34, 0, 0, 0, true},
    {"cell in row 38", 2, 4, 35, 0, 0, 0, false},
    {"single cell at row 37 with empty offsets out", 20, 10, 36, 0, 0, 0, true},
    {"column 1 holds a cell", 2, 0, 10, 12, 1, 5, false},
    {"column 10 holds a cell", 2, 9, 10, 13, 10, 12, false},
    {"the Divider blocks", 2, 4, 17, 19, 5, 15, false},
    {"a cell under an empty offset does not block", 2, 4, 10, 10, 4, 3, true},
};

TEST_F(FallingTest, FitTestAtTheWellEdges) {
  for (const FitCase& c : FitTable) {
    ResetDuel();
    if (c.cellRow) Well[c.cellRow][c.cellColumn] = c.code;
    // Mask 2 at column 4, row 34 fills column 5, rows 34 to 37, and fits; one row further it would
    // reach row 38. Only filled cells count, so the mask's origin itself may lie outside the Well.
    EXPECT_EQ(PieceFits(Well, ShapeTable[c.mask], c.column, c.row), c.fits) << c.name;
  }
}

TEST_F(FallingTest, CellsOutsideTheWellFailWhateverTheWellHolds) {
  // The array's unused row 0 and column 0 are zero; they must not count as room.
  EXPECT_FALSE(PieceFits(Well, ShapeTable[20], 0, 0));   // cell at column 0, row 1
  EXPECT_FALSE(PieceFits(Well, ShapeTable[20], 1, -1));  // cell at column 1, row 0
  EXPECT_FALSE(PieceFits(Well, ShapeTable[20], 11, 5));  // column 11
  EXPECT_FALSE(PieceFits(Well, ShapeTable[20], 1, 37));  // row 38
  // The filled cell is at column 1, row 1, and in the next check at column 10, row 37: opposite
  // corners that are still inside.
  EXPECT_TRUE(PieceFits(Well, ShapeTable[20], 1, 0));
  EXPECT_TRUE(PieceFits(Well, ShapeTable[20], 10, 36));
}

// ---- Moving and turning -------------------------------------------------------------

TEST_F(FallingTest, MoveRedrawsOnlyWhenItFits) {
  PlacePiece(1, 8, 20, 4, 9);  // cell at row 10, column 4
  EXPECT_TRUE(MovePiece(1, 1, 0));
  EXPECT_EQ(Players[1].Column, 5);
  EXPECT_EQ(ScreenAttr(CellColumn(10), CellLine(5)), 9);
  EXPECT_EQ(ScreenChar(CellColumn(10), CellLine(4)), ' ');
  // The piece now has its cell at row 10, column 5, so this cell blocks the next step along the
  // rows.
  Well[11][5] = 2;
  const auto before = ScreenCopy();
  EXPECT_FALSE(MovePiece(1, 0, 1));
  EXPECT_EQ(Players[1].Row, 9);
  // A refused move must not erase and redraw the piece, so the whole screen is compared.
  EXPECT_EQ(ScreenCopy(), before);
}

TEST_F(FallingTest, TurnFollowsOneRingLinkAllTheWayRound) {
  PlacePiece(1, 2, 6, 4, 10);
  const OrientationNode* start = Players[1].Orientation;
  std::vector<const OrientationNode*> seen;
  for (int k = 0; k < 4; ++k) {
    // Read before the turn, because RotatePiece replaces Orientation.
    const OrientationNode* expected = Players[1].Orientation->Forward;
    ASSERT_TRUE(RotatePiece(1));
    EXPECT_EQ(Players[1].Orientation, expected);
    // A turn swaps only the mask; the origin is not shifted to make room.
    EXPECT_EQ(Players[1].Column, 4);
    EXPECT_EQ(Players[1].Row, 10);
    seen.push_back(Players[1].Orientation);
  }
  EXPECT_EQ(Players[1].Orientation, start);
  // The four masks of type 2 were each visited once.
  EXPECT_EQ(std::set<const OrientationNode*>(seen.begin(), seen.end()).size(), 4u);
  // The turned piece is drawn where its new mask says.
  for (auto [row, column] : PieceCells(1)) {
    EXPECT_EQ(ScreenAttr(CellColumn(row), CellLine(column)), 2);
    EXPECT_EQ(ScreenChar(CellColumn(row), CellLine(column)), 219);
  }
}

TEST_F(FallingTest, RefusedTurnsChangeNothingAndDrawNothing) {
  struct Case {
    const char* name;
    int column, row;
    int cellRow, cellColumn;
  };
  // Type 1 in mask 2 lies in one Well column; the turned mask spans four.
  const Case cases[] = {
      {"against column 10", 8, 10, 0, 0},
      {"against column 1", 0, 10, 0, 0},
      {"onto a locked cell", 4, 10, 11, 6},
  };
  for (const Case& c : cases) {
    ResetDuel();
    if (c.cellRow) Well[c.cellRow][c.cellColumn] = 4;
    PlacePiece(1, 1, 2, c.column, c.row);
    const OrientationNode* before = Players[1].Orientation;
    // The unturned piece has to fit first, otherwise the refusal would say nothing about the turn.
    ASSERT_TRUE(PieceFits(Well, before->Mask, c.column, c.row)) << c.name;
    const auto screen = ScreenCopy();
    EXPECT_FALSE(RotatePiece(1)) << c.name;
    EXPECT_EQ(Players[1].Orientation, before) << c.name;
    EXPECT_EQ(ScreenCopy(), screen) << c.name;
  }
}

TEST_F(FallingTest, OneOrientationTypesTurnInPlace) {
  // Turning counts as a success even though the ring leads back to the same node.
  for (int type : {7, 8, 11}) {
    ResetDuel();
    PlacePiece(2, type, type == 7 ? 19 : type == 8 ? 20 : 27, 4, 25);
    const OrientationNode* before = Players[2].Orientation;
    EXPECT_TRUE(RotatePiece(2)) << type;
    EXPECT_EQ(Players[2].Orientation, before) << type;
  }
}

TEST_F(FallingTest, StampWritesTheTypeIntoTheWell) {
  PlacePiece(2, 12, 31, 4, 20);
  StampPiece(Well, Players[2]);
  int stamped = 0;
  for (int r = 1; r <= WellRows; ++r)
    for (int c = 1; c <= WellColumns; ++c)
      if (Well[r][c]) {
        ++stamped;
        EXPECT_TRUE(PieceCells(2).count({r, c}));
        // The Well holds the type number, not the colour: 12, although the piece is drawn in 13.
        EXPECT_EQ(Well[r][c], 12);
      }
  // The count catches missing cells, which the membership check alone would let pass.
  EXPECT_EQ(stamped, 5);
}

}  // namespace
