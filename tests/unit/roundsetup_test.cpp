// Round set-up: the whole first-round screen against a stored dump, the
// limit markers, interest, fall intervals, feature letters and the round
// fields of both players.
//
// The dump (fixtures/round1_screen.txt) holds the 25 screen lines as UTF-8
// text, then the 25 lines of attributes as two hex digits a cell. Run with
// UPDATE=1 to rewrite it, then read it before keeping it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/cp437.h"
#include "unit/round_fixture.h"

using namespace duel;

namespace {

// Checks what one SetUpRound call leaves on the headless screen, in the Well and in the Match and
// Players records. Each test starts from the reset machine that SetUp prepares, changes the few
// inputs it is about, calls SetUpRound, then reads cells and fields back. Inputs must be set
// between those two calls: the reset clears the match and player records, and the screen is drawn
// from what they hold when SetUpRound runs. The tests that loop over a table call SetUp again for
// each case, so that nothing carries over from the case before.
struct RoundSetUpTest : ::testing::Test {
  void SetUp() override {
    ResetDuel();
    // The start of a game: Level 0, Min Rows 5, limit distance 4.
    Match.Level = 0;
    Match.MinRows = 5;
    Match.LimitDistance = 4;
    // ResetDuel has already put the Divider on row 19, the row the tests expect. Moving it to 7
    // makes that check prove that SetUpRound writes the field.
    Match.DividerRow = 7;
    FillRow(30, 5);  // left over from an earlier round
  }
};

// Characters and attributes go in separate blocks, so a wrong colour shows up as a difference in
// the second block alone. ScreenChar and ScreenAttr count from 1, hence the loop bounds.
std::string ScreenDump() {
  std::string out;
  for (int line = 1; line <= 25; ++line) {
    for (int column = 1; column <= 80; ++column) plat::AppendUtf8(out, plat::Cp437ToUnicode(ScreenChar(column, line)));
    out += '\n';
  }
  for (int line = 1; line <= 25; ++line) {
    for (int column = 1; column <= 80; ++column) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", ScreenAttr(column, line));
      out += hex;
    }
    out += '\n';
  }
  return out;
}

