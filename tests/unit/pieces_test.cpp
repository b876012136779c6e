// The piece catalogue: the shape table's turns, the orientation rings and
// their heads, releasing them, and the random choice from each piece set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "engine/match.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "screen/textscreen.h"

// Live heap blocks of this test program, to see that the rings leave nothing.
// GCC takes the replaced operator delete's free() for a mismatch with new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static long LiveBlocks = 0;

void* operator new(std::size_t size) {
  void* block = std::malloc(size ? size : 1);
  if (block == nullptr) throw std::bad_alloc();
  ++LiveBlocks;
  return block;
}
void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  --LiveBlocks;
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace {

// First and last mask of each type's group.
std::pair<int, int> Group(int type) {
  int first = 1;
  for (int t = 1; t < type; ++t) first += OrientationCount[t];
  return {first, first + OrientationCount[type] - 1};
}

// The mask number of a node, found by its position in its ring: the rings
// are walked from their heads, so compare by content within the group.
int MaskNumber(const OrientationNode* node, int type) {
  auto [first, last] = Group(type);
  for (int m = first; m <= last; ++m) {
    if (std::memcmp(node->Mask, ShapeTable[m], 16) == 0) return m;
  }
  return 0;
}

// Occupied cells as seen on screen: x = row offset (across), y = column
// offset (down), moved to touch the top and left.
using Shape = std::set<std::pair<int, int>>;

Shape Normalised(const Shape& cells) {
  int minX = 99, minY = 99;
  for (auto [x, y] : cells) minX = std::min(minX, x), minY = std::min(minY, y);
  Shape out;
  for (auto [x, y] : cells) out.insert({x - minX, y - minY});
  return out;
}

Shape ShapeOf(const uint8_t* mask) {
  Shape cells;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (mask[4 * i + j]) cells.insert({j, i});
  return Normalised(cells);
}

// A quarter turn counter-clockwise on a screen whose y runs down.
Shape TurnedCounterClockwise(const Shape& shape) {
  Shape out;
  for (auto [x, y] : shape) out.insert({y, -x});
  return Normalised(out);
}

Shape TurnedClockwise(const Shape& shape) {
  Shape out;
  for (auto [x, y] : shape) out.insert({-y, x});
  return Normalised(out);
}

class RingsTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildRings(); }
  void TearDown() override { FreeRings(); }
};

TEST(ShapeTableTest, GroupsAreSuccessiveCounterClockwiseTurns) {
  const int cellCount[PieceTypes + 1] = {0, 4, 4, 4, 4, 4, 4, 4, 1, 2, 3, 5, 5};
  int total = 0;
  for (int t = 1; t <= PieceTypes; ++t) {
    SCOPED_TRACE(t);
    auto [first, last] = Group(t);
    total += OrientationCount[t];
    for (int m = first; m <= last; ++m) {
      SCOPED_TRACE(m);
      const int previous = m == first ? last : m - 1;
      EXPECT_EQ(ShapeOf(ShapeTable[m]), TurnedCounterClockwise(ShapeOf(ShapeTable[previous])));
      EXPECT_EQ(static_cast<int>(ShapeOf(ShapeTable[m]).size()), cellCount[t]);
      for (int b = 0; b < 16; ++b) EXPECT_LE(ShapeTable[m][b], 1);
    }
  }
  EXPECT_EQ(total, MaskCount);
}

