// The shared console emulation: window-relative cursor, colours, writing
// with wrap and scroll, line insertion and deletion, clearing.
#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace {

// Absolute screen positions, 1-based.
uint8_t CharAt(int column, int line) {
  return plat::ScreenMemoryForReading()[2 * ((line - 1) * 80 + column - 1)];
}
uint8_t AttrAt(int column, int line) {
  return plat::ScreenMemoryForReading()[2 * ((line - 1) * 80 + column - 1) + 1];
}
std::string LineText(int line) {
  std::string text;
  for (int column = 1; column <= 80; ++column) text += static_cast<char>(CharAt(column, line));
  // Trailing blanks are cut, so an untouched line compares equal to "". When nothing but blanks is
  // found the search returns npos, and npos + 1 wraps to 0, which gives the empty string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Writes "L<n>" at the start of every screen line.
void LabelLines() {
  for (int line = 1; line <= 25; ++line) {
    plat::GotoXY(1, line);
    plat::Write("L" + std::to_string(line));
  }
}

class ConsoleTest : public ::testing::Test {
 protected:
  // The console is global state, so a window, colour or cursor left by one test would otherwise
  // leak into the next.
  void SetUp() override { headless::Reset(); }
};

TEST_F(ConsoleTest, StartsBlankLightGreyWithCursorHome) {
  for (int line = 1; line <= 25; ++line) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(CharAt(column, line), ' ');
      ASSERT_EQ(AttrAt(column, line), 0x07);
    }
  }
  EXPECT_EQ(plat::WhereX(), 1);
  EXPECT_EQ(plat::WhereY(), 1);
  EXPECT_EQ(plat::VideoMode(), 3);
  EXPECT_TRUE(plat::CursorVisible());
}

TEST_F(ConsoleTest, WriteMovesCursorAndUsesCurrentColours) {
  plat::TextColor(14);
  plat::TextBackground(1);
  plat::GotoXY(10, 5);
  plat::Write("Hi");
  EXPECT_EQ(CharAt(10, 5), 'H');
  EXPECT_EQ(CharAt(11, 5), 'i');
  // The background goes into the high four bits and the foreground into the low four: 1 and 14
  // give 0x1E.
  EXPECT_EQ(AttrAt(10, 5), 0x1E);
  // The cell under the resting cursor keeps its old colours; setting a colour alone paints
  // nothing.
  EXPECT_EQ(AttrAt(12, 5), 0x07);
  EXPECT_EQ(plat::WhereX(), 12);
  EXPECT_EQ(plat::WhereY(), 5);
}

TEST_F(ConsoleTest, EveryByteIsAGlyph) {
  plat::GotoXY(1, 3);
  // The explicit length is needed because a C string would end at the zero byte and drop the last
  // two characters.
  plat::Write(std::string("\x07\n\r\x00\x08", 5));
  const uint8_t expected[] = {7, 10, 13, 0, 8};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(CharAt(1 + i, 3), expected[i]) << i;
  EXPECT_EQ(plat::WhereX(), 6);
  EXPECT_EQ(plat::WhereY(), 3);
  // The line feed and carriage return took a cell each and did not move the cursor down.
  EXPECT_EQ(LineText(4), "");
}

TEST_F(ConsoleTest, WriteWrapsAtTheRightEdge) {
  plat::GotoXY(79, 2);
  plat::Write("abc");
  EXPECT_EQ(CharAt(79, 2), 'a');
  EXPECT_EQ(CharAt(80, 2), 'b');
  EXPECT_EQ(CharAt(1, 3), 'c');
  EXPECT_EQ(plat::WhereX(), 2);
  EXPECT_EQ(plat::WhereY(), 3);
}

TEST_F(ConsoleTest, WritingTheBottomRightCellScrollsTheScreen) {
  LabelLines();
  plat::TextBackground(2);
  plat::GotoXY(80, 25);
  plat::Write("z");
  EXPECT_EQ(LineText(1), "L2");
  EXPECT_EQ(CharAt(80, 24), 'z');
  EXPECT_EQ(LineText(25), "");
  EXPECT_EQ(AttrAt(1, 25), 0x27);  // the new line is blank in the current colours
  EXPECT_EQ(plat::WhereX(), 1);
  EXPECT_EQ(plat::WhereY(), 25);
}

