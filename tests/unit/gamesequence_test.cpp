// The game sequence: the result box and taunt, the level rise, the round-end
// wait and pay-out, and the game-over screen.
//
// Screen positions are (column, line), 1-based. Keys that must arrive after a
// flush come from a headless script.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/headless/driver.h"
#include "platform/headless/script.h"
#include "shop/shop.h"
#include "unit/round_fixture.h"

namespace {

using duel::ScreenAttr;
using duel::ScreenChar;
using duel::ScreenText;

// Each test gets a reset duel and a temporary file that receives the script's screen reports.
// Waits in the game are passed by scripted keys on the headless clock, so a test calls StartKeys
// before running a sequence that waits for a key.
class GameSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    duel::ResetDuel();
    Keyboard.ErrorBeepEnabled = 1;
    sink_ = std::tmpfile();
  }
  void TearDown() override {
    // The script writes to the sink, so it is stopped before the file is closed.
    headless::StopScript();
    std::fclose(sink_);
  }

  // Makes the script the source of keys from now on (times from now). The
  // machine is reset; the game state stays.
  void StartKeys(const std::string& scriptText) {
    headless::Script script;
    std::string error;
    // The long final wait keeps the script running after its last key, while the game code is
    // still finishing.
    ASSERT_TRUE(headless::ParseScript(scriptText + "\nwait 60000 ms\n", script, error)) << error;
    headless::StartScript(script, sink_);
    // The machine was reset when the script started, so the adapter has to be detected again.
    DetectAdapter();
  }

  // The seed whose first draw of Random(6) picks taunt t.
  static uint32_t SeedForTaunt(unsigned t) {
    // The search uses up a draw, so the caller must reset with the returned seed before running
    // the code under test.
    for (uint32_t seed = 1;; ++seed) {
      headless::Reset(seed);
      if (plat::Random(6) == t) return seed;
    }
  }

  std::FILE* sink_ = nullptr;
};

// ---- Result box and taunt ---------------------------------------------------------

void ExpectBox(int left, int top, int right, int bottom) {
  // The numbers are the double-line box characters: four corners here, then 186 for the sides and
  // 205 for the top and bottom edges.
  EXPECT_EQ(ScreenChar(left, top), 201) << "(" << left << ", " << top << ")";
  EXPECT_EQ(ScreenChar(right, top), 187) << "(" << right << ", " << top << ")";
  EXPECT_EQ(ScreenChar(left, bottom), 200) << "(" << left << ", " << bottom << ")";
  EXPECT_EQ(ScreenChar(right, bottom), 188) << "(" << right << ", " << bottom << ")";
  EXPECT_EQ(ScreenAttr(left, top), 0x02);
  for (int line = top + 1; line < bottom; ++line) {
    EXPECT_EQ(ScreenChar(left, line), 186);
    EXPECT_EQ(ScreenChar(right, line), 186);
  }
  for (int column = left + 1; column < right; ++column) {
    EXPECT_EQ(ScreenChar(column, top), 205);
    EXPECT_EQ(ScreenChar(column, bottom), 205);
  }
}

struct ResultCase {
  int Winner;
  bool EndOfGame;
  unsigned Taunt;
  int BoxLeft;
  int TauntBoxLeft, TauntBoxRight, TauntColumn;
};

// The result box is on the winner's side and the taunt on the loser's. Text starts at the centre,
// 55 or 15, less half its length rounded down: "go to peru!" has 11 characters, so it starts at 55
// - 5 = 50 and its box spans 49 to 61.
const ResultCase ResultCases[] = {
    {1, false, 4, 19, 52, 57, 53},  // "p-u!"
    {1, true, 5, 19, 49, 61, 50},   // "go to peru!"
    {2, false, 5, 59, 9, 21, 10},
    {2, true, 4, 59, 12, 17, 13},
    {1, false, 0, 19, 50, 60, 51},  // "you suck.", odd: centred on 55
    {2, false, 3, 59, 9, 21, 10},   // "give it up.", odd: centred on 15
};

