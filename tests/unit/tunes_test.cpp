// The built-in tune tables: the jingle's two parts note for note, and the
// shape the game tune must keep (length, rests, total time, pitches and
// durations in use, its opening and its close).
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <vector>

#include "sound/music.h"

namespace {

void ExpectNotes(const Note* got, const std::vector<Note>& want) {
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].Frequency, want[i].Frequency) << "entry " << i;
    EXPECT_EQ(got[i].Duration, want[i].Duration) << "entry " << i;
  }
}

TEST(Jingle, Tables) {
  ExpectNotes(JingleA, {{392, 160}, {440, 160}, {493, 160}, {523, 320}, {0, 320}, {329, 320},
                        {0, 320}, {349, 320}, {370, 160}, {392, 160}, {0, 160}});
  ExpectNotes(JingleB, {{392, 160}, {440, 160}, {493, 160}, {523, 320}, {0, 960}, {392, 160},
                        {466, 224}, {0, 96}, {493, 224}, {0, 96}, {523, 160}});
}

TEST(GameTune, CountsAndTotalTime) {
  int rests = 0;
  uint32_t total = 0;
  for (const Note& n : GameTune) {
    rests += n.Frequency == 0;
    total += n.Duration;
  }
  EXPECT_EQ(std::size(GameTune), 672u);
  EXPECT_EQ(rests, 318);
  EXPECT_EQ(total, 83560u);
}

TEST(GameTune, UsesExactlyTheScalesPitchesAndOnlyItsDurations) {
  const std::set<uint16_t> pitches = {147, 165, 175, 196, 220, 247, 262, 294, 330, 349, 392, 440,
                                      466, 494, 523, 587, 659, 698, 784, 880, 932, 988, 1047};
  const std::set<uint16_t> durations = {12,  24,  40,  44,  48,  72,  96,  120,
                                        160, 176, 192, 240, 288, 384, 4000};
  std::set<uint16_t> heard;
  for (int i = 0; i < GameTuneLength; ++i) {
    const Note& n = GameTune[i];
    if (n.Frequency != 0) {
      EXPECT_TRUE(pitches.count(n.Frequency)) << "entry " << i;
      heard.insert(n.Frequency);
    }
    EXPECT_TRUE(durations.count(n.Duration)) << "entry " << i;
  }
  EXPECT_EQ(heard, pitches);
}

TEST(GameTune, OpeningAndClose) {
  ExpectNotes(GameTune, {{0, 120}, {880, 48}, {0, 12}, {988, 48}, {0, 12}, {1047, 192},
                         {0, 48}, {1047, 96}, {0, 24}, {1047, 96}, {0, 24}, {1047, 192}});
  ExpectNotes(GameTune + GameTuneLength - 7,
              {{587, 160}, {0, 40}, {587, 160}, {0, 40}, {1047, 160}, {0, 40}, {0, 4000}});
}

// Sounding notes are mostly cut short by a rest of a quarter of their length,
// so repeated pitches are heard apart.
TEST(GameTune, NotesAreSeparatedByShortRests) {
  int sounding = 0;
  int separated = 0;
  for (int i = 0; i + 1 < GameTuneLength; ++i) {
    const Note& n = GameTune[i];
    if (n.Frequency == 0) continue;
    ++sounding;
    const Note& next = GameTune[i + 1];
    if (next.Frequency != 0) continue;
    ++separated;
    EXPECT_EQ(next.Duration * 4, n.Duration) << "entry " << i;
  }
  EXPECT_GT(separated * 4, sounding * 3);
  // The tune is long enough to wander: not one note played over and over.
  std::set<uint16_t> used;
  for (const Note& n : GameTune) used.insert(n.Frequency);
  EXPECT_GE(used.size(), 15u);
}

}  // namespace
