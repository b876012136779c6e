// The headless machine: virtual clock and tick counter, key queue, tone
// log, seeded random numbers, and the end of a run blocked on a key.
#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <vector>

#include "platform/headless/driver.h"
#include "platform/headless/headless.h"
#include "platform/headless/script.h"
#include "platform/platform.h"

namespace {

// Drives the headless machine through the plat calls a program makes, then reads the outcome from
// the headless side: clock, tone log, key queue and screen memory. That state is global to the
// process, so the fixture resets it before each test. Time moves only through calls such as Delay,
// Advance and KeyPressed, which is why the expected times are exact. The death tests do without
// the fixture: the calls they check end the process, so they run in a child and are judged by exit
// code and error output.
class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override { headless::Reset(); }
};

struct TickCase {
  uint16_t Ticks0;
  uint64_t Ms;
  uint16_t Expected;
};

TEST_F(HeadlessTest, TickCounterFollowsTheClock) {
  // floor(ms * 18.2065 / 1000) added to the count at time 0, kept to 16 bits.
  const TickCase cases[] = {
      {0, 0, 0},           {0, 54, 0},          {0, 55, 1},        {0, 109, 1},
      {0, 110, 2},         {0, 1000, 18},       {0, 10000, 182},   {0, 60000, 1092},
      {100, 3600000, 107},  // 65543 ticks in the hour, wrapped
      {65535, 0, 65535},   {65535, 55, 0},      {65530, 330, 0},   {65530, 329, 65535},
      {0, 3599593, 65535}, {0, 3599594, 0},  // the 65536th tick
  };
  // Reset puts the clock back to 0, so Ms is an absolute time. From 65530, 330 ms adds
  // floor(6.008) = 6 ticks and wraps to 0, while 329 ms adds floor(5.99) = 5 and stays at 65535.
  for (const TickCase& c : cases) {
    headless::Reset(1, c.Ticks0);
    headless::Advance(c.Ms);
    EXPECT_EQ(plat::TickCount(), c.Expected) << "ticks0 " << c.Ticks0 << " at " << c.Ms << " ms";
  }
}

TEST_F(HeadlessTest, TicksAtIsExact) {
  // 18.2065 per second, with no floating-point drift over long runs.
  EXPECT_EQ(headless::TicksAt(10000000), 182065u);
  // One millisecond short, the exact value is about 182064.98, so rounding instead of flooring
  // would fail here.
  EXPECT_EQ(headless::TicksAt(9999999), 182064u);
  // Each block of 10000000 ms holds exactly 182065 ticks, so only the remainder has to be floored
  // and the expected value is exact in integers.
  EXPECT_EQ(headless::TicksAt(uint64_t{1} << 40), (uint64_t{1} << 40) / 10000000 * 182065 +
                                                       ((uint64_t{1} << 40) % 10000000) * 182065 / 10000000);
}

TEST_F(HeadlessTest, MsAfterTicksIsTheFirstMillisecondOfTheLaterTick) {
  for (uint64_t start : {0, 1, 54, 55, 999, 123456}) {
    for (uint64_t ticks : {0, 1, 2, 18, 1000}) {
      // From start 0, one tick later is 55 ms: TicksAt(54) is 0 and TicksAt(55) is 1.
      uint64_t ms = headless::MsAfterTicks(start, ticks);
      EXPECT_EQ(headless::TicksAt(ms), headless::TicksAt(start) + ticks) << start << "+" << ticks;
      // With zero ticks the target is the current tick, which ms - 1 may share, and at ms 0 the
      // subtraction would wrap.
      if (ms > 0 && ticks > 0) {
        EXPECT_LT(headless::TicksAt(ms - 1), headless::TicksAt(start) + ticks) << start << "+" << ticks;
      }
    }
  }
}

TEST_F(HeadlessTest, ClockMovesOnlyThroughTheProgramsCalls) {
  EXPECT_EQ(headless::NowMs(), 0u);
  plat::TickCount();
  plat::Random(10);
  plat::Sound(440);
  EXPECT_EQ(headless::NowMs(), 0u);
  EXPECT_FALSE(plat::KeyPressed());
  EXPECT_EQ(headless::NowMs(), 1u);
  // Each poll costs 1 ms, so 54 more reach 55 ms, the first millisecond of tick 1.
  for (int i = 0; i < 54; ++i) plat::KeyPressed();
  EXPECT_EQ(headless::NowMs(), 55u);
  EXPECT_EQ(plat::TickCount(), 1);
  plat::Delay(250);
  EXPECT_EQ(headless::NowMs(), 305u);
  plat::Delay(0);
  EXPECT_EQ(headless::NowMs(), 305u);
}

// A wait for a key ends at the scripted key's time, or at its own end.
TEST_F(HeadlessTest, KeyWithinWaitsForTheNextScriptedKeyOrItsEnd) {
  headless::Script script;
  std::string error;
  ASSERT_TRUE(headless::ParseScript("wait 300 ms\nkey a\nwait 1000 ms\n", script, error)) << error;
  std::FILE* sink = std::tmpfile();
  headless::StartScript(script, sink);
  EXPECT_FALSE(plat::KeyWithin(100));
  EXPECT_EQ(headless::NowMs(), 100u);
  // The full wait would last until 600 ms; the key scripted for 300 ms cuts it short.
  EXPECT_TRUE(plat::KeyWithin(500));
  EXPECT_EQ(headless::NowMs(), 300u);
  EXPECT_TRUE(plat::KeyWithin(500));  // a key already waiting: no time passes
  EXPECT_EQ(headless::NowMs(), 300u);
  EXPECT_EQ(plat::ReadKey(), 'a');
  EXPECT_FALSE(plat::KeyWithin(0));
  EXPECT_EQ(headless::NowMs(), 300u);
  // Stopped before its output stream is closed, so the script is not left with a closed file.
  headless::StopScript();
  std::fclose(sink);
}