TEST_F(GameSequenceTest, ResultBoxAndTauntGeometry) {
  for (const ResultCase& c : ResultCases) {
    SCOPED_TRACE("winner " + std::to_string(c.Winner) + " taunt " + std::to_string(c.Taunt));
    uint32_t seed = SeedForTaunt(c.Taunt);
    // SeedForTaunt has already drawn from this seed; resetting makes the taunt draw the first one
    // again.
    headless::Reset(seed);
    DetectAdapter();
    ShowRoundResult(c.EndOfGame, c.Winner);

    int x = c.BoxLeft;
    ExpectBox(x, 5, x + 15, 9);
    EXPECT_EQ(ScreenText(x + 1, 6, 14), c.EndOfGame ? " End of Game  " : " End of Round ");
    EXPECT_EQ(ScreenText(x + 1, 7, 14), std::string(14, ' '));
    EXPECT_EQ(ScreenText(x + 1, 8, 14), "   YOU WON!   ");
    EXPECT_EQ(ScreenAttr(x + 1, 6), 0x0F);
    EXPECT_EQ(ScreenAttr(x + 14, 8), 0x0F);

    std::string taunt = Taunts[c.Taunt];
    ExpectBox(c.TauntBoxLeft, 5, c.TauntBoxRight, 7);
    // The box is exactly as wide as its text plus the two side lines.
    EXPECT_EQ(c.TauntBoxRight - c.TauntBoxLeft - 1, static_cast<int>(taunt.size())) << "no margin";
    EXPECT_EQ(ScreenText(c.TauntColumn, 6, static_cast<int>(taunt.size())), taunt);
    EXPECT_EQ(ScreenAttr(c.TauntColumn, 6), 0x0F);
  }
}

TEST_F(GameSequenceTest, TauntTable) {
  const char* expected[] = {"you suck.", "pond scum.", "you bite.", "give it up.", "p-u!", "go to peru!"};
  for (int t = 0; t < 6; ++t) EXPECT_STREQ(Taunts[t], expected[t]);
}

TEST_F(GameSequenceTest, ResultBoxHidesWhatWasUnder) {
  // Fills the area of the box with visible characters, so a middle line that was merely skipped
  // would still show them.
  for (int line = 5; line <= 9; ++line) WriteAt(19, line, std::string(16, 'X'), 4, 0);
  ShowRoundResult(false, 1);
  EXPECT_EQ(ScreenText(20, 7, 14), std::string(14, ' '));
}

// ---- Level rise ------------------------------------------------------------------

struct RaiseCase {
  int16_t LimitBefore;
  int16_t LimitAfter;
  uint8_t SoundOn;
};

TEST_F(GameSequenceTest, RaiseLevel) {
  // The limit rises by one but stops at 12, with sound on or off.
  const RaiseCase cases[] = {{4, 5, 1}, {11, 12, 0}, {12, 12, 1}, {12, 12, 0}};
  for (const RaiseCase& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.LimitBefore) + " sound " + std::to_string(c.SoundOn));
    duel::ResetDuel();
    Match.Level = 7;
    Match.MinRows = 9;
    Match.LimitDistance = c.LimitBefore;
    Settings.SoundOn = c.SoundOn;
    RaiseLevel();
    EXPECT_EQ(Match.Level, 8);
    EXPECT_EQ(Match.LimitDistance, c.LimitAfter);
    EXPECT_EQ(Match.MinRows, 9) << "EndRound raises Min Rows itself";
    const auto& tones = headless::Tones();
    if (!c.SoundOn) {
      EXPECT_TRUE(tones.empty());
      // With sound off there are no tones to check, not even the closing silence.
      continue;
    }
    ASSERT_EQ(tones.size(), 11u);
    for (int i = 1; i <= 10; ++i) {
      // Ten rising tones start 20 ms apart: 2580 Hz at 0 ms for i = 1, up to 3300 Hz at 180 ms for
      // i = 10. The eleventh entry, with 0 Hz, turns the sound off.
      EXPECT_EQ(tones[i - 1].Hz, 2500u + 80u * i);
      EXPECT_EQ(tones[i - 1].Ms, 20u * (i - 1));
    }
    EXPECT_EQ(tones[10].Hz, 0u);
    // The call itself uses up this time: it returns 120 ms after the last rising tone began.
    EXPECT_EQ(headless::NowMs(), 300u);
  }
}

// ---- Round end ---------------------------------------------------------------------

struct EndRoundCase {
  int Winner;
  uint8_t BucksBefore;
  uint8_t BucksAfter;
};