TEST(ShapeTableTest, SomeMasksByteForByte) {
  // Byte 4 x i + j: column offset i (screen line), row offset j (across).
  const uint8_t mask2[16] = {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  const uint8_t mask8[16] = {0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0};
  const uint8_t mask31[16] = {1, 1, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(ShapeTable[2], mask2, 16), 0);
  EXPECT_EQ(std::memcmp(ShapeTable[8], mask8, 16), 0);
  EXPECT_EQ(std::memcmp(ShapeTable[31], mask31, 16), 0);
}

TEST_F(RingsTest, HeadsAreTheLastMaskOfEachGroup) {
  for (int t = 1; t <= PieceTypes; ++t) {
    ASSERT_NE(RingHeads[t], nullptr) << t;
    EXPECT_EQ(MaskNumber(RingHeads[t], t), Group(t).second) << t;
  }
  EXPECT_EQ(std::memcmp(RingHeads[1]->Mask, ShapeTable[2], 16), 0);
}

// Forward from the head visits the group's masks last to first, Backward
// first to last after the head, and each ring closes on its head; so every
// one of the 31 masks sits in exactly one node, in table order.
TEST_F(RingsTest, WalksVisitEveryMaskOfTheGroupOnce) {
  std::set<const OrientationNode*> seen;
  for (int t = 1; t <= PieceTypes; ++t) {
    SCOPED_TRACE(t);
    auto [first, last] = Group(t);
    const OrientationNode* node = RingHeads[t];
    for (int m = last; m >= first; --m) {
      EXPECT_EQ(std::memcmp(node->Mask, ShapeTable[m], 16), 0) << "forward at mask " << m;
      EXPECT_EQ(node->Forward->Backward, node);
      EXPECT_EQ(node->Backward->Forward, node);
      EXPECT_TRUE(seen.insert(node).second);
      node = node->Forward;
    }
    EXPECT_EQ(node, RingHeads[t]);
    node = RingHeads[t]->Backward;
    for (int m = first; m < last; ++m) {
      EXPECT_EQ(std::memcmp(node->Mask, ShapeTable[m], 16), 0) << "backward at mask " << m;
      node = node->Backward;
    }
    EXPECT_EQ(node, RingHeads[t]);
  }
  EXPECT_EQ(static_cast<int>(seen.size()), MaskCount);
}

TEST_F(RingsTest, SmallRingsLinkToThemselvesOrEachOther) {
  for (int t : {7, 8, 11}) {
    EXPECT_EQ(RingHeads[t]->Forward, RingHeads[t]) << t;
    EXPECT_EQ(RingHeads[t]->Backward, RingHeads[t]) << t;
  }
  for (int t : {1, 5, 6, 9}) {
    const OrientationNode* other = RingHeads[t]->Forward;
    EXPECT_NE(other, RingHeads[t]) << t;
    EXPECT_EQ(RingHeads[t]->Backward, other) << t;
    EXPECT_EQ(other->Forward, RingHeads[t]) << t;
    EXPECT_EQ(other->Backward, RingHeads[t]) << t;
  }
}

TEST_F(RingsTest, TypeTwoWalks) {
  std::vector<int> forward, backward;
  const OrientationNode* node = RingHeads[2];
  for (int k = 0; k < 5; ++k, node = node->Forward) forward.push_back(MaskNumber(node, 2));
  node = RingHeads[2];
  for (int k = 0; k < 5; ++k, node = node->Backward) backward.push_back(MaskNumber(node, 2));
  EXPECT_EQ(forward, (std::vector<int>{6, 5, 4, 3, 6}));
  EXPECT_EQ(backward, (std::vector<int>{6, 3, 4, 5, 6}));
}

// Backward turns the shape counter-clockwise on screen, Forward clockwise.
TEST_F(RingsTest, LinksTurnTheShape) {
  for (int t = 1; t <= PieceTypes; ++t) {
    const OrientationNode* node = RingHeads[t];
    for (int k = 0; k < OrientationCount[t]; ++k, node = node->Forward) {
      SCOPED_TRACE(testing::Message() << "type " << t << " step " << k);
      EXPECT_EQ(ShapeOf(node->Backward->Mask), TurnedCounterClockwise(ShapeOf(node->Mask)));
      EXPECT_EQ(ShapeOf(node->Forward->Mask), TurnedClockwise(ShapeOf(node->Mask)));
    }
  }
}

TEST(RingsLifetimeTest, FreeRingsLeavesNothingAllocated) {
  const long before = LiveBlocks;
  BuildRings();
  EXPECT_EQ(LiveBlocks - before, MaskCount);
  FreeRings();
  EXPECT_EQ(LiveBlocks, before);
  for (int t = 1; t <= PieceTypes; ++t) EXPECT_EQ(RingHeads[t], nullptr) << t;
  // Built again, the rings are whole again.
  BuildRings();
  EXPECT_EQ(RingHeads[2]->Forward->Forward->Forward->Forward, RingHeads[2]);
  FreeRings();
  EXPECT_EQ(LiveBlocks, before);
}

// Each call draws exactly one number: the types follow the source's own
// sequence, one draw per type.
TEST(RandomPieceTypeTest, OneDrawPerCallMappedToThePool) {
  struct Case {
    uint8_t set;
    unsigned n;
    unsigned (*map)(unsigned);
  };
  const Case cases[] = {
      {0, 9, [](unsigned r) { return r + 1; }},
      {1, 7, [](unsigned r) { return r + 1; }},
      {2, 10, [](unsigned r) { return r + 1 > 7 ? r + 3 : r + 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.set));
    headless::Reset(1234);
    std::vector<unsigned> expected;
    for (int k = 0; k < 500; ++k) expected.push_back(c.map(plat::Random(c.n)));
    headless::Reset(1234);
    for (int k = 0; k < 500; ++k) ASSERT_EQ(RandomPieceType(c.set), expected[k]) << k;
  }
}

TEST(RandomPieceTypeTest, PoolsOverManyDraws) {
  const std::pair<uint8_t, std::set<int>> cases[] = {
      {0, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {1, {1, 2, 3, 4, 5, 6, 7}},
      {2, {1, 2, 3, 4, 5, 6, 7, 10, 11, 12}},
  };
  for (const auto& [set, pool] : cases) {
    SCOPED_TRACE(int(set));
    headless::Reset(99);
    std::map<int, int> counts;
    const int draws = 20000;
    for (int k = 0; k < draws; ++k) ++counts[RandomPieceType(set)];
    for (const auto& [type, count] : counts) {
      EXPECT_TRUE(pool.count(type)) << "type " << type;
    }
    // Every type of the pool comes up, each roughly equally often.
    const int share = draws / static_cast<int>(pool.size());
    for (int type : pool) {
      EXPECT_GT(counts[type], share * 8 / 10) << "type " << type;
      EXPECT_LT(counts[type], share * 12 / 10) << "type " << type;
    }
  }
}

// The screen's line 12 as text, printed as the process ends, so the parent
// of a death test can see what was shown.
void PrintLine12AtExit() {
  std::atexit([] {
    std::string line;
    for (int column = 1; column <= 80; ++column) line += static_cast<char>(CharAt(column, 12));
    std::fprintf(stderr, "line12=[%s] attr=%02X\n", line.c_str(),
                 plat::ScreenMemoryForReading()[2 * (11 * 80 + 28) + 1]);
  });
}

TEST(RandomPieceTypeDeathTest, UnknownSetStopsWithError14) {
  for (int set : {3, 4, 255}) {
    SCOPED_TRACE(set);
    EXPECT_EXIT(
        {
          headless::Reset();
          DetectAdapter();
          WriteAt(1, 12, "old text on line twelve", 2, 4);
          PrintLine12AtExit();
          RandomPieceType(static_cast<uint8_t>(set));
        },
        ::testing::ExitedWithCode(0),
        "line12=\\[ {28}Please notify Quorvex software = ERROR 14 {11}\\] attr=0F");
  }
}

}  // namespace
