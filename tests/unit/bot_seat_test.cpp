// The computer player's seat in rounds and in the shop, on the virtual
// clock: it gives only commands its player could give, at its level's pace
// and reaction time, keeps the round loop's promise to sleep, ignores the
// next piece it has not bought the sight of, and in the shop buys only what
// it can pay, at a visible pace, before it says it is done.
#include <gtest/gtest.h>

#include <bit>
#include <set>
#include <string>
#include <vector>

#include "bot/bot.h"
#include "engine/roundloop.h"
#include "platform/headless/driver.h"
#include "platform/headless/script.h"
#include "shop/shop.h"
#include "unit/round_fixture.h"

namespace {

// Every command a seated computer gives, logged between it and the game.
struct Given {
  int P;
  PassKind Kind;
  uint16_t Tick;
  Commands What;
  uint8_t Bucks;        // the giver's Bucks before the pass's purchases
  bool BrokePromise;    // given while the round loop slept on a promise
};
std::vector<Given> Log;
const SeatSource* Inner[3];

Commands LoggedTake(int p, PassKind kind) {
  uint16_t promised;
  const bool sleeping = headless::LastIdlePromise(promised);
  const uint8_t bucks = Players[p].Bucks;
  const Commands commands = Inner[p]->Take(p, kind);
  if (commands != NoCommands) Log.push_back({p, kind, plat::TickCount(), commands, bucks, sleeping});
  return commands;
}
unsigned LoggedTicks(int p, uint16_t now) { return Inner[p]->TicksToCommand(p, now); }
constexpr SeatSource Logger = {LoggedTake, LoggedTicks, true};

void SeatLogged(int p, bot::Level level) {
  bot::SeatComputer(p, level);
  Inner[p] = Seats[p];
  Seats[p] = &Logger;
}

struct SeatTest : ::testing::Test {
  void SetUp() override {
    Log.clear();
    Seats[1] = Seats[2] = nullptr;
  }
  void TearDown() override { Seats[1] = Seats[2] = nullptr; }

  // A round's Well from tick ticks0; the first pieces come with SpawnBoth,
  // after the computers are seated, as in a game.
  static void StartRound(uint32_t seed, uint16_t ticks0) {
    duel::ResetDuel(seed, ticks0);
    PlaceDivider(19);
  }
  static void SpawnBoth() {
    for (int p = 1; p <= 2; ++p) SpawnPiece(p);
  }
};

uint16_t Since(uint16_t later, uint16_t earlier) { return static_cast<uint16_t>(later - earlier); }

// Two computers play a round (across the tick counter's wrap): between two
// commands of one side at least its level's command ticks pass, a new
// piece's first command waits for the reaction time, every command is one
// action a player has in a round, and Lower comes only once bought.
TEST_F(SeatTest, PlaysOneActionAtATimeAtItsLevelsPace) {
  struct Case {
    bot::Level One, Two;
    bool Lower;
  } cases[] = {{bot::Level::Expert, bot::Level::Easy, false},
               {bot::Level::Hard, bot::Level::Normal, true},
               {bot::Level::Normal, bot::Level::Expert, false}};
  const Commands roundActions = CommandOf(Action::Up) | CommandOf(Action::Down) | CommandOf(Action::Lower) |
                                CommandOf(Action::Rotate) | CommandOf(Action::Drop);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(bot::LevelName(c.One)) + " against " + bot::LevelName(c.Two));
    SetUp();
    StartRound(7, 65000);
    Players[1].LowerEnabled = c.Lower;
    SeatLogged(1, c.One);
    SeatLogged(2, c.Two);
    SpawnBoth();
    const bot::Level levels[3] = {c.One, c.One, c.Two};
    uint16_t spawned[3] = {plat::TickCount(), plat::TickCount(), plat::TickCount()};
    uint32_t pieces[3] = {0, PiecesSpawned[1], PiecesSpawned[2]};
    bool firstOfPiece[3] = {false, true, true};
    size_t seen = 0;
    for (int pass = 0; pass < 400000 && !RoundOver(); ++pass) {
      const uint16_t before = plat::TickCount();
      RoundPass();
      for (; seen < Log.size(); ++seen) {
        const Given& given = Log[seen];
        const bot::LevelTuning& tuning = bot::TuningOf(levels[given.P]);
        EXPECT_EQ(std::popcount(static_cast<unsigned>(given.What)), 1);
        EXPECT_EQ(given.What & ~roundActions, 0);
        if (Has(given.What, Action::Lower)) {
          EXPECT_TRUE(Players[given.P].LowerEnabled);
        }
        if (firstOfPiece[given.P]) {
          EXPECT_GE(Since(given.Tick, spawned[given.P]), tuning.ReactionTicks);
        } else if (seen > 0) {
          for (size_t k = seen; k-- > 0;) {
            if (Log[k].P != given.P) continue;
            EXPECT_GE(Since(given.Tick, Log[k].Tick), tuning.CommandTicks);
            break;
          }
        }
        firstOfPiece[given.P] = false;
      }
      for (int p = 1; p <= 2; ++p) {
        if (PiecesSpawned[p] == pieces[p]) continue;
        pieces[p] = PiecesSpawned[p];
        spawned[p] = before;
        firstOfPiece[p] = true;
      }
    }
    EXPECT_TRUE(RoundOver());
    EXPECT_GT(Log.size(), 100u);
  }
}

