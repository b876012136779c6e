// Locking and row clearing: the scan, collapse and push, the nudge of the
// opponent's piece, Lines and Bucks, and the one-update redraw.
#include <gtest/gtest.h>

#include "unit/round_fixture.h"

using namespace duel;

namespace {

// Player p's view of the Well: row k counted from p's home row (k = 1 is
// the home row), so one scenario serves both players.
int RowFor(int p, int k) { return p == 1 ? k : 38 - k; }

struct ClearingTest : ::testing::Test {
  void SetUp() override {
    ResetDuel();
    FillRow(19, 15);
  }
  // A harmless single-cell piece for player p, k rows from its home row.
  void ParkPiece(int p, int k) { PlacePiece(p, 8, 20, 1, RowFor(p, k) - 1); }
  void ParkBoth() {
    ParkPiece(1, 2);
    ParkPiece(2, 2);
  }
};

// A full row of code 3 with one cell of code 5 so rows are told apart.
void MarkedFullRow(int row) {
  FillRow(row, 3);
  Well[row][10] = 5;
}

// A non-full row whose only cell is code in column column.
void MarkedRow(int row, uint8_t code, int column) {
  FillRow(row, 0);
  Well[row][column] = code;
}

TEST_F(ClearingTest, RowIsFullRules) {
  struct Case {
    const char* name;
    int emptyColumn;  // 0: none
    int dividerColumn;
    bool full;
  } cases[] = {
      {"all non-zero", 0, 0, true},
      {"one empty cell", 7, 0, false},
      {"column 1 holds the Divider code", 0, 1, false},
      {"Divider code elsewhere still counts", 0, 2, true},
  };
  for (const auto& c : cases) {
    FillRow(5, 6);
    if (c.emptyColumn) Well[5][c.emptyColumn] = 0;
    if (c.dividerColumn) Well[5][c.dividerColumn] = 15;
    EXPECT_EQ(RowIsFull(Well, 5), c.full) << c.name;
  }
  EXPECT_FALSE(RowIsFull(Well, 19));  // the Divider itself
}

TEST_F(ClearingTest, TwoFullRowsWithARowBetweenThem) {
  for (int p = 1; p <= 2; ++p) {
    SCOPED_TRACE("player " + std::to_string(p));
    SetUp();
    ParkBoth();
    MarkedRow(RowFor(p, 8), 7, 2);
    MarkedRow(RowFor(p, 9), 6, 3);
    MarkedFullRow(RowFor(p, 10));
    MarkedRow(RowFor(p, 11), 4, 4);
    MarkedFullRow(RowFor(p, 12));
    MarkedRow(RowFor(p, 13), 2, 5);
    Match.CurrentPlayer = static_cast<int16_t>(p);
    ClearRows(p);
    // The row between moves one row toward the Divider, the rows on the home
    // side of the first full row two; the row beyond the second stays.
    EXPECT_EQ(Well[RowFor(p, 12)][4], 4);
    EXPECT_EQ(Well[RowFor(p, 11)][3], 6);
    EXPECT_EQ(Well[RowFor(p, 10)][2], 7);
    EXPECT_EQ(Well[RowFor(p, 13)][5], 2);
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(RowOf(RowFor(p, k)), std::vector<uint8_t>(10, 0)) << k;
    EXPECT_EQ(Players[p].Lines, 2);
    EXPECT_EQ(Players[p].Bucks, 1);
    EXPECT_EQ(Match.DividerRow, 19);
  }
}

TEST_F(ClearingTest, AFullHomeRowIsEmptied) {
  for (int p = 1; p <= 2; ++p) {
    SetUp();
    ParkPiece(1, 5);
    ParkPiece(2, 5);
    MarkedFullRow(RowFor(p, 1));
    MarkedRow(RowFor(p, 2), 9, 1);
    ClearRows(p);
    EXPECT_EQ(RowOf(RowFor(p, 1)), std::vector<uint8_t>(10, 0)) << p;
    EXPECT_EQ(Well[RowFor(p, 2)][1], 9) << p;
    EXPECT_EQ(Players[p].Lines, 1);
    EXPECT_EQ(Players[p].Bucks, 0);  // one row pays nothing
  }
}

TEST_F(ClearingTest, ClearsBeyondMinRowsPushTheField) {
  // MinRows 5 and Lines 4: a four-row clear pushes at 6, 7 and 8.
  for (int p = 1; p <= 2; ++p) {
    SCOPED_TRACE("player " + std::to_string(p));
    SetUp();
    ParkPiece(1, 3);
    ParkPiece(2, 3);
    Players[p].Lines = 4;
    MarkedRow(RowFor(p, 14), 7, 2);
    for (int k = 15; k <= 18; ++k) MarkedFullRow(RowFor(p, k));
    MarkedRow(RowFor(p, 30), 6, 6);  // in the opponent's half
    MarkedRow(RowFor(p, 37), 2, 9);  // the opponent's entry row
    ClearRows(p);
    EXPECT_EQ(Players[p].Lines, 8);
    EXPECT_EQ(Match.DividerRow, RowFor(p, 22));
    EXPECT_EQ(RowOf(RowFor(p, 22)), std::vector<uint8_t>(10, 15));
    EXPECT_EQ(Well[RowFor(p, 21)][2], 7);
    EXPECT_EQ(Well[RowFor(p, 33)][6], 6);
    for (int k = 1; k <= 20; ++k) EXPECT_EQ(RowOf(RowFor(p, k)), std::vector<uint8_t>(10, 0)) << k;
    for (int k = 34; k <= 37; ++k) EXPECT_EQ(RowOf(RowFor(p, k)), std::vector<uint8_t>(10, 0)) << k;
    EXPECT_EQ(Players[p].Bucks, 3);
  }
}

TEST_F(ClearingTest, OnePushMovesEveryRowButHomeTowardTheOpponent) {
  for (int p = 1; p <= 2; ++p) {
    SCOPED_TRACE("player " + std::to_string(p));
    SetUp();
    ParkPiece(1, 3);
    ParkPiece(2, 3);
    Match.MinRows = 0;
    MarkedRow(RowFor(p, 2), 8, 8);
    MarkedFullRow(RowFor(p, 18));
    MarkedRow(RowFor(p, 25), 6, 1);
    MarkedRow(RowFor(p, 37), 2, 9);
    ClearRows(p);
    EXPECT_EQ(Match.DividerRow, p == 1 ? 20 : 18);
    EXPECT_EQ(Well[RowFor(p, 4)][8], 8);  // collapse, then push
    EXPECT_EQ(Well[RowFor(p, 26)][1], 6);
    EXPECT_EQ(RowOf(RowFor(p, 1)), std::vector<uint8_t>(10, 0));
    EXPECT_EQ(RowOf(RowFor(p, 2)), std::vector<uint8_t>(10, 0));
    EXPECT_EQ(RowOf(RowFor(p, 37)), std::vector<uint8_t>(10, 0));  // former content gone
    EXPECT_EQ(RowOf(RowFor(p, 19)), std::vector<uint8_t>(10, 0));
  }
}

TEST_F(ClearingTest, PushNudgesTheOpponentsPieceBack) {
  // Player 2's single cell stands right beside the Divider at row 20.
  ParkPiece(1, 3);
  PlacePiece(2, 8, 20, 4, 19);
  Match.MinRows = 0;
  MarkedFullRow(18);
  ClearRows(1);
  EXPECT_EQ(Match.DividerRow, 20);
  EXPECT_EQ(Players[2].Row, 20);
  EXPECT_TRUE(PieceFits(Well, Players[2].Orientation->Mask, Players[2].Column, Players[2].Row));
  EXPECT_EQ(ScreenAttr(CellColumn(21), CellLine(4)), 9);
  EXPECT_EQ(ScreenAttr(CellColumn(20), CellLine(4)), 15);
}

TEST_F(ClearingTest, APieceThatCannotStepBackStaysOverTheCells) {
  // Player 2's square at its entry edge (rows 36-37); the push moves a cell
  // of row 35 into row 36, and row 38 is outside the Well.
  ParkPiece(1, 3);
  PlacePiece(2, 7, 19, 4, 35);
  Well[35][4] = 3;
  Match.MinRows = 0;
  MarkedFullRow(18);
  ClearRows(1);
  EXPECT_EQ(Players[2].Row, 35);
  EXPECT_EQ(Well[36][4], 3);
  EXPECT_EQ(ScreenAttr(CellColumn(36), CellLine(4)), 7);  // drawn over the cell
  EXPECT_EQ(ScreenChar(CellColumn(36), CellLine(4)), 219);
}

TEST_F(ClearingTest, BucksForRowsClearedByOneLock) {
  const int paid[] = {0, 0, 1, 2, 3};
  for (int count = 0; count <= 4; ++count) {
    SetUp();
    ParkBoth();
    Players[1].Bucks = 10;
    for (int k = 0; k < count; ++k) MarkedFullRow(10 + k);
    ClearRows(1);
    EXPECT_EQ(Players[1].Lines, count);
    EXPECT_EQ(Players[1].Bucks, 10 + paid[count]) << count << " rows";
    if (paid[count]) {
      EXPECT_EQ(ScreenText(5, 8, 2), std::to_string(10 + paid[count]));
    }
  }
}

TEST_F(ClearingTest, LinesFigureIsWrittenAfterEveryLock) {
  for (int p = 1; p <= 2; ++p) {
    SetUp();
    ParkBoth();
    ClearRows(p);  // nothing full
    EXPECT_EQ(ScreenChar(5 + 50 * (p - 1), 3), '0') << p;
    EXPECT_EQ(ScreenAttr(5 + 50 * (p - 1), 3), 0x04) << p;
    Players[p].Lines = 11;
    ClearRows(p);
    EXPECT_EQ(ScreenText(5 + 50 * (p - 1), 3, 2), "11") << p;
  }
}

// The figure goes in the box of the player paid, even when the loop that
// pays is handling the other one.
TEST_F(ClearingTest, AddBucksStopsAt255AndWritesInItsOwnPlayersBox) {
  struct Case {
    int start, amount, result;
  } cases[] = {{0, 0, 0}, {10, 3, 13}, {250, 5, 255}, {250, 10, 255}, {255, 255, 255}};
  for (const auto& c : cases) {
    SetUp();
    Players[2].Bucks = static_cast<uint8_t>(c.start);
    Match.CurrentPlayer = 1;
    AddBucks(2, c.amount);
    EXPECT_EQ(Players[2].Bucks, c.result) << c.start << "+" << c.amount;
    const std::string figure = std::to_string(c.result);
    EXPECT_EQ(ScreenText(55, 8, static_cast<int>(figure.size())), figure);
    EXPECT_EQ(ScreenAttr(55, 8), 0x04);
  }
}

TEST_F(ClearingTest, DropFallsAsFarAsItFitsThenLocksAndSpawns) {
  ParkPiece(2, 3);
  PlacePiece(1, 8, 20, 6, 3);  // cell at row 4, column 6
  Players[1].NextType = 7;
  DropPiece(1);
  EXPECT_EQ(Well[18][6], 8);
  EXPECT_EQ(ScreenChar(CellColumn(4), CellLine(6)), ' ');
  EXPECT_EQ(ScreenAttr(CellColumn(18), CellLine(6)), 9);
  EXPECT_EQ(Players[1].PieceType, 7);
  EXPECT_EQ(Players[1].Row, 0);
  EXPECT_EQ(ScreenChar(5, 3), '0');  // Lines written
}

TEST_F(ClearingTest, DropOfAPieceThatCannotMoveStampsItWhereItStands) {
  ParkPiece(1, 3);
  PlacePiece(2, 8, 20, 2, 19);  // cell at row 20, against the Divider
  Players[2].NextType = 8;
  DropPiece(2);
  EXPECT_EQ(Well[20][2], 8);
  EXPECT_EQ(Players[2].Row, 36);
}

TEST_F(ClearingTest, ARowClearReachesTheScreenAsOneFinishedPicture) {
  Settings.SoundOn = 1;
  ParkPiece(1, 3);
  PlacePiece(2, 10, 26, 3, 25);
  for (int k = 5; k <= 18; ++k) MarkedRow(k, static_cast<uint8_t>(k % 12 + 1), k % 10 + 1);
  MarkedFullRow(12);
  MarkedFullRow(16);
  // Put the old picture on the screen first.
  DrawWell();
  DrawPiece(Players[2]);
  ClearRows(1);
  EXPECT_EQ(TextScreen.BufferedOutput, 0);
  // The screen holds exactly what a full redraw of the final Well shows.
  const auto shown = ScreenCopy();
  DrawWell();
  DrawPiece(Players[2]);
  EXPECT_EQ(ScreenCopy(), shown);
  // Each cleared row sounded its effect.
  EXPECT_FALSE(headless::Tones().empty());
}

}  // namespace
