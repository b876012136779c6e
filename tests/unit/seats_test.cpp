// Who plays a side: a seated source's commands act in the round and the
// shop exactly as that side's keys would, the keyboard no longer moves that
// side, the idle promise waits for the source, and a game that computers
// alone play runs on by itself until a person's key stops it.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "engine/roundloop.h"
#include "platform/headless/driver.h"
#include "unit/round_fixture.h"
#include "unit/shop_fixture.h"

using namespace duel;

namespace {

// A source that gives the commands queued for its side, one set a pass.
struct Scripted {
  std::deque<Commands> Queue[3];
  unsigned Ticks = NoSeatCommand;
  int Asked[3] = {};
} Scripted;

Commands TakeScripted(int p, PassKind) {
  ++Scripted.Asked[p];
  if (Scripted.Queue[p].empty()) return NoCommands;
  const Commands c = Scripted.Queue[p].front();
  Scripted.Queue[p].pop_front();
  return c;
}

unsigned TicksScripted(int, uint16_t) { return Scripted.Ticks; }

const SeatSource Remote = {TakeScripted, TicksScripted, false};
const SeatSource Computer = {TakeScripted, TicksScripted, true};

struct SeatsTest : ::testing::Test {
  void SetUp() override {
    ResetDuel();
    Scripted = {};
    Seats[1] = Seats[2] = nullptr;
    GameAbandoned = false;
    FillRow(19, 15);
    for (int p = 1; p <= 2; ++p) {
      Players[p].FallInterval = 30000;
      Players[p].LastFall = plat::TickCount();
    }
    PlacePiece(1, 8, 20, 4, 2);
    PlacePiece(2, 8, 20, 4, 34);
  }
  void TearDown() override {
    Seats[1] = Seats[2] = nullptr;
    headless::StopScript();
  }
};

TEST_F(SeatsTest, ASourcePlaysItsSideAndTheKeyboardNoLonger) {
  Seats[2] = &Remote;
  Scripted.Queue[2] = {CommandOf(Action::Down), CommandOf(Action::Down) | CommandOf(Action::Rotate)};
  headless::QueueKey('2');  // player 2's Down key: now unused
  RoundPass();
  EXPECT_EQ(Players[2].Column, 5);
  RoundPass();
  EXPECT_EQ(Players[2].Column, 6);
  headless::QueueKey('c');  // player 1's Down: the keyboard still plays side 1
  RoundPass();
  EXPECT_EQ(Players[1].Column, 5);
  EXPECT_EQ(Players[2].Column, 6);
  EXPECT_EQ(Scripted.Asked[1], 0);
  EXPECT_EQ(Scripted.Asked[2], 3);
}

TEST_F(SeatsTest, LowerActsOnlyWhenBoughtWhoeverSendsIt) {
  Seats[1] = &Remote;
  Scripted.Queue[1] = {CommandOf(Action::Lower), CommandOf(Action::Lower)};
  RoundPass();
  EXPECT_EQ(Players[1].Row, 2);
  Players[1].LowerEnabled = 1;
  RoundPass();
  EXPECT_EQ(Players[1].Row, 4);
}

TEST_F(SeatsTest, TheIdlePromiseWaitsForTheSourcesNextCommand) {
  Seats[2] = &Remote;
  Scripted.Ticks = 3;
  RoundPass();
  PromiseIdleTicks();
  uint16_t promised;
  ASSERT_TRUE(headless::LastIdlePromise(promised));
  EXPECT_EQ(static_cast<uint16_t>(promised - plat::TickCount()), 3);
  Scripted.Ticks = NoSeatCommand;  // only outside input: gravity decides
  Players[1].FallInterval = Players[2].FallInterval = 10;
  Players[1].LastFall = Players[2].LastFall = plat::TickCount();
  PromiseIdleTicks();
  ASSERT_TRUE(headless::LastIdlePromise(promised));
  EXPECT_EQ(static_cast<uint16_t>(promised - plat::TickCount()), 11);
}

TEST_F(SeatsTest, AKeyStopsARoundOfComputersAlone) {
  Seats[1] = Seats[2] = &Computer;
  RoundPass();
  EXPECT_FALSE(RoundOver());
  headless::QueueKey('x');
  RoundPass();
  EXPECT_TRUE(GameAbandoned);
  EXPECT_TRUE(RoundOver());
  EXPECT_EQ(Match.GameOver, 0);
  // With a person at the keyboard a key is only a key.
  GameAbandoned = false;
  Seats[1] = nullptr;
  headless::QueueKey('x');
  RoundPass();
  EXPECT_FALSE(GameAbandoned);
}

// ---- The shop ---------------------------------------------------------------------

struct ShopSeatsTest : SeatsTest {
  void SetUp() override {
    SeatsTest::SetUp();
    ResetFeatures(PlayerShoppers);
    Players[1].Bucks = Players[2].Bucks = 10;
    sink_ = std::tmpfile();
  }
  void TearDown() override {
    SeatsTest::TearDown();
    std::fclose(sink_);
  }
  void RunShopWith(const std::string& text) { duel::RunShopWith(text, sink_); }
  std::FILE* sink_ = nullptr;
};

TEST_F(ShopSeatsTest, ASourceBuysAndAPersonsEscStillEndsTheShop) {
  Seats[2] = &Computer;  // one person, one computer
  Scripted.Queue[2] = {CommandOf(Action::Down), CommandOf(Action::Leave), CommandOf(Action::Shopping2)};
  RunShopWith("wait 500 ms\nkey <Esc>");
  EXPECT_EQ(Players[2].Speed, -1);       // Down: slower pieces for itself, 3 Bucks
  EXPECT_EQ(Players[2].LowerEnabled, 1);  // Leave did not end the shop for the person
  EXPECT_EQ(Players[2].Bucks, 10 - 3 - 2);
  EXPECT_GT(headless::NowMs(), 400u);
}

TEST_F(ShopSeatsTest, ComputersAloneLeaveWhenBothAreDone) {
  Seats[1] = Seats[2] = &Computer;
  Scripted.Queue[1] = {CommandOf(Action::Leave)};
  Scripted.Queue[2] = {NoCommands, NoCommands, CommandOf(Action::Up), CommandOf(Action::Leave)};
  RunShopWith("");
  EXPECT_EQ(Players[1].Speed, 1);  // player 2 bought before it left
  EXPECT_FALSE(GameAbandoned);
}

TEST_F(ShopSeatsTest, APersonsKeyStopsTheShopOfComputersAlone) {
  Seats[1] = Seats[2] = &Computer;
  RunShopWith("wait 300 ms\nkey c");
  EXPECT_TRUE(GameAbandoned);
  EXPECT_EQ(Players[1].Speed, 0);  // the key bought nothing
}

// ---- The pause ---------------------------------------------------------------------

// The pause key again after two seconds of virtual time.
uint64_t ResumeAtMs;
void ResumeLater() {
  if (ResumeAtMs != 0 && headless::NowMs() >= ResumeAtMs) {
    headless::QueueKey(27);
    ResumeAtMs = 0;
  }
}

// Paused, a computer is never asked and a remote player's actions are
// dropped; afterwards every timer has moved on by the pause.
TEST_F(SeatsTest, APauseAsksNoComputerAndDropsTheRemotePlayersActions) {
  Seats[1] = &Computer;
  Seats[2] = &Remote;
  Scripted.Ticks = 0;
  Scripted.Queue[2] = {CommandOf(Action::Down), CommandOf(Action::Down), CommandOf(Action::Down)};
  const uint16_t lastFall = Players[1].LastFall;
  const uint16_t pausedBefore = RoundPausedTicks;
  const uint16_t ticksBefore = plat::TickCount();
  headless::QueueKey(27);  // Esc: no player binds it
  ResumeAtMs = headless::NowMs() + 2000;
  headless::SetKeyPollObserver(ResumeLater);
  RoundPass();
  headless::SetKeyPollObserver(nullptr);
  EXPECT_FALSE(GameAbandoned);
  EXPECT_EQ(Scripted.Asked[1], 0);
  EXPECT_TRUE(Scripted.Queue[2].empty());
  EXPECT_EQ(Players[2].Column, 4);
  const auto paused = static_cast<uint16_t>(plat::TickCount() - ticksBefore);
  EXPECT_GE(paused, 36);
  EXPECT_EQ(static_cast<uint16_t>(RoundPausedTicks - pausedBefore), paused);
  EXPECT_EQ(Players[1].LastFall, static_cast<uint16_t>(lastFall + paused));
  Scripted.Queue[2] = {CommandOf(Action::Down)};
  RoundPass();
  EXPECT_EQ(Scripted.Asked[1], 1);
  EXPECT_EQ(Players[2].Column, 5);
}

}  // namespace
