// Held keys repeating on their own, each at the PC keyboard's pace.
#include "platform/typematic.h"

#include <gtest/gtest.h>

namespace {

using plat::Typematic;

// The strokes collected at each of the given times.
std::string CollectAt(Typematic& keys, std::initializer_list<uint64_t> times) {
  std::string strokes;
  // Collect appends, so the result holds the strokes of all the times in order.
  for (uint64_t t : times) keys.Collect(t, strokes);
  return strokes;
}

TEST(Typematic, FirstRepeatAfterTheDelayThenTenASecond) {
  Typematic keys;
  keys.Press(1, "e", 1000);
  EXPECT_EQ(keys.NextDueMs(), 1500u);
  EXPECT_EQ(CollectAt(keys, {1000, 1499}), "");
  // Strokes fall due at 1500, 1600 and 1700; the call at 1599 adds nothing.
  EXPECT_EQ(CollectAt(keys, {1500, 1599, 1600, 1700}), "eee");
  EXPECT_EQ(keys.NextDueMs(), 1800u);
}

TEST(Typematic, TwoHeldKeysRepeatEachOnItsOwn) {
  Typematic keys;
  keys.Press(1, "e", 0);
  // The length is passed because the text begins with a zero byte, which would otherwise end it at
  // once.
  keys.Press(2, std::string("\0\x48", 2), 250);  // an extended key, held later
  EXPECT_EQ(CollectAt(keys, {500, 600}), "ee");
  // Key 1's stroke due at 700 is collected late, together with key 2's first at 250 + 500.
  EXPECT_EQ(CollectAt(keys, {750}), std::string("e\0\x48", 3));
  keys.Release(1);
  EXPECT_EQ(CollectAt(keys, {800, 850}), std::string("\0\x48", 2));
  EXPECT_TRUE(keys.AnyHeld());
}

TEST(Typematic, PressingAHeldKeyAgainIsTheInputsOwnRepeatAndChangesNothing) {
  Typematic keys;
  keys.Press(7, "d", 0);
  // Taken as a new press, this would move the first repeat to 950.
  keys.Press(7, "d", 450);
  EXPECT_EQ(keys.NextDueMs(), 500u);
}

TEST(Typematic, ALateCollectorGetsOneStrokeNotABurst) {
  Typematic keys;
  keys.Press(1, "c", 0);
  EXPECT_EQ(CollectAt(keys, {5000}), "c");
  // The next stroke is timed from the late collection, 5000 + 100, not from the missed 500.
  EXPECT_EQ(keys.NextDueMs(), 5100u);
}

TEST(Typematic, ReleaseAllStopsEveryRepeat) {
  Typematic keys;
  keys.Press(1, "e", 0);
  keys.Press(2, "8", 0);
  keys.ReleaseAll();
  EXPECT_FALSE(keys.AnyHeld());
  EXPECT_EQ(keys.NextDueMs(), Typematic::Never);
  EXPECT_EQ(CollectAt(keys, {600}), "");
}

TEST(Typematic, StrokesThatNoKeyCouldGiveAreNotHeld) {
  Typematic keys;
  keys.Press(1, "", 0);
  keys.Press(2, "abc", 0);
  EXPECT_FALSE(keys.AnyHeld());
  // Four more presses than can be held; the extra ones are dropped. Each held key then gives one
  // stroke at 500, so the length of strokes counts them.
  for (uint32_t id = 0; id < Typematic::MaxHeld + 4; ++id) keys.Press(id + 10, "x", 0);
  std::string strokes;
  keys.Collect(500, strokes);
  EXPECT_EQ(strokes.size(), static_cast<size_t>(Typematic::MaxHeld));
}

}  // namespace
