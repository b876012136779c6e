// The text screen writer on the headless console: colour rules of the two
// output modes, the monochrome reduction, runs and boxes, reading back, screen
// save/restore, the buffered redraw and the cursor shape.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "screen/textscreen.h"

namespace {

// Byte offset of a cell's character in an 80-column page; its attribute is the byte after it.
// Columns and lines count from 1, so (1, 1) gives 0 and (10, 5) gives 2 * (4 * 80 + 9) = 658.
// Nothing is range-checked, so callers must stay within the memory they index.
int Offset(int column, int line) { return 2 * ((line - 1) * 80 + column - 1); }
uint8_t ScreenChar(int column, int line) { return plat::ScreenMemoryForReading()[Offset(column, line)]; }
uint8_t ScreenAttr(int column, int line) { return plat::ScreenMemoryForReading()[Offset(column, line) + 1]; }
uint8_t BufferChar(int column, int line) { return TextScreen.OffScreenBuffer.Cells[Offset(column, line)]; }
uint8_t BufferAttr(int column, int line) { return TextScreen.OffScreenBuffer.Cells[Offset(column, line) + 1]; }

// Returns a copy rather than the live pointer, so a page kept before drawing can be compared with
// the screen afterwards.
std::vector<uint8_t> Page() {
  const uint8_t* page = plat::ScreenMemoryForReading();
  return std::vector<uint8_t>(page, page + plat::ScreenBytes);
}

class TextScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::Reset();
    // Sets the colour output from the video mode and clears buffered output, so a test that leaves
    // either one changed does not affect the next.
    DetectAdapter();
  }
};

TEST_F(TextScreenTest, DetectAdapterFollowsTheVideoMode) {
  struct Case {
    int mode;
    uint8_t colour;
    uint16_t segment;
    uint8_t endLine;
  };
  const Case cases[] = {{3, 1, 0xB800, 7}, {7, 0, 0xB000, 13}, {2, 1, 0xB800, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    headless::Reset();
    headless::SetVideoMode(c.mode);
    // Set beforehand so that the check for 0 proves DetectAdapter switches buffering off.
    TextScreen.BufferedOutput = 1;
    DetectAdapter();
    EXPECT_EQ(TextScreen.BufferedOutput, 0);
    EXPECT_EQ(TextScreen.ColourAdapter, c.colour);
    EXPECT_EQ(TextScreen.ColourOutput, c.colour);
    EXPECT_EQ(TextScreen.ScreenSegment, c.segment);
    EXPECT_EQ(TextScreen.CursorEndLine, c.endLine);

    HideCursor();
    EXPECT_EQ(plat::Console.CursorStart, 32);
    EXPECT_EQ(plat::Console.CursorEnd, 32);
    EXPECT_FALSE(plat::CursorVisible());
    RestoreCursor();
    // The shape is rebuilt from the end line that DetectAdapter stored: 6 to 7 in modes 2 and 3,
    // 12 to 13 in mode 7.
    EXPECT_EQ(plat::Console.CursorStart, c.endLine - 1);
    EXPECT_EQ(plat::Console.CursorEnd, c.endLine);
    EXPECT_TRUE(plat::CursorVisible());
  }
}

TEST_F(TextScreenTest, SetMonitorModeOnlyOneMeansColour) {
  // The values 2 and 255 tell an exact test for 1 from a test for non-zero; the last pair shows
  // that colour can come back after being off.
  const std::pair<uint8_t, uint8_t> cases[] = {{1, 1}, {0, 0}, {2, 0}, {255, 0}, {1, 1}};
  for (auto [mode, expected] : cases) {
    SetMonitorMode(mode);
    EXPECT_EQ(TextScreen.ColourOutput, expected) << int(mode);
  }
}

// Direct mode goes through the console, whose rules differ from plain
// attribute arithmetic for backgrounds above 7 and foregrounds above 15.
TEST_F(TextScreenTest, DirectModeColourRules) {
  struct Case {
    uint8_t colourOutput;
    int foreground, background;
    uint8_t attribute;
  };
  // The background keeps only its low three bits: 15 becomes 7, so 1 on 15 gives 0x71. Foreground
  // 132 is 128 + 4 and its bit 7 stays set as blink, giving 0x84. Without colour output the
  // background is dropped and the non-zero foregrounds become 7, while 0 stays 0.
  const Case cases[] = {
      {1, 14, 4, 0x4E},  {1, 1, 15, 0x71},  {1, 132, 0, 0x84}, {1, 0, 0, 0x00},
      {1, 15, 7, 0x7F},  {0, 14, 4, 0x07},  {0, 0, 4, 0x00},   {0, 132, 0, 0x07},
      {0, 9, 15, 0x07},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.colourOutput) << " " << c.foreground << " on " << c.background);
    TextScreen.ColourOutput = c.colourOutput;
    WriteAt(10, 5, "Hi", c.foreground, c.background);
    EXPECT_EQ(ScreenChar(10, 5), 'H');
    EXPECT_EQ(ScreenChar(11, 5), 'i');
    EXPECT_EQ(ScreenAttr(10, 5), c.attribute);
    EXPECT_EQ(ScreenAttr(11, 5), c.attribute);
    EXPECT_EQ(plat::WhereX(), 12);
    EXPECT_EQ(plat::WhereY(), 5);
    // The console keeps the colours of the last direct write.
    EXPECT_EQ(plat::Console.Attribute, c.attribute);
  }
}