TEST_F(HeadlessTest, KeysComeOutAsDosKeyBytes) {
  headless::QueueKey('a');
  headless::QueueExtended(72);
  headless::QueueText("Q\x1b");
  EXPECT_TRUE(plat::KeyPressed());
  const uint8_t expected[] = {'a', 0, 72, 'Q', 27};
  for (uint8_t byte : expected) EXPECT_EQ(plat::ReadKey(), byte);
  EXPECT_FALSE(plat::KeyPressed());
  // The two KeyPressed calls account for both milliseconds.
  EXPECT_EQ(headless::NowMs(), 2u);  // reading a waiting key takes no time
}

TEST_F(HeadlessTest, ClearKeysEmptiesTheQueue) {
  headless::QueueText("abc");
  headless::ClearKeys();
  EXPECT_FALSE(plat::KeyPressed());
}

TEST_F(HeadlessTest, ToneLogHoldsOnlyChanges) {
  plat::NoSound();  // already silent: nothing to log
  plat::Sound(440);
  plat::Delay(100);
  plat::Sound(440);  // same tone: nothing to log
  plat::Sound(220);
  plat::Delay(50);
  plat::NoSound();
  plat::NoSound();
  const std::vector<headless::ToneEvent>& tones = headless::Tones();
  ASSERT_EQ(tones.size(), 3u);
  EXPECT_EQ(tones[0].Ms, 0u);
  EXPECT_EQ(tones[0].Hz, 440u);
  EXPECT_EQ(tones[1].Ms, 100u);
  EXPECT_EQ(tones[1].Hz, 220u);
  EXPECT_EQ(tones[2].Ms, 150u);
  EXPECT_EQ(tones[2].Hz, 0u);
  headless::ClearTones();
  EXPECT_TRUE(headless::Tones().empty());
  plat::Sound(100);
  EXPECT_EQ(headless::Tones().size(), 1u);
}

TEST_F(HeadlessTest, RandomStaysInRangeAndCoversIt) {
  // No value lies below 0, so an empty range is defined to give 0.
  EXPECT_EQ(plat::Random(0), 0u);
  EXPECT_EQ(plat::Random(1), 0u);
  for (unsigned n : {2u, 7u, 12u, 37u}) {
    std::set<unsigned> seen;
    // With 2000 draws, missing one of even 37 values is practically impossible for an even spread.
    for (int i = 0; i < 2000; ++i) {
      unsigned value = plat::Random(n);
      ASSERT_LT(value, n);
      seen.insert(value);
    }
    EXPECT_EQ(seen.size(), n) << n;
  }
  unsigned big = plat::Random(0xFFFFFFFFu);
  EXPECT_LT(big, 0xFFFFFFFFu);
}

TEST_F(HeadlessTest, RandomIsReproducibleFromTheSeed) {
  auto draw = [](uint32_t seed) {
    headless::Reset(seed);
    // Randomize must not bring in real time or other outside state, or equal seeds would draw
    // different values.
    plat::Randomize();
    std::vector<unsigned> values;
    for (int i = 0; i < 20; ++i) values.push_back(plat::Random(1000));
    return values;
  };
  EXPECT_EQ(draw(5), draw(5));
  EXPECT_NE(draw(5), draw(6));
}

TEST_F(HeadlessTest, ResetStartsAFreshMachine) {
  headless::QueueText("x");
  plat::Sound(300);
  plat::Delay(500);
  plat::GotoXY(3, 3);
  plat::Write("x");
  headless::Reset(1, 42);
  EXPECT_EQ(headless::NowMs(), 0u);
  EXPECT_EQ(plat::TickCount(), 42);
  EXPECT_TRUE(headless::Tones().empty());
  EXPECT_FALSE(plat::KeyPressed());
  EXPECT_EQ(plat::ScreenMemoryForReading()[2 * (2 * 80 + 2)], ' ');
  plat::Sound(300);  // the tone state was reset too, so this is a change
  EXPECT_EQ(headless::Tones().size(), 1u);
}

TEST(HeadlessDeathTest, BlockingReadWithNoKeyEndsTheRun) {
  EXPECT_EXIT(
      {
        headless::Reset();
        dup2(2, 1);  // so the end line can be matched
        plat::Delay(40);
        plat::ReadKey();
      },
      ::testing::ExitedWithCode(100), "== end t=40\n");
}

TEST(HeadlessDeathTest, ExitPrintsItsMessageAndCode) {
  // The anchors demand that nothing else reaches the error output; without a message it must stay
  // empty.
  EXPECT_EXIT(plat::Exit(3, "ERROR 14"), ::testing::ExitedWithCode(3), "^ERROR 14\n$");
  EXPECT_EXIT(plat::Exit(0), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
