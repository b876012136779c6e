// The computer player's planner on small hand-made Wells: it finds the
// obvious clear for either side, never plans a place no command sequence
// reaches, tucks under an overhang when that is best, and the places it
// plans in a real round are where its pieces then lock.
//
// Well positions are (row, column); player 1's half is rows 1..18 with the
// Divider at 19, player 2's rows 20..37.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "bot/bot.h"
#include "engine/roundloop.h"
#include "unit/round_fixture.h"

namespace {

using Cells = std::set<std::pair<int, int>>;

Cells CellsOf(const FallingPiece& piece) {
  Cells cells;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (piece.Orientation->Mask[4 * i + j]) cells.insert({piece.Row + j, piece.Column + i});
  return cells;
}

// Fills rows first..last of the Well except the listed columns.
void FillRowsBut(int first, int last, std::set<int> open) {
  for (int r = first; r <= last; ++r)
    for (int c = 1; c <= WellColumns; ++c)
      if (!open.count(c)) Well[r][c] = 3;
}

struct PlannerTest : ::testing::Test {
  void SetUp() override {
    duel::ResetDuel();
    PlaceDivider(19);
    for (int p = 1; p <= 2; ++p) Enter(p, 7);
  }
  // A new piece of type at player p's entry, its gravity clock just started.
  static void Enter(int p, int type) {
    static_cast<FallingPiece&>(Players[p]) = EntryPlace(p, static_cast<int16_t>(type));
    Players[p].LastFall = plat::TickCount();
    Players[p].LockCount = 0;
  }
};

TEST_F(PlannerTest, FindsTheFourRowClearForEitherSide) {
  struct Case {
    int p, first, last, column;
  } cases[] = {{1, 15, 18, 10}, {1, 15, 18, 1}, {2, 20, 23, 3}, {2, 20, 23, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE("player " + std::to_string(c.p) + ", column " + std::to_string(c.column));
    SetUp();
    FillRowsBut(c.first, c.last, {c.column});
    Enter(c.p, 1);
    for (bot::Level level : {bot::Level::Easy, bot::Level::Expert}) {
      const bot::Decision decision = bot::Decide(c.p, bot::Style{}, level);
      EXPECT_EQ(decision.Cleared, 4);
      Cells want;
      for (int r = c.first; r <= c.last; ++r) want.insert({r, c.column});
      EXPECT_EQ(CellsOf(decision.Target), want);
    }
  }
}

// A gap that would clear four rows, sealed by one cell toward home: no
// command sequence gets a piece in, so it is never the plan, however good.
TEST_F(PlannerTest, NeverPlansASealedPlace) {
  for (int column : {1, 5, 10}) {
    SCOPED_TRACE("column " + std::to_string(column));
    SetUp();
    FillRowsBut(15, 18, {column});
    Well[14][column] = 3;
    Enter(1, 1);
    const bot::Decision decision = bot::Decide(1, bot::Style{}, bot::Level::Expert);
    ASSERT_NE(decision.Next, bot::Step::None);
    EXPECT_EQ(decision.Cleared, 0);
    for (const auto& cell : CellsOf(decision.Target)) EXPECT_FALSE(cell.first >= 15 && cell.second == column);
  }
}

// Rows 17 and 18 full but for columns 1..4, a roof over columns 1-2 in row
// 16: an O piece can fall down columns 3-4 and slide under the roof, which
// leaves the shaft open rather than sealing a cavity. The computer plans
// that tuck and its own commands, under real gravity, put the piece there.
TEST_F(PlannerTest, TucksUnderAnOverhangAndGetsThere) {
  FillRowsBut(17, 18, {1, 2, 3, 4});
  Well[16][1] = Well[16][2] = 3;
  Enter(1, 7);
  Players[1].FallInterval = 2;
  Players[2].FallInterval = 30000;
  const bot::Decision decision = bot::Decide(1, bot::Style{}, bot::Level::Expert);
  const Cells tucked = {{17, 1}, {17, 2}, {18, 1}, {18, 2}};
  EXPECT_EQ(CellsOf(decision.Target), tucked);

  bot::SeatComputer(1, bot::Level::Expert);
  const uint32_t piece = PiecesSpawned[1];
  for (int pass = 0; pass < 200000 && PiecesSpawned[1] == piece; ++pass) RoundPass();
  ASSERT_NE(PiecesSpawned[1], piece);
  for (const auto& cell : tucked) EXPECT_EQ(Well[cell.first][cell.second], 7) << cell.first << "," << cell.second;
}

// Rounds of every level against an idle opponent: every piece locks
// exactly where the computer last planned it, so each plan was reachable
// by the commands it then gave.
TEST_F(PlannerTest, EveryPieceLocksWhereItWasPlanned) {
  for (int level = 0; level < bot::LevelCount; ++level) {
    SCOPED_TRACE(bot::LevelName(static_cast<bot::Level>(level)));
    duel::ResetDuel(static_cast<uint32_t>(level + 11));
    PlaceDivider(19);
    Match.MinRows = 30000;
    Players[1].FallInterval = static_cast<int16_t>(level <= 1 ? 4 : 18);  // the slowest against fast gravity
    Players[2].FallInterval = 30000;
    for (int p = 2; p >= 1; --p) SpawnPiece(p);
    bot::SeatComputer(1, static_cast<bot::Level>(level));
    int locks = 0;
    while (locks < 40 && !Players[1].ToppedOut) {
      const FallingPiece before = Players[1];
      WellGrid well;
      std::memcpy(well, Well, sizeof well);
      const uint32_t piece = PiecesSpawned[1];
      RoundPass();
      if (PiecesSpawned[1] == piece) continue;
      ++locks;
      FallingPiece landed = before;
      while (PieceFits(well, landed.Orientation->Mask, landed.Column, landed.Row + 1)) ++landed.Row;
      FallingPiece target;
      ASSERT_TRUE(bot::ComputerTarget(1, target)) << "lock " << locks;
      EXPECT_EQ(CellsOf(landed), CellsOf(target)) << "lock " << locks;
    }
    EXPECT_EQ(locks, 40);
  }
}

}  // namespace