TEST_F(TextScreenTest, BufferedModeUsesPlainAttributeArithmetic) {
  struct Case {
    uint8_t colourOutput;
    int foreground, background;
    uint8_t attribute;
  };
  // The attribute here is 16 * background + foreground with no masking: 1 on 15 gives 241, where
  // direct mode gives 0x71. The monochrome reduction still applies, so 14 on 4 becomes 7.
  const Case cases[] = {
      {1, 12, 0, 12},  {1, 1, 15, 241}, {1, 132, 0, 132}, {1, 15, 15, 255},
      {1, 0, 0, 0},    {0, 14, 4, 7},   {0, 0, 4, 0},     {0, 132, 0, 7},
  };
  // Parked away from the text below, so that a buffered write moving the console's cursor would
  // show.
  plat::GotoXY(40, 20);
  const std::vector<uint8_t> before = Page();
  BeginBufferedRedraw();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.colourOutput) << " " << c.foreground << " on " << c.background);
    TextScreen.ColourOutput = c.colourOutput;
    WriteAt(3, 7, "ab", c.foreground, c.background);
    EXPECT_EQ(BufferChar(3, 7), 'a');
    EXPECT_EQ(BufferChar(4, 7), 'b');
    EXPECT_EQ(BufferAttr(3, 7), c.attribute);
    EXPECT_EQ(BufferAttr(4, 7), c.attribute);
  }
  // Neither the screen, the console's colours nor its cursor were touched.
  EXPECT_EQ(Page(), before);
  EXPECT_EQ(plat::Console.Attribute, 0x07);
  EXPECT_EQ(plat::WhereX(), 40);
  EXPECT_EQ(plat::WhereY(), 20);
  EndBufferedRedraw();
}

TEST_F(TextScreenTest, BufferedTextRunsOnIntoTheNextLine) {
  BeginBufferedRedraw();
  WriteAt(80, 1, "XY", 12, 0);
  EXPECT_EQ(BufferChar(80, 1), 'X');
  EXPECT_EQ(BufferChar(1, 2), 'Y');
  EXPECT_EQ(BufferAttr(1, 2), 12);
  EndBufferedRedraw();
  EXPECT_EQ(ScreenChar(80, 1), 'X');
  EXPECT_EQ(ScreenChar(1, 2), 'Y');
}