TEST_F(RoundSetUpTest, FirstRoundScreenMatchesTheStoredDump) {
  SetUpRound();
  const std::string dump = ScreenDump();
  const auto path = std::filesystem::path(__FILE__).parent_path() / "fixtures" / "round1_screen.txt";
  // The null test must come first, since a std::string cannot be built from a null pointer. Only
  // the exact value 1 rewrites the dump; UPDATE=0 just compares.
  if (const char* update = std::getenv("UPDATE"); update && std::string(update) == "1") {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is opened for reading below.
    std::ofstream(path, std::ios::binary) << dump;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(dump, expected.str());
}

TEST_F(RoundSetUpTest, FrameMarkersAndPanelAtTheirPlaces) {
  SetUpRound();
  // Frame: lines 12 and 23 over 78 cells, columns 1, 2, 77, 78 between.
  for (int column = 1; column <= 78; ++column) {
    for (int line : {12, 23}) {
      EXPECT_EQ(ScreenChar(column, line), 219);
      EXPECT_EQ(ScreenAttr(column, line), 0x0F);
    }
  }
  EXPECT_EQ(ScreenChar(79, 12), ' ');
  for (int line = 13; line <= 22; ++line) {
    // Well row r takes screen columns 1 + 2r and 2 + 2r, so row 1 starts at column 3 and row 37
    // ends at 76, just inside these frame columns.
    for (int column : {1, 2, 77, 78}) EXPECT_EQ(ScreenChar(column, line), 219) << column << "," << line;
  }
  // Limit markers of rows 15 and 23.
  for (int column : {31, 32, 47, 48}) {
    // The limits lie four rows either side of the Divider: 19 - 4 = 15 starts at column 31, and 19
    // + 4 = 23 at column 47. Codes 31 and 30 are the down and up triangles of code page 437,
    // pointing at the Well from above and below.
    EXPECT_EQ(ScreenChar(column, 11), 31);
    EXPECT_EQ(ScreenChar(column, 24), 30);
    EXPECT_EQ(ScreenAttr(column, 11), 0x0F);
    EXPECT_EQ(ScreenAttr(column, 24), 0x0F);
  }
  EXPECT_EQ(ScreenChar(30, 11), ' ');
  EXPECT_EQ(ScreenChar(33, 11), ' ');
  // Titles in the players' colours and the middle boxes in 14.
  struct Title {
    int column, line;
    const char* text;
    uint8_t attr;
  } titles[] = {
      {2, 1, "Lines", 0x04},     {19, 1, "Next", 0x04},     {2, 6, "Bucks", 0x04},
      {19, 8, "Features", 0x04}, {52, 1, "Lines", 0x09},    {69, 1, "Next", 0x09},
      {52, 6, "Bucks", 0x09},    {69, 8, "Features", 0x09}, {37, 1, "Level", 0x0E},
      {35, 6, "Min Rows", 0x0E}, {40, 2, "0", 0x0E},        {40, 7, "5", 0x0E},
      {5, 8, "0", 0x04},         {55, 8, "0", 0x04},
  };
  for (const auto& t : titles) {
    EXPECT_EQ(ScreenText(t.column, t.line, static_cast<int>(std::strlen(t.text))), t.text) << t.text;
    EXPECT_EQ(ScreenAttr(t.column, t.line), t.attr) << t.text;
  }
  // Box corners.
  struct Corner {
    int column, line;
    uint8_t character;
  } corners[] = {{1, 1, 201},  {9, 4, 188},  {18, 1, 201}, {29, 7, 188}, {1, 6, 201},
                 {9, 10, 188}, {18, 8, 201}, {29, 10, 188}, {51, 1, 201}, {79, 7, 188},
                 {36, 1, 201}, {44, 3, 188}, {34, 6, 201}, {46, 8, 188}};
  // 201 is the top left and 188 the bottom right corner of a double-line box, so a pair such as
  // (1, 1) and (9, 4) fixes both its place and its size.
  for (const auto& c : corners) EXPECT_EQ(ScreenChar(c.column, c.line), c.character) << c.column << "," << c.line;
  // The Lines box is empty until the first lock.
  EXPECT_EQ(ScreenChar(5, 3), ' ');
  EXPECT_EQ(ScreenChar(55, 3), ' ');
}

TEST_F(RoundSetUpTest, WellIsEmptyButTheDividerOnRow19) {
  SetUpRound();
  EXPECT_EQ(Match.DividerRow, 19);
  for (int r = 1; r <= WellRows; ++r)
    for (int c = 1; c <= WellColumns; ++c) EXPECT_EQ(Well[r][c], r == 19 ? 15 : 0) << r << "," << c;
  for (int line = 13; line <= 22; ++line) {
    EXPECT_EQ(ScreenChar(39, line), 219);
    EXPECT_EQ(ScreenChar(40, line), 219);
    EXPECT_EQ(ScreenAttr(39, line), 0x0F);
    // Column 41 belongs to row 20, so a blank here shows the Divider is one row thick.
    EXPECT_EQ(ScreenChar(41, line), ' ');
  }
}

TEST_F(RoundSetUpTest, RoundFieldsOfBothPlayers) {
  Players[1].NextType = 5;
  Players[2].Lines = 9;
  SetUpRound();
  for (int p = 1; p <= 2; ++p) {
    EXPECT_EQ(Players[p].HomeRow, p == 1 ? 1 : 37);
    EXPECT_EQ(Players[p].Direction, p == 1 ? 1 : -1);
    EXPECT_EQ(Players[p].LimitRow, p == 1 ? 15 : 23);
    EXPECT_EQ(Players[p].NextType, 13);
    EXPECT_EQ(Players[p].Lines, 0);
    EXPECT_EQ(Players[p].FallInterval, 18);
  }
  // ResetDuel left this at 1, so the 2 comes from SetUpRound.
  EXPECT_EQ(Match.CurrentPlayer, 2);
}

TEST_F(RoundSetUpTest, FarLimitMarkers) {
  Match.LimitDistance = 12;
  SetUpRound();
  EXPECT_EQ(Players[1].LimitRow, 7);
  EXPECT_EQ(Players[2].LimitRow, 31);
  for (int column : {15, 16, 63, 64}) {
    EXPECT_EQ(ScreenChar(column, 11), 31);
    EXPECT_EQ(ScreenChar(column, 24), 30);
  }
  // Column 31 held the marker at distance 4; it must be blank now that the limit is row 7.
  EXPECT_EQ(ScreenChar(31, 11), ' ');
}

// The figures fit a third added, rounded down and held at 255: 2 gains nothing, 10 gains 3, and
// 200 + 66 = 266 stops at 255.
TEST_F(RoundSetUpTest, InterestOnBucks) {
  struct Case {
    int before, after;
  } cases[] = {{0, 0}, {2, 2}, {3, 4}, {10, 13}, {200, 255}, {255, 255}};
  for (const auto& c : cases) {
    SetUp();
    Players[1].Bucks = static_cast<uint8_t>(c.before);
    Players[2].Bucks = static_cast<uint8_t>(c.before);
    SetUpRound();
    const std::string figure = std::to_string(c.after);
    for (int p = 1; p <= 2; ++p) {
      EXPECT_EQ(Players[p].Bucks, c.after) << c.before;
      // Written before the box was drawn round it, and still inside it.
      EXPECT_EQ(ScreenText(50 * p - 45, 8, static_cast<int>(figure.size())), figure);
      // The figure has attribute 0x04 in both boxes, unlike player 2's titles, which have 0x09.
      EXPECT_EQ(ScreenAttr(50 * p - 45, 8), 0x04);
    }
  }
}

// The figures fit a base for each level, changed by a tenth per speed step and rounded: 18 at
// level 0 becomes 21.6, so 22, at speed -2, and 14.4, so 14, at speed 2. From level 11 the
// interval is 0 at any speed listed.
TEST_F(RoundSetUpTest, FallIntervalFromLevelAndSpeed) {
  struct Case {
    int level, speed, interval;
  } cases[] = {
      {0, -2, 22}, {0, -1, 20}, {0, 0, 18}, {0, 1, 16}, {0, 2, 14}, {3, 0, 14}, {3, 2, 11},
      {8, -2, 7},  {8, -1, 7},  {8, 0, 6},  {8, 1, 5},  {8, 2, 5},  {9, 0, 4},  {10, -2, 5},
      {11, -2, 0}, {11, 2, 0},  {12, 0, 0}, {40, -2, 0}, {255, 1, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    Match.Level = static_cast<uint8_t>(c.level);
    Players[1].Speed = static_cast<int8_t>(c.speed);
    // Player 2 gets the opposite speed, so an interval worked out from the wrong player's speed
    // would show in most rows.
    Players[2].Speed = static_cast<int8_t>(-c.speed);
    SetUpRound();
    EXPECT_EQ(Players[1].FallInterval, c.interval) << "level " << c.level << " speed " << c.speed;
    EXPECT_EQ(ScreenText(40, 2, static_cast<int>(std::to_string(c.level).size())), std::to_string(c.level));
  }
}

TEST_F(RoundSetUpTest, FeatureLetters) {
  struct Case {
    int speed, pieceSet;
    uint8_t preview, lower;
    const char* letters;  // columns 50p-30 .. 50p-23
  } cases[] = {
      {0, 1, 0, 0, "N \x04     "}, {-2, 0, 1, 1, "S \xFE N L "}, {-1, 2, 1, 0, "s ! N   "},
      {1, 1, 0, 1, "f \x04   L "},  {2, 0, 0, 0, "F \xFE     "},
  };
  for (const auto& c : cases) {
    for (int p = 1; p <= 2; ++p) {
      SetUp();
      Players[p].Speed = static_cast<int8_t>(c.speed);
      Players[p].PieceSet = static_cast<uint8_t>(c.pieceSet);
      Players[p].Preview = c.preview;
      Players[p].LowerEnabled = c.lower;
      SetUpRound();
      // Four marks stand two columns apart: speed, piece set, N for preview and L for lower, with
      // a blank for a feature that is off. Player 1's begin at column 20, player 2's at 70.
      EXPECT_EQ(ScreenText(50 * p - 30, 9, 8), c.letters) << "player " << p;
      EXPECT_EQ(ScreenAttr(50 * p - 30, 9), 0x04);
      EXPECT_EQ(ScreenAttr(50 * p - 28, 9), 0x04);
    }
  }
}

TEST_F(RoundSetUpTest, MonochromeReducesThePanelColours) {
  // Must follow the reset, which detects the adapter anew, and precede the drawing. The three
  // cells checked are 0x09, 0x0E and 0x0F in colour.
  SetMonitorMode(0);
  SetUpRound();
  EXPECT_EQ(ScreenAttr(52, 1), 0x07);
  EXPECT_EQ(ScreenAttr(37, 1), 0x07);
  EXPECT_EQ(ScreenAttr(39, 13), 0x07);
}

}  // namespace