TEST_F(ConsoleTest, ScrollingStaysInsideTheWindow) {
  LabelLines();
  plat::Window(13, 24);
  plat::GotoXY(78, 12);
  plat::Write("wxyz");
  EXPECT_EQ(LineText(12), "L12");  // above the window: untouched
  EXPECT_EQ(LineText(13), "L14");
  EXPECT_EQ(CharAt(78, 23), 'w');
  EXPECT_EQ(CharAt(80, 23), 'y');
  EXPECT_EQ(CharAt(1, 24), 'z');
  EXPECT_EQ(LineText(25), "L25");  // below the window: untouched
  EXPECT_EQ(plat::WhereX(), 2);
  EXPECT_EQ(plat::WhereY(), 12);
}

TEST_F(ConsoleTest, WindowMovesCursorToItsTopLeftAndPositionsAreRelative) {
  plat::GotoXY(40, 20);
  // Selecting a window discards the previous cursor position instead of translating it.
  plat::Window(13, 24);
  EXPECT_EQ(plat::WhereX(), 1);
  EXPECT_EQ(plat::WhereY(), 1);
  plat::GotoXY(5, 12);
  plat::Write("x");
  EXPECT_EQ(CharAt(5, 24), 'x');
  EXPECT_EQ(plat::WhereY(), 12);
}

TEST_F(ConsoleTest, GotoXYOutsideTheWindowIsIgnored) {
  plat::Window(13, 24);
  plat::GotoXY(7, 3);
  const int outside[][2] = {{0, 1}, {81, 1}, {1, 0}, {1, 13}, {80, 13}, {-1, -1}};
  for (const auto& position : outside) {
    plat::GotoXY(position[0], position[1]);
    EXPECT_EQ(plat::WhereX(), 7) << position[0] << "," << position[1];
    EXPECT_EQ(plat::WhereY(), 3) << position[0] << "," << position[1];
  }
  plat::GotoXY(80, 12);
  EXPECT_EQ(plat::WhereX(), 80);
  EXPECT_EQ(plat::WhereY(), 12);
}

TEST_F(ConsoleTest, InvalidWindowIsIgnored) {
  plat::Window(13, 24);
  plat::GotoXY(3, 4);
  // In order: top above the screen, bottom below the screen, and top below bottom.
  const int invalid[][2] = {{0, 10}, {5, 26}, {12, 11}};
  for (const auto& window : invalid) plat::Window(window[0], window[1]);
  EXPECT_EQ(plat::Console.WindowTop, 13);
  EXPECT_EQ(plat::Console.WindowBottom, 24);
  // An accepted call would have homed the cursor, so a line still at 4 shows that the rejected
  // calls touched nothing.
  EXPECT_EQ(plat::WhereY(), 4);
}

TEST_F(ConsoleTest, InsLineInUpperBandPushesItsLinesDown) {
  LabelLines();
  plat::Window(1, 12);
  plat::TextBackground(4);
  plat::InsLine();
  EXPECT_EQ(LineText(1), "");
  // The inserted line takes the current colours: background 4 with the default foreground 7.
  EXPECT_EQ(AttrAt(1, 1), 0x47);
  EXPECT_EQ(LineText(2), "L1");
  EXPECT_EQ(LineText(12), "L11");  // L12 is lost
  EXPECT_EQ(LineText(13), "L13");
  EXPECT_EQ(plat::WhereY(), 1);
}

TEST_F(ConsoleTest, DelLineInLowerBandPullsItsLinesUp) {
  LabelLines();
  plat::Window(13, 24);
  plat::DelLine();
  EXPECT_EQ(LineText(12), "L12");
  EXPECT_EQ(LineText(13), "L14");
  // The lines below the deleted one move up by one, and the gap opens at the window's bottom, not
  // the screen's.
  EXPECT_EQ(LineText(23), "L24");
  EXPECT_EQ(LineText(24), "");
  EXPECT_EQ(LineText(25), "L25");
}

TEST_F(ConsoleTest, InsAndDelLineWorkAtTheCursorsLine) {
  LabelLines();
  plat::Window(13, 24);
  plat::GotoXY(10, 3);  // screen line 15
  plat::InsLine();
  EXPECT_EQ(LineText(14), "L14");
  EXPECT_EQ(LineText(15), "");
  EXPECT_EQ(LineText(16), "L15");
  plat::DelLine();
  // Deleting the inserted blank brings L15 back to its line, but the line pushed out at the bottom
  // cannot return.
  EXPECT_EQ(LineText(15), "L15");
  EXPECT_EQ(LineText(23), "L23");
  EXPECT_EQ(LineText(24), "");  // L24 went with the insertion
  EXPECT_EQ(plat::WhereX(), 10);
}