// The round loop sleeps on the promise it makes after each pass: no
// computer gives a command before the promised tick, and in a round of two
// computers most passes run under such a promise.
TEST_F(SeatTest, KeepsTheRoundLoopsPromiseToSleep) {
  StartRound(3, 0);
  SeatLogged(1, bot::Level::Expert);
  SeatLogged(2, bot::Level::Normal);
  SpawnBoth();
  int passes = 0, sleeping = 0;
  for (; passes < 200000; ++passes) {
    uint16_t promised;
    sleeping += headless::LastIdlePromise(promised);
    RoundPass();
    if (RoundOver()) break;
    PromiseIdleTicks();
  }
  ASSERT_GT(Log.size(), 100u);
  for (const Given& given : Log) EXPECT_FALSE(given.BrokePromise) << "player " << given.P << " at tick " << given.Tick;
  EXPECT_GT(sleeping, passes * 9 / 10);
}

// Hard plans with the next piece once it has bought the preview; without
// it, a different next piece changes none of its commands.
TEST_F(SeatTest, WithoutThePreviewTheNextPieceChangesNothing) {
  for (int preview = 0; preview <= 1; ++preview) {
    std::set<std::string> plays;
    for (int next = 1; next <= 7; ++next) {
      SetUp();
      StartRound(5, 0);
      for (int r = 15; r <= 18; ++r)
        for (int c = 1; c <= WellColumns; ++c) Well[r][c] = (c + r) % 4 != 0 ? 3 : 0;
      SeatLogged(1, bot::Level::Hard);
      SpawnBoth();
      Players[1].Preview = static_cast<uint8_t>(preview);
      Players[1].NextType = static_cast<int16_t>(next);
      Players[2].FallInterval = 30000;
      const uint32_t piece = PiecesSpawned[1];
      while (PiecesSpawned[1] == piece) RoundPass();
      std::string play;
      for (const Given& given : Log) play += std::to_string(given.Tick) + ":" + std::to_string(given.What) + " ";
      plays.insert(play);
    }
    if (preview == 0)
      EXPECT_EQ(plays.size(), 1u);
    else
      EXPECT_GT(plays.size(), 1u);
  }
}

// A computer's purchase the shop refused would leave its Bucks as they
// were: every purchase must lower them, the first comes a visible while
// after the shop opens and the rest as far apart; two computers then leave.
TEST_F(SeatTest, BuysWhatItCanPayAtAVisiblePaceThenLeaves) {
  struct Case {
    uint8_t Bucks1, Bucks2;
  } cases[] = {{0, 0}, {3, 4}, {9, 20}, {255, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Bucks1) + " and " + std::to_string(c.Bucks2) + " Bucks");
    SetUp();
    duel::ResetDuel();
    ResetFeatures(PlayerShoppers);
    Players[1].Bucks = c.Bucks1;
    Players[2].Bucks = c.Bucks2;
    SeatLogged(1, bot::Level::Expert);
    SeatLogged(2, bot::Level::Easy);
    const uint16_t opened = plat::TickCount();
    VisitShop();
    const uint64_t closed = headless::NowMs();
    EXPECT_LT(closed, 60000u) << "the computers never left";
    uint16_t last[3] = {opened, opened, opened};
    int bought = 0;
    for (const Given& given : Log) {
      if (given.What == CommandOf(Action::Leave)) continue;
      ++bought;
      EXPECT_EQ(std::popcount(static_cast<unsigned>(given.What)), 1);
      EXPECT_GE(Since(given.Tick, last[given.P]), 9);
      last[given.P] = given.Tick;
      // The next command of the same side comes after the purchase was made.
      uint8_t after = Players[given.P].Bucks;
      for (const Given& later : Log) {
        if (later.P == given.P && Since(later.Tick, given.Tick) > 0 && Since(later.Tick, given.Tick) < 1000) {
          after = later.Bucks;
          break;
        }
      }
      EXPECT_LT(after, given.Bucks) << "a refused purchase by player " << given.P;
    }
    if (c.Bucks1 >= 4) {
      EXPECT_GT(bought, 0);
    }
  }
}

// With a person at the other side the computer's Leave ends nothing: the
// shop closes on the person's Esc, as without a computer.
TEST_F(SeatTest, WithAPersonTheShopWaitsForEsc) {
  duel::ResetDuel();
  ResetFeatures(PlayerShoppers);
  Players[2].Bucks = 9;
  headless::Script script;
  std::string error;
  ASSERT_TRUE(headless::ParseScript("wait 3000 ms\nkey <Esc>\nwait 60000 ms\n", script, error)) << error;
  std::FILE* sink = std::tmpfile();
  headless::StartScript(script, sink);
  DetectAdapter();
  SeatLogged(2, bot::Level::Hard);
  VisitShop();
  headless::StopScript();
  std::fclose(sink);
  EXPECT_GE(headless::NowMs(), 3000u);
  EXPECT_LT(Players[2].Bucks, 9);
}

}  // namespace
