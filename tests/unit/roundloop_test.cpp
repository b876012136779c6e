// The round loop on the virtual clock: gravity and its wrap-around, the lock
// delay, keys for both players, the round-over test and the game tune.
#include <gtest/gtest.h>

#include "engine/roundloop.h"
#include "unit/round_fixture.h"

using namespace duel;

namespace {

constexpr KeyRecord Unbound{0, 0, 38};

KeyRecord Key(char c) {
  const auto ch = static_cast<uint8_t>(c);
  return KeyRecord{ch, 0, ClassifyKey(ch, 0)};
}

struct RoundLoopTest : ::testing::Test {
  void SetUp() override { Start(); }
  void Start(uint16_t ticks0 = 0) {
    ResetDuel(1, ticks0);
    FillRow(19, 15);
    for (int p = 1; p <= 2; ++p) {
      PlayerRecord& player = Players[p];
      KeyBindings& keys = Bindings[p];
      keys.UpKey = keys.DownKey = keys.DropKey = keys.LowerKey = keys.RotateKey = Unbound;
      player.FallInterval = 30000;  // no gravity unless a test asks for it
      player.LastFall = plat::TickCount();
    }
    PlacePiece(1, 8, 20, 1, 2);
    PlacePiece(2, 8, 20, 10, 34);
  }
};

// Runs passes until the tick counter has moved on by n ticks.
void PassTicks(int n) {
  const uint16_t start = plat::TickCount();
  while (static_cast<uint16_t>(plat::TickCount() - start) < n) RoundPass();
}

// ---- Gravity ----------------------------------------------------------------------

TEST_F(RoundLoopTest, APieceFallsOneRowEveryIntervalPlusOneTicks) {
  struct Case {
    int interval;
    uint16_t ticks0;
  } cases[] = {{18, 0}, {0, 0}, {4, 100}, {18, 65500}, {22, 65530}, {0, 65534}};
  for (const auto& c : cases) {
    SCOPED_TRACE("interval " + std::to_string(c.interval) + " from tick " + std::to_string(c.ticks0));
    Start(c.ticks0);
    PlacePiece(1, 8, 20, 4, 1);
    Players[1].FallInterval = static_cast<int16_t>(c.interval);
    uint16_t last = plat::TickCount();
    Players[1].LastFall = last;
    for (int fall = 1; fall <= 5; ++fall) {
      const int row = Players[1].Row;
      while (Players[1].Row == row) RoundPass();
      const uint16_t now = plat::TickCount();
      EXPECT_EQ(static_cast<uint16_t>(now - last), c.interval + 1) << "fall " << fall;
      EXPECT_EQ(Players[1].Row, row + 1);
      EXPECT_EQ(Players[1].LastFall, now);
      last = now;
    }
  }
}

TEST_F(RoundLoopTest, BothPlayersFallIndependently) {
  Players[1].FallInterval = 2;
  Players[2].FallInterval = 5;
  Players[1].LastFall = Players[2].LastFall = plat::TickCount();
  PassTicks(18);
  EXPECT_EQ(Players[1].Row, 2 + 6);
  EXPECT_EQ(Players[2].Row, 34 - 3);
}

TEST_F(RoundLoopTest, ALandedPieceLocksAtTheSecondBlockedStep) {
  PlacePiece(1, 8, 20, 4, 17);  // resting on the Divider
  Players[1].FallInterval = 0;
  Players[1].NextType = 7;
  Players[1].LastFall = plat::TickCount();
  PassTicks(1);
  EXPECT_EQ(Players[1].LockCount, 1);
  EXPECT_EQ(Well[18][4], 0);
  EXPECT_EQ(Players[1].Row, 17);
  PassTicks(1);
  EXPECT_EQ(Well[18][4], 8);
  EXPECT_EQ(Players[1].PieceType, 7);
  EXPECT_EQ(Players[1].Row, 0);
  EXPECT_EQ(Players[1].LockCount, 0);
}

TEST_F(RoundLoopTest, AFallAfterASidewaysMoveResetsTheLockCount) {
  Well[11][4] = 3;
  PlacePiece(1, 8, 20, 4, 9);  // resting on the cell at row 11
  Bindings[1].DownKey = Key('s');
  Players[1].FallInterval = 0;
  Players[1].LastFall = plat::TickCount();
  PassTicks(1);
  EXPECT_EQ(Players[1].LockCount, 1);
  headless::QueueKey('s');  // column 5 is open below
  PassTicks(1);
  EXPECT_EQ(Players[1].Column, 5);
  EXPECT_EQ(Players[1].Row, 10);
  EXPECT_EQ(Players[1].LockCount, 0);
  EXPECT_EQ(Well[10][4], 0);
}

// ---- Keys --------------------------------------------------------------------------

TEST_F(RoundLoopTest, DropLocksAtOnceAndTheNewPieceWaitsAFullInterval) {
  PlacePiece(1, 8, 20, 4, 5);
  Bindings[1].DropKey = Key('d');
  Players[1].FallInterval = 18;
  Players[1].NextType = 8;
  Players[1].LastFall = plat::TickCount();
  PassTicks(15);  // the old piece had nearly waited its interval
  headless::QueueKey('d');
  RoundPass();
  EXPECT_EQ(Well[18][4], 8);
  EXPECT_EQ(Players[1].Row, 0);
  const uint16_t spawned = Players[1].LastFall;
  while (Players[1].Row == 0) RoundPass();
  EXPECT_EQ(static_cast<uint16_t>(plat::TickCount() - spawned), 19);
}

TEST_F(RoundLoopTest, LowerMovesTwoRowsOnlyWhenEnabled) {
  struct Case {
    const char* name;
    int p;
    bool enabled;
    int startRow;
    int endRow;
  } cases[] = {
      {"player 1 enabled", 1, true, 5, 7},
      {"player 1 disabled", 1, false, 5, 5},
      {"player 2 enabled", 2, true, 30, 28},
      {"player 2 disabled", 2, false, 30, 30},
      {"player 1 one row above the Divider", 1, true, 16, 17},
  };
  for (const auto& c : cases) {
    Start();
    PlacePiece(c.p, 8, 20, 4, c.startRow);
    Bindings[c.p].LowerKey = Key('l');
    Players[c.p].LowerEnabled = c.enabled ? 1 : 0;
    headless::QueueKey('l');
    RoundPass();
    EXPECT_EQ(Players[c.p].Row, c.endRow) << c.name;
  }
}

TEST_F(RoundLoopTest, AKeyBoundToSeveralActionsDoesThemAllInOrder) {
  // Down before Drop: the piece is stamped one column further down.
  PlacePiece(1, 8, 20, 4, 5);
  Bindings[1].DownKey = Bindings[1].DropKey = Key('k');
  headless::QueueKey('k');
  RoundPass();
  EXPECT_EQ(Well[18][5], 8);
  EXPECT_EQ(Well[18][4], 0);

  // Rotate before Drop: the turned shape is what locks.
  Start();
  PlacePiece(1, 1, 2, 4, 5);  // four cells in column 5
  Bindings[1].RotateKey = Bindings[1].DropKey = Key('k');
  headless::QueueKey('k');
  RoundPass();
  for (int c = 4; c <= 7; ++c) EXPECT_EQ(Well[18][c], 1) << c;

  // Drop before Lower: Lower moves the new piece.
  Start();
  PlacePiece(1, 8, 20, 4, 5);
  Players[1].NextType = 8;
  Players[1].LowerEnabled = 1;
  Bindings[1].DropKey = Bindings[1].LowerKey = Key('k');
  headless::QueueKey('k');
  RoundPass();
  EXPECT_EQ(Well[18][4], 8);
  EXPECT_EQ(Players[1].Row, 2);
}

TEST_F(RoundLoopTest, AKeyBoundForBothPlayersActsForPlayer1First) {
  // No Divider here. Player 1's pair lands on the cell at row 28 and locks
  // into row 27; player 2's single cell falls down column 4 and lands on
  // that lock only if player 1 dropped first.
  FillRow(19, 0);
  Well[28][5] = 3;
  PlacePiece(1, 9, 22, 4, 24);
  PlacePiece(2, 8, 20, 4, 34);
  Bindings[1].DropKey = Bindings[2].DropKey = Key('x');
  headless::QueueKey('x');
  RoundPass();
  EXPECT_EQ(Well[27][4], 9);
  EXPECT_EQ(Well[28][4], 8);
  EXPECT_EQ(Well[1][4], 0);
  EXPECT_EQ(Match.CurrentKey.Character, 'x');
}

TEST_F(RoundLoopTest, OnlyOneKeyIsReadPerPass) {
  Bindings[1].DownKey = Key('s');
  PlacePiece(1, 8, 20, 4, 5);
  headless::QueueKey('s');
  headless::QueueKey('s');
  RoundPass();
  EXPECT_EQ(Players[1].Column, 5);
  RoundPass();
  EXPECT_EQ(Players[1].Column, 6);
}

// ---- Round over ---------------------------------------------------------------------

TEST_F(RoundLoopTest, RoundOverDecidesTheRoundOrTheGame) {
  struct Case {
    const char* name;
    uint8_t toppedOut1, toppedOut2;
    int divider, limit1, limit2;
    bool over;
    uint8_t gameOver, winner;
  } cases[] = {
      {"nothing decided", 0, 0, 19, 15, 23, false, 0, 0},
      {"Divider one row short of player 1's limit", 0, 0, 16, 15, 23, false, 0, 0},
      {"Divider one row short of player 2's limit", 0, 0, 22, 15, 23, false, 0, 0},
      {"Divider at player 1's limit", 0, 0, 15, 15, 23, true, 0, 2},
      {"Divider at player 2's limit", 0, 0, 23, 15, 23, true, 0, 1},
      {"Divider at player 1's far limit", 0, 0, 7, 7, 31, true, 0, 2},
      {"Divider at player 2's far limit", 0, 0, 31, 7, 31, true, 0, 1},
      {"player 1 topped out", 1, 0, 19, 15, 23, true, 1, 2},
      {"player 2 topped out", 0, 1, 19, 15, 23, true, 1, 1},
      {"both topped out", 1, 1, 19, 15, 23, true, 1, 2},
      {"topping out beats the Divider", 0, 1, 15, 15, 23, true, 1, 1},
  };
  for (const auto& c : cases) {
    Players[1].ToppedOut = c.toppedOut1;
    Players[2].ToppedOut = c.toppedOut2;
    Players[1].LimitRow = static_cast<int16_t>(c.limit1);
    Players[2].LimitRow = static_cast<int16_t>(c.limit2);
    Match.DividerRow = static_cast<int16_t>(c.divider);
    Match.GameOver = 1;
    Match.Winner = 0;
    EXPECT_EQ(RoundOver(), c.over) << c.name;
    EXPECT_EQ(Match.GameOver, c.gameOver) << c.name;
    EXPECT_EQ(Match.Winner, c.winner) << c.name;
  }
}

// ---- Music --------------------------------------------------------------------------

TEST_F(RoundLoopTest, TheGameTuneIsQueuedOnlyWithSoundAndMusicOn) {
  struct Case {
    uint8_t soundOn, musicOn;
    bool queued;
  } cases[] = {{0, 0, false}, {1, 0, false}, {0, 1, false}, {1, 1, true}};
  for (const auto& c : cases) {
    Start();
    Settings.SoundOn = c.soundOn;
    Settings.MusicOn = c.musicOn;
    PassTicks(3);
    EXPECT_EQ(MusicBusy(), c.queued) << int(c.soundOn) << int(c.musicOn);
    EXPECT_EQ(headless::Tones().empty(), !c.queued);
  }
}

// ---- The idle promise ------------------------------------------------------------

// What a pass can change without a key: the pieces, their timing, the music.
struct PassState {
  int16_t Row[3], Column[3];
  uint16_t LastFall[3];
  uint8_t LockCount[3];
  uint8_t Playing;
  uint16_t StartTick;
  const NoteEntry* Head;
  size_t Tones;
  bool operator==(const PassState&) const = default;
};

PassState Snapshot() {
  PassState s{};
  for (int p = 1; p <= 2; ++p) {
    s.Row[p] = Players[p].Row;
    s.Column[p] = Players[p].Column;
    s.LastFall[p] = Players[p].LastFall;
    s.LockCount[p] = Players[p].LockCount;
  }
  s.Playing = Music.Playing;
  s.StartTick = Music.StartTick;
  s.Head = Music.Head;
  s.Tones = headless::Tones().size();
  return s;
}

// The terminal sleeps through the ticks a pass promises to leave alone, so a
// promise that runs past the next gravity step or note change would make the
// game late. Every pass before a promised tick must change nothing, and the
// promise must not be needlessly short: the game tune and gravity still
// leave most ticks idle.
TEST_F(RoundLoopTest, APassChangesNothingBeforeThePromisedTick) {
  struct Case {
    uint16_t ticks0;
    int interval;
    uint8_t music;
    bool mostlyIdle;  // gravity on every tick leaves no tick idle
  } cases[] = {{0, 18, 1, true}, {65400, 4, 1, true}, {100, 0, 1, false}, {0, 18, 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("from tick " + std::to_string(c.ticks0) + " interval " + std::to_string(c.interval));
    Start(c.ticks0);
    Settings.SoundOn = Settings.MusicOn = c.music;
    PlacePiece(1, 8, 20, 4, 1);
    PlacePiece(2, 8, 20, 7, 36);
    for (int p = 1; p <= 2; ++p) {
      Players[p].FallInterval = static_cast<int16_t>(c.interval);
      Players[p].LastFall = plat::TickCount();
    }
    int idleTicks = 0, ticks = 0;
    uint16_t lastTick = plat::TickCount();
    for (int pass = 0; pass < 40000; ++pass) {
      uint16_t promised;
      const bool promise = headless::LastIdlePromise(promised);
      const PassState before = Snapshot();
      RoundPass();
      PromiseIdleTicks();
      // The pass's own key test moves the clock; judge by where it ended.
      const uint16_t now = plat::TickCount();
      const uint16_t ahead = static_cast<uint16_t>(promised - now);
      const bool idle = promise && ahead != 0 && ahead < 0x8000;
      if (now != lastTick) {
        ++ticks;
        if (idle) ++idleTicks;
        lastTick = now;
      }
      if (idle) {
        ASSERT_TRUE(Snapshot() == before) << "pass " << pass << " at tick " << now;
      }
    }
    EXPECT_GT(ticks, 0);
    if (c.mostlyIdle) {
      EXPECT_GT(idleTicks * 3, ticks) << idleTicks << " of " << ticks << " ticks promised idle";
    }
  }
}

// ---- A whole round --------------------------------------------------------------------

TEST_F(RoundLoopTest, PlayRoundRunsUntilATopOutAndStopsTheMusic) {
  Match.Level = 11;  // every piece falls on every tick
  Settings.SoundOn = Settings.MusicOn = 1;
  // Left over from an earlier round: must not end this one at once.
  Players[1].ToppedOut = Players[2].ToppedOut = 1;
  PlayRound();
  EXPECT_EQ(Match.GameOver, 1);
  ASSERT_TRUE(Match.Winner == 1 || Match.Winner == 2);
  EXPECT_EQ(Players[3 - Match.Winner].ToppedOut, 1);
  EXPECT_GT(headless::NowMs(), 1000u);  // not ended by the stale flags
  EXPECT_FALSE(MusicBusy());
  EXPECT_FALSE(headless::Tones().empty());
  EXPECT_EQ(headless::Tones().back().Hz, 0u);  // silent once the round is over
  EXPECT_EQ(Match.DividerRow, 19);
}

// The round's result and the flush of keys after it must not wait on a
// promise made while the round ran.
TEST_F(RoundLoopTest, NoIdlePromiseOutlivesTheRound) {
  Settings.SoundOn = Settings.MusicOn = 1;
  PlayRound();  // level 0: pieces stack up until one tops out
  EXPECT_EQ(Match.GameOver, 1);
  uint16_t tick;
  EXPECT_FALSE(headless::LastIdlePromise(tick));
}

}  // namespace