TEST_F(TextScreenTest, EmptyBufferedTextWritesNothing) {
  BeginBufferedRedraw();
  const ScreenImage before = TextScreen.OffScreenBuffer;
  WriteAt(10, 10, "", 15, 1);
  // Compares the whole image, so the stored cursor position must be unchanged as well as the
  // cells.
  EXPECT_EQ(std::memcmp(&before, &TextScreen.OffScreenBuffer, sizeof before), 0);
  EndBufferedRedraw();
}

// The buffer is never written past its cell area, whatever the position.
TEST_F(TextScreenTest, BufferedWritesOffTheCellAreaAreDropped) {
  BeginBufferedRedraw();
  // Known values in the stored cursor, so that a write running over the end of the cells into it
  // would show.
  TextScreen.OffScreenBuffer.CursorColumn = 11;
  TextScreen.OffScreenBuffer.CursorLine = 22;
  WriteAt(80, 50, "ABCD", 15, 0);  // the last cell of the area, then beyond
  // 7998 is 2 * (49 * 80 + 79): the cell area holds 50 lines, though only 25 are on the visible
  // page.
  EXPECT_EQ(TextScreen.OffScreenBuffer.Cells[7998], 'A');
  EXPECT_EQ(TextScreen.OffScreenBuffer.CursorColumn, 11);
  EXPECT_EQ(TextScreen.OffScreenBuffer.CursorLine, 22);
  // Offset(0, 1) is -2, so 'A' is dropped and 'B' lands at offset 0. Each cell is checked by
  // itself; a text that starts outside is not refused as a whole.
  WriteAt(0, 1, "AB", 15, 0);  // one cell before the first, then the first
  EXPECT_EQ(BufferChar(1, 1), 'B');
  WriteAt(5, 30000, "Z", 15, 0);
  WriteAt(-30000, -5, "Z", 15, 0);
  EndBufferedRedraw();
  // Ending the redraw moves the console's cursor to the position stored in the buffer, here the
  // one set by hand above.
  EXPECT_EQ(plat::WhereX(), 11);
  EXPECT_EQ(plat::WhereY(), 22);
}