struct ColourCase {
  int Foreground;
  int Background;
  uint8_t Attribute;
};

TEST_F(ConsoleTest, ColourRules) {
  // Foregrounds of 16 and up set the blink bit and keep their low four bits: 132 is 128 + 4,
  // giving 0x84. Backgrounds keep only three bits, so 8 becomes 0 and 12 becomes 4.
  const ColourCase cases[] = {
      {0, 0, 0x00},   {7, 0, 0x07},    {15, 0, 0x0F},  {12, 1, 0x1C},
      {16, 0, 0x80},  {31, 0, 0x8F},   {132, 0, 0x84}, {255, 0, 0x8F},
      {1, 7, 0x71},   {1, 8, 0x01},    {1, 15, 0x71},  {14, 12, 0x4E},
  };
  for (const ColourCase& c : cases) {
    plat::TextColor(c.Foreground);
    plat::TextBackground(c.Background);
    // Each write advances the cursor, so it must go home again for the next case to hit the cell
    // being read.
    plat::GotoXY(1, 1);
    plat::Write("x");
    EXPECT_EQ(AttrAt(1, 1), c.Attribute) << c.Foreground << " on " << c.Background;
  }
}

TEST_F(ConsoleTest, ColourSettersKeepEachOthersBits) {
  plat::TextColor(132);
  plat::TextBackground(3);
  // 132 gives 0x84, and background 3 adds 0x30.
  EXPECT_EQ(plat::Console.Attribute, 0xB4);  // blink and foreground survive the background
  plat::TextColor(2);
  EXPECT_EQ(plat::Console.Attribute, 0x32);  // background survives, blink goes
}

TEST_F(ConsoleTest, ClrScrFillsWindowWithCurrentBackground) {
  LabelLines();
  plat::TextColor(132);
  plat::TextBackground(5);
  plat::Window(3, 4);
  // The cursor is moved to the window's last line to show that clearing covers the window from its
  // top and homes the cursor.
  plat::GotoXY(9, 2);
  plat::ClrScr();
  EXPECT_EQ(LineText(2), "L2");
  EXPECT_EQ(LineText(3), "");
  EXPECT_EQ(LineText(4), "");
  // Blink 0x80, background 5 as 0x50 and foreground 4 add up to 0xD4.
  EXPECT_EQ(AttrAt(80, 4), 0xD4);
  EXPECT_EQ(LineText(5), "L5");
  EXPECT_EQ(AttrAt(1, 5), 0x07);
  EXPECT_EQ(plat::WhereX(), 1);
  EXPECT_EQ(plat::WhereY(), 1);
}

TEST_F(ConsoleTest, ScreenMemoryMarksChanged) {
  plat::Console.Changed = false;
  plat::ScreenMemoryForReading();
  EXPECT_FALSE(plat::Console.Changed);
  // Asking for the writable pointer sets the flag at once, before a byte is stored, since later
  // stores through it cannot be noticed.
  uint8_t* page = plat::ScreenMemory();
  EXPECT_TRUE(plat::Console.Changed);
  page[2 * 81] = 'Q';
  EXPECT_EQ(CharAt(2, 2), 'Q');
}

TEST_F(ConsoleTest, WritingMarksChanged) {
  plat::Console.Changed = false;
  plat::Write("");
  EXPECT_FALSE(plat::Console.Changed);
  plat::Write("a");
  EXPECT_TRUE(plat::Console.Changed);
}

TEST_F(ConsoleTest, CursorShapeAndVisibility) {
  plat::SetCursorLines(32, 32);
  EXPECT_FALSE(plat::CursorVisible());
  // 0x26 is 0x20 + 6: the 0x20 bit hides the cursor even when the remaining bits give a usable
  // start line.
  plat::SetCursorLines(0x26, 7);
  EXPECT_FALSE(plat::CursorVisible());
  plat::SetCursorLines(6, 7);
  EXPECT_TRUE(plat::CursorVisible());
  EXPECT_EQ(plat::Console.CursorStart, 6);
  EXPECT_EQ(plat::Console.CursorEnd, 7);
}

TEST_F(ConsoleTest, MonochromeAdapter) {
  plat::ConsoleReset(7);
  EXPECT_EQ(plat::VideoMode(), 7);
  EXPECT_EQ(plat::Console.CursorStart, 12);
  EXPECT_EQ(plat::Console.CursorEnd, 13);
  headless::SetVideoMode(7);
  EXPECT_EQ(plat::VideoMode(), 7);
}

}  // namespace