TEST_F(GameSequenceTest, EndRoundPaysWaitsForEscRaisesAndShops) {
  // The winner gets 2 Bucks. From 254 the sum would be 256, which wraps to 0 in a byte, so it has
  // to stop at 255.
  const EndRoundCase cases[] = {{1, 5, 7}, {2, 0, 2}, {2, 254, 255}};
  for (const EndRoundCase& c : cases) {
    SCOPED_TRACE("winner " + std::to_string(c.Winner));
    duel::ResetDuel();
    Keyboard.ErrorBeepEnabled = 1;
    // With sound off the level rise is silent, which leaves the error beeps easy to pick out among
    // the recorded tones.
    Settings.SoundOn = 0;
    Match.Winner = static_cast<uint8_t>(c.Winner);
    Match.Level = 0;
    Match.MinRows = 5;
    Match.LimitDistance = 4;
    Players[c.Winner].Bucks = c.BucksBefore;
    // The loser's Bucks are set to a value that must come back unchanged.
    Players[3 - c.Winner].Bucks = 9;
    // The round-end screen at 150 ms; Esc ends the wait at 300 ms, the shop
    // is left at 1000 ms.
    std::rewind(sink_);
    StartKeys("wait 100 ms\nkey x <Enter> <Space>\nwait 50 ms\nscreen\nwait 150 ms\nkey <Esc>\n"
              "wait 700 ms\nkey <Esc>");
    // Queued after StartKeys, because starting the script resets the machine. If this Esc
    // survived, the wait would end before the scripted screen at 150 ms.
    headless::QueueKey(27);  // typed during the round: discarded before the wait
    EndRound();

    EXPECT_EQ(Players[c.Winner].Bucks, c.BucksAfter);
    EXPECT_EQ(Players[3 - c.Winner].Bucks, 9);
    EXPECT_EQ(Match.CurrentPlayer, c.Winner);
    EXPECT_EQ(Match.Level, 1);
    EXPECT_EQ(Match.LimitDistance, 5);
    EXPECT_EQ(Match.MinRows, 6);
    // Had the first Esc also closed the shop, the clock would have stopped near 300 ms.
    EXPECT_GE(headless::NowMs(), 1000u) << "the shop closed on the second Esc";

    // Three non-Esc keys, three error beeps, all before the Esc.
    const auto& tones = headless::Tones();
    int beeps = 0;
    // An error beep is recorded as three entries: 100 Hz, 150 Hz, off. Adding 2 to the index
    // avoids the unsigned underflow that subtracting from a short list's size would cause.
    for (size_t i = 0; i + 2 < tones.size(); ++i)
      if (tones[i].Hz == 100 && tones[i + 1].Hz == 150 && tones[i + 2].Hz == 0) {
        ++beeps;
        EXPECT_LT(tones[i].Ms, 300u);
      }
    EXPECT_EQ(beeps, 3);

    // The screen during the wait: the figure in the winner's Bucks box.
    std::fflush(sink_);
    std::rewind(sink_);
    std::string report;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, sink_)) report += buffer;
    size_t start = report.find("== screen t=150\n");
    ASSERT_NE(start, std::string::npos) << report;
    std::vector<std::string> lines;
    // The heading is 16 characters long with its line break, so the screen's first line starts
    // right after it.
    size_t at = start + 16;
    for (int l = 0; l < 25; ++l) {
      size_t end = report.find('\n', at);
      lines.push_back(report.substr(at, end - at));
      at = end + 1;
    }
    std::string figure = std::to_string(c.BucksAfter);
    // The report leaves out trailing blanks, so the line is padded to keep substr within range.
    std::string line8 = lines[7] + std::string(80, ' ');
    // A zero-based offset: 4 for player 1 and 54 for player 2, that is screen columns 5 and 55.
    EXPECT_EQ(line8.substr(50 * c.Winner - 46, figure.size()), figure) << line8;
    std::string line6 = lines[5] + std::string(80, ' ');
    EXPECT_NE(line6.find("End of Round"), std::string::npos);
    // Afterwards the shop's status line shows the new Bucks.
    EXPECT_EQ(ScreenText(21, 23 + c.Winner, static_cast<int>(figure.size())), figure);
    std::fclose(sink_);
    // A new file for each case; otherwise the search for the heading could find the previous
    // case's screen.
    sink_ = std::tmpfile();
  }
}