TEST_F(TextScreenTest, WriteNumberAtWritesPlainDecimal) {
  const std::pair<int32_t, std::string> cases[] = {
      {-5, "-5"}, {0, "0"}, {255, "255"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(value);
    // Needed for each case: the '5' of "-5" would otherwise still stand in column 6, where the
    // check after "0" expects a blank.
    headless::Reset();
    WriteNumberAt(5, 9, value, 14, 1);
    for (size_t i = 0; i < text.size(); ++i) {
      EXPECT_EQ(ScreenChar(5 + int(i), 9), uint8_t(text[i]));
      EXPECT_EQ(ScreenAttr(5 + int(i), 9), 0x1E);
    }
    // The cell after the last digit must be untouched, so the number is written without padding.
    EXPECT_EQ(ScreenChar(5 + int(text.size()), 9), ' ');
    EXPECT_EQ(ScreenAttr(5 + int(text.size()), 9), 0x07);
  }
}

TEST_F(TextScreenTest, RunsWriteCountCells) {
  struct Case {
    bool vertical;
    int count;
  };
  const Case cases[] = {{false, 0}, {false, 1}, {false, 5}, {true, 0}, {true, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.vertical << " " << c.count);
    headless::Reset();
    const std::vector<uint8_t> blank = Page();
    if (c.vertical) {
      DrawVerticalRun(7, 3, c.count, 10, 0, 178);
    } else {
      DrawHorizontalRun(7, 3, c.count, 10, 0, 178);
    }
    std::vector<uint8_t> expected = blank;
    for (int i = 0; i < c.count; ++i) {
      const int at = c.vertical ? Offset(7, 3 + i) : Offset(7 + i, 3);
      expected[at] = 178;
      expected[at + 1] = 10;
    }
    EXPECT_EQ(Page(), expected);
  }
}

TEST_F(TextScreenTest, DrawBoxRefusesBoxesWithoutInsideOrOffScreen) {
  struct Case {
    int left, top, right, bottom;
  };
  // The first two boxes have no inside column or no inside line. The next four cross one screen
  // edge each, and the last two have their sides swapped. A refused box draws nothing at all; it
  // is not clipped.
  const Case cases[] = {{1, 1, 2, 3},  {1, 1, 3, 2},  {0, 1, 5, 5}, {5, 5, 81, 9},
                        {1, 0, 5, 5},  {1, 1, 5, 26}, {9, 5, 5, 9}, {5, 9, 9, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << "," << c.top << "," << c.right << "," << c.bottom);
    headless::Reset();
    const std::vector<uint8_t> blank = Page();
    DrawBox(c.left, c.top, c.right, c.bottom, 15, 1);
    EXPECT_EQ(Page(), blank);
  }
}

TEST_F(TextScreenTest, DrawBoxDrawsTheFrameOnly) {
  uint8_t* memory = plat::ScreenMemory();
  // Fills only the character bytes. The attributes keep the 0x07 of the reset page, which the
  // check of cells outside the frame relies on, and the dots tell an untouched inside from one
  // filled with blanks.
  for (int i = 0; i < plat::ScreenBytes; i += 2) memory[i] = '.';
  DrawBox(1, 1, 3, 3, 14, 1);
  // A hex escape takes in every hex digit that follows it, so the filler must not be one; the dot
  // ends the escape.
  const char* picture[] = {"\xC9\xCD\xBB.", "\xBA.\xBA.", "\xC8\xCD\xBC.", "...."};
  for (int line = 1; line <= 4; ++line) {
    for (int column = 1; column <= 4; ++column) {
      SCOPED_TRACE(testing::Message() << column << "," << line);
      const bool frame = column <= 3 && line <= 3 && !(column == 2 && line == 2);
      EXPECT_EQ(ScreenChar(column, line), uint8_t(picture[line - 1][column - 1]));
      EXPECT_EQ(ScreenAttr(column, line), frame ? 0x1E : 0x07);
    }
  }
}

// Drawn into the buffer, where the bottom-right cell does not scroll the page.
TEST_F(TextScreenTest, DrawBoxReachingTheScreenCorner) {
  BeginBufferedRedraw();
  DrawBox(5, 5, 80, 25, 6, 0);
  EXPECT_EQ(BufferChar(5, 5), 201);
  EXPECT_EQ(BufferChar(80, 5), 187);
  EXPECT_EQ(BufferChar(5, 25), 200);
  EXPECT_EQ(BufferChar(80, 25), 188);
  for (int column = 6; column <= 79; ++column) {
    EXPECT_EQ(BufferChar(column, 5), 205);
    EXPECT_EQ(BufferChar(column, 25), 205);
  }
  for (int line = 6; line <= 24; ++line) {
    EXPECT_EQ(BufferChar(5, line), 186);
    EXPECT_EQ(BufferChar(80, line), 186);
    EXPECT_EQ(BufferAttr(80, line), 6);
  }
  // The buffer starts as a copy of the blank page, so cells the frame does not cover still hold
  // blanks.
  EXPECT_EQ(BufferChar(6, 6), ' ');
  EXPECT_EQ(BufferChar(4, 5), ' ');
  EndBufferedRedraw();
}

TEST_F(TextScreenTest, DrawBoxFollowsTheMonochromeReduction) {
  SetMonitorMode(0);
  DrawBox(10, 10, 14, 13, 12, 4);
  // The character proves that the box was drawn, since 0x07 is also the attribute of an untouched
  // cell.
  EXPECT_EQ(ScreenChar(10, 10), 201);
  EXPECT_EQ(ScreenAttr(10, 10), 0x07);
  EXPECT_EQ(ScreenAttr(14, 13), 0x07);
  EXPECT_EQ(ScreenAttr(12, 13), 0x07);
}

TEST_F(TextScreenTest, BufferedRedrawShowsTheBufferInOneCopy) {
  WriteAt(10, 10, "S", 2, 0);
  // Never written again, so it survives the redraw only because BeginBufferedRedraw copies the
  // visible page into the buffer first.
  WriteAt(30, 4, "keep", 3, 0);
  // Placed after the direct writes, which move the cursor themselves.
  plat::GotoXY(33, 7);
  BeginBufferedRedraw();
  WriteAt(10, 10, "B", 4, 0);
  WriteAt(1, 25, "end", 5, 0);
  // CharAt reads the visible page, not the buffer.
  EXPECT_EQ(CharAt(10, 10), 'S');
  EXPECT_EQ(CharAt(1, 25), ' ');
  EXPECT_EQ(BufferChar(10, 10), 'B');
  EXPECT_EQ(ScreenChar(10, 10), 'S');
  EndBufferedRedraw();
  EXPECT_EQ(TextScreen.BufferedOutput, 0);
  EXPECT_EQ(CharAt(10, 10), 'B');
  EXPECT_EQ(ScreenAttr(10, 10), 4);
  EXPECT_EQ(CharAt(1, 25), 'e');
  EXPECT_EQ(CharAt(30, 4), 'k');
  EXPECT_EQ(ScreenAttr(30, 4), 3);
  EXPECT_EQ(plat::WhereX(), 33);
  EXPECT_EQ(plat::WhereY(), 7);
  // Direct output again.
  WriteAt(2, 2, "D", 7, 0);
  EXPECT_EQ(CharAt(2, 2), 'D');
}

TEST_F(TextScreenTest, CharAtOffThePageIsZero) {
  const std::pair<int, int> cases[] = {{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-5, 400}};
  for (auto [column, line] : cases) EXPECT_EQ(CharAt(column, line), 0) << column << "," << line;
  WriteAt(80, 25 - 1, "Q", 7, 0);
  EXPECT_EQ(CharAt(80, 24), 'Q');
}

TEST_F(TextScreenTest, SaveAndRestoreScreenCarryThePageAndTheCursor) {
  ScreenImage image;
  // A fill pattern that shows which bytes SaveScreen leaves alone.
  std::memset(&image, 0xAA, sizeof image);
  WriteAt(1, 1, "top", 9, 0);
  WriteAt(78, 25 - 1, "xyz", 10, 0);
  plat::GotoXY(17, 21);
  SaveScreen(image);
  EXPECT_EQ(std::memcmp(image.Cells, plat::ScreenMemoryForReading(), plat::ScreenBytes), 0);
  EXPECT_EQ(image.CursorColumn, 17);
  EXPECT_EQ(image.CursorLine, 21);
  // Only the visible page is saved; the rest of the cell area keeps its fill. ASSERT stops at the
  // first wrong byte instead of reporting thousands.
  for (int i = plat::ScreenBytes; i < 8000; ++i) ASSERT_EQ(image.Cells[i], 0xAA) << i;

  plat::ClrScr();
  RestoreScreen(image);
  EXPECT_EQ(CharAt(1, 1), 't');
  EXPECT_EQ(CharAt(80, 24), 'z');
  EXPECT_EQ(ScreenAttr(80, 24), 10);
  EXPECT_EQ(plat::WhereX(), 17);
  EXPECT_EQ(plat::WhereY(), 21);
}

// A stored cursor off the screen (from a file, say) leaves the cursor alone.
TEST_F(TextScreenTest, RestoreScreenWithAnOffScreenCursor) {
  ScreenImage image;
  std::memset(&image, 0x1B, sizeof image);
  image.CursorColumn = 0;
  image.CursorLine = 200;
  plat::GotoXY(5, 6);
  RestoreScreen(image);
  EXPECT_EQ(CharAt(40, 12), 0x1B);
  EXPECT_EQ(ScreenAttr(40, 12), 0x1B);
  EXPECT_EQ(plat::WhereX(), 5);
  EXPECT_EQ(plat::WhereY(), 6);
}

}  // namespace
