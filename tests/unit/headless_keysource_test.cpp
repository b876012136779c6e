// The headless backend's keys on demand: the source is asked only when no
// key is queued, told whether the program blocks, and may let time pass
// before it answers a blocking read.
#include <gtest/gtest.h>

#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace {

struct SourceLog {
  std::vector<bool> Calls;  // the blocking flag of each call
  std::vector<uint64_t> CallMs;
  uint64_t ArrivalMs = 0;   // the source's key is there from this time on
};
SourceLog Log;

void TimedSource(bool blocking) {
  Log.Calls.push_back(blocking);
  Log.CallMs.push_back(headless::NowMs());
  if (headless::NowMs() < Log.ArrivalMs) {
    if (!blocking) return;
    headless::Advance(Log.ArrivalMs - headless::NowMs());
  }
  headless::QueueExtended(59);
}

class KeySourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::Reset();
    Log = SourceLog{};
    headless::SetKeySource(TimedSource);
  }
  void TearDown() override { headless::SetKeySource(nullptr); }
};

TEST_F(KeySourceTest, KeyTestAsksWithoutBlockingAndSeesTheKeyOnceItArrives) {
  Log.ArrivalMs = 3;
  EXPECT_FALSE(plat::KeyPressed());  // t=1
  EXPECT_FALSE(plat::KeyPressed());  // t=2
  EXPECT_TRUE(plat::KeyPressed());   // t=3
  EXPECT_EQ(Log.Calls, (std::vector<bool>{false, false, false}));
  // Both bytes of the extended key were queued; no more asking until they are read.
  EXPECT_TRUE(plat::KeyPressed());
  EXPECT_EQ(plat::ReadKey(), 0);
  EXPECT_EQ(plat::ReadKey(), 59);
  EXPECT_EQ(Log.Calls.size(), 3u);
}

TEST_F(KeySourceTest, BlockingReadWaitsAsLongAsTheSourceLetsTimePass) {
  Log.ArrivalMs = 500;
  EXPECT_EQ(plat::ReadKey(), 0);
  EXPECT_EQ(headless::NowMs(), 500u);
  EXPECT_EQ(plat::ReadKey(), 59);
  EXPECT_EQ(Log.Calls, (std::vector<bool>{true}));
  EXPECT_EQ(Log.CallMs, (std::vector<uint64_t>{0}));
}

TEST_F(KeySourceTest, QueuedKeysComeFirstAndResetKeepsTheSource) {
  headless::QueueKey('a');
  EXPECT_TRUE(plat::KeyPressed());
  EXPECT_EQ(plat::ReadKey(), 'a');
  EXPECT_TRUE(Log.Calls.empty());
  headless::Reset();
  EXPECT_EQ(plat::ReadKey(), 0);
  EXPECT_EQ(Log.Calls, (std::vector<bool>{true}));
}

}  // namespace
