// The terminal's keys on a virtual clock: where the terminal reports
// releases, both players hold keys at once and each repeats on its own;
// elsewhere nothing repeats that the terminal did not send.
#include "platform/terminal/keyinput.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Player 1's Down ('c') and player 2's Down (keypad 2, Num Lock on), as
// kitty reports them.
const std::string P1Press = "\x1b[99u", P1Repeat = "\x1b[99;1:2u", P1Release = "\x1b[99;1:3u";
const std::string P2Press = "\x1b[57401;129u", P2Repeat = "\x1b[57401;129:2u", P2Release = "\x1b[57401;129:3u";

// Runs a timeline of (ms, bytes) on a fresh input, collecting repeats
// every 10 ms up to endMs as a waiting keyboard would; the keys as
// "t:keys" for each time something was queued.
std::string Play(bool repeating, const std::vector<std::pair<uint64_t, std::string>>& timeline, uint64_t endMs) {
  terminal::KeyInput input;
  input.Reset();
  input.SetRepeating(repeating);
  std::string out;
  size_t next = 0;
  for (uint64_t t = 0; t <= endMs; t += 10) {
    std::string keys;
    for (; next < timeline.size() && timeline[next].first <= t; ++next) {
      const std::string& bytes = timeline[next].second;
      input.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), t, keys);
    }
    input.Collect(t, keys);
    if (!keys.empty()) out += (out.empty() ? "" : " ") + std::to_string(t) + ":" + keys;
  }
  return out;
}

TEST(KeyInput, BothPlayersHoldKeysAndEachRepeatsOnItsOwn) {
  // The terminal's own repeats come in between and change nothing.
  const std::string keys = Play(true,
                                {{0, P1Press},
                                 {200, P2Press},
                                 {300, P1Repeat},
                                 {400, P2Repeat},
                                 {530, P1Repeat + P2Repeat},
                                 {850, P1Release},
                                 {1000, P2Release}},
                                1500);
  EXPECT_EQ(keys, "0:c 200:2 500:c 600:c 700:c2 800:c2 900:2");
}

TEST(KeyInput, WithoutReleasesTheTerminalsRepeatsAreTheRepeats) {
  // Releases not known to come: a press strikes once, and whatever the
  // terminal repeats strikes as it comes.
  EXPECT_EQ(Play(false, {{0, P1Press}, {200, P2Press}}, 1500), "0:c 200:2");
  EXPECT_EQ(Play(false, {{0, P1Press}, {500, P1Repeat}, {530, P1Repeat + P2Repeat}, {600, P1Release}}, 1500),
            "0:c 500:c 530:c2");
}

TEST(KeyInput, LegacyBytesStrikeOnceEvenWhileRepeating) {
  EXPECT_EQ(Play(true, {{0, "c"}, {100, "\x1bOA"}}, 1000), std::string("0:c 100:\0H", 10));
}

TEST(KeyInput, LosingTheFocusLetsEveryKeyGo) {
  EXPECT_EQ(Play(true, {{0, P1Press + P2Press}, {620, "\x1b[O"}, {700, "\x1b[I"}}, 1500), "0:c2 500:c2 600:c2");
}

TEST(KeyInput, AHeldKeyPressedAgainKeepsItsPace) {
  // A press of a held key (a terminal that sends presses for its repeats)
  // strikes, and the repeat keeps its own time.
  EXPECT_EQ(Play(true, {{0, P1Press}, {250, P1Press}, {560, P1Release}}, 1000), "0:c 250:c 500:c");
}

TEST(KeyInput, NothingHeldNothingDue) {
  terminal::KeyInput input;
  input.Reset();
  input.SetRepeating(true);
  EXPECT_EQ(input.NextDueMs(), plat::Typematic::Never);
  std::string keys;
  input.Feed(reinterpret_cast<const uint8_t*>(P1Press.data()), P1Press.size(), 1000, keys);
  EXPECT_EQ(input.NextDueMs(), 1500u);
  input.SetRepeating(false);
  EXPECT_EQ(input.NextDueMs(), plat::Typematic::Never);
}

// The start-up query: "CSI ? u" then "CSI c". Support only when the flags
// answer comes before the device attributes.
TEST(KeyInput, TheQueryIsAnsweredAsSupportOnlyWhenTheFlagsComeFirst) {
  const struct {
    const char* what;
    std::string answer;
    bool attributes, flags;
    int value;
  } cases[] = {
      {"kitty", "\x1b[?0u\x1b[?62;c", true, true, 0},
      {"kitty, flags pushed", "\x1b[?15u\x1b[?62;c", true, true, 15},
      {"tmux: attributes alone", "\x1b[?1;2c", true, false, 0},
      {"flags after the attributes", "\x1b[?1;2c\x1b[?3u", true, false, 0},
      {"nothing yet", "", false, false, 0},
      {"keys typed meanwhile", "x\x1b[?1u\x1b[?62;c", true, true, 1},
  };
  for (const auto& c : cases) {
    terminal::KeyInput input;
    input.Reset();
    input.ExpectAnswers();
    std::string keys;
    input.Feed(reinterpret_cast<const uint8_t*>(c.answer.data()), c.answer.size(), 0, keys);
    EXPECT_EQ(input.AttributesAnswered(), c.attributes) << c.what;
    EXPECT_EQ(input.FlagsAnswered(), c.flags) << c.what;
    EXPECT_EQ(input.AnsweredFlags(), c.value) << c.what;
    EXPECT_EQ(keys, c.answer[0] == 'x' ? "x" : "") << c.what;
  }
}

}  // namespace