TEST_F(GameSequenceTest, EndRoundLevelUpSoundOnlyWithSoundOn) {
  Settings.SoundOn = 1;
  Match.Winner = 1;
  Match.LimitDistance = 4;
  StartKeys("wait 100 ms\nkey <Esc>\nwait 500 ms\nkey <Esc>");
  EndRound();
  const auto& tones = headless::Tones();
  ASSERT_FALSE(tones.empty());
  // 2580 Hz is the first tone of the level rise, 2500 + 80.
  EXPECT_EQ(tones.front().Hz, 2580u) << "the level-up sound comes first";
  EXPECT_GE(tones.front().Ms, 100u) << "after the Esc";
}

// ---- Game over -------------------------------------------------------------------

TEST_F(GameSequenceTest, EndGameBarsTextAndWait) {
  for (int winner = 1; winner <= 2; ++winner) {
    SCOPED_TRACE("winner " + std::to_string(winner));
    duel::ResetDuel();
    Match.Winner = static_cast<uint8_t>(winner);
    Match.Level = 3;
    Match.MinRows = 8;
    Match.LimitDistance = 7;
    Players[1].Bucks = 11;
    Players[2].Bucks = 22;
    // A key typed during the bars is discarded; the key at 1000 ms ends it.
    StartKeys("wait 100 ms\nkey a\nwait 900 ms\nkey b\nwait 10 ms");
    EndGame();
    EXPECT_GE(headless::NowMs(), 1000u);
    // The upper bound shows that the first key after the bars ends the wait, without a further
    // one.
    EXPECT_LT(headless::NowMs(), 1010u);
    EXPECT_FALSE(plat::KeyPressed());

    for (int line = 13; line <= 22; ++line) {
      EXPECT_EQ(ScreenChar(2, line), ' ') << "the frame column is untouched";
      EXPECT_EQ(ScreenChar(77, line), ' ');
      for (int column = 3; column <= 76; ++column) {
        // These ten cells hold the text instead of the bar and are checked separately below.
        bool text = line == 17 && column >= 35 && column <= 44;
        if (text) continue;
        ASSERT_EQ(ScreenChar(column, line), 178) << "(" << column << ", " << line << ")";
        ASSERT_EQ(ScreenAttr(column, line), 0x04);
      }
    }
    // Two blanks separate the words, which makes the text the ten characters the loop above leaves
    // out.
    EXPECT_EQ(ScreenText(35, 17, 10), "GAME  OVER");
    EXPECT_EQ(ScreenAttr(35, 17), 0x0F);
    int x = winner == 1 ? 19 : 59;
    EXPECT_EQ(ScreenText(x + 1, 6, 14), " End of Game  ");
    EXPECT_EQ(Players[1].Bucks, 11);
    EXPECT_EQ(Players[2].Bucks, 22);
    EXPECT_EQ(Match.Level, 3);
    EXPECT_EQ(Match.MinRows, 8);
    EXPECT_EQ(Match.LimitDistance, 7);
  }
}

TEST_F(GameSequenceTest, EndGameBarsCloseInWithWaits) {
  // During the second wait: lines 13, 22, 14 and 21 are done.
  std::rewind(sink_);
  // The picture is taken while the bars are still closing in; the key comes long after, when
  // EndGame is waiting for it.
  StartKeys("wait 100 ms\nscreen\nwait 1000 ms\nkey a");
  EndGame();
  std::fflush(sink_);
  std::rewind(sink_);
  std::string report;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, sink_)) report += buffer;
  size_t start = report.find("== screen t=100\n");
  ASSERT_NE(start, std::string::npos);
  std::vector<std::string> lines;
  size_t at = start + 16;
  for (int l = 0; l < 25; ++l) {
    size_t end = report.find('\n', at);
    lines.push_back(report.substr(at, end - at));
    at = end + 1;
  }
  // Two blanks for columns 1 and 2, then 74 shaded cells for columns 3 to 76. The report holds
  // character 178 as a multi-byte UTF-8 sequence, so whole lines are compared instead of single
  // bytes.
  std::string bar = "  ";
  for (int k = 0; k < 74; ++k) bar += "\u2593";
  for (int line : {13, 14, 21, 22}) EXPECT_EQ(lines[line - 1], bar) << "line " << line;
  // The bars go from both ends towards the middle, so these lines are still blank and the report
  // gives them as empty strings.
  for (int line : {15, 16, 17, 18, 19, 20}) EXPECT_EQ(lines[line - 1], "") << "line " << line;
}

}  // namespace
