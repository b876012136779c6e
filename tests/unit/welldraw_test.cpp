// Drawing Well cells, masks, pieces, the Divider row and the whole Well on
// the headless screen: where each cell lands, its text and its colour.
//
// Well row r is screen columns 1 + 2r and 2 + 2r, Well column c screen line
// 12 + c.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/match.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "screen/textscreen.h"
#include "sound/music.h"

namespace {

constexpr uint8_t Marker = '~';

int Offset(int column, int line) { return 2 * ((line - 1) * 80 + column - 1); }
uint8_t ScreenChar(int column, int line) { return plat::ScreenMemoryForReading()[Offset(column, line)]; }
uint8_t ScreenAttr(int column, int line) { return plat::ScreenMemoryForReading()[Offset(column, line) + 1]; }

std::vector<uint8_t> Page() {
  const uint8_t* page = plat::ScreenMemoryForReading();
  return std::vector<uint8_t>(page, page + plat::ScreenBytes);
}

// What a page should hold once the cell (column, line) is written with a
// two-character text in a colour on black.
void ExpectCell(std::vector<uint8_t>& page, int column, int line, uint8_t character, uint8_t colour) {
  for (int k = 0; k < 2; ++k) {
    page[Offset(column + k, line)] = character;
    page[Offset(column + k, line) + 1] = colour;
  }
}

int FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return static_cast<int>(i);
  return -1;
}

class WellDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::Reset();
    DetectAdapter();
    InitMusic();
    BuildRings();
    // A page of markers, so that blank cells written show up.
    uint8_t* memory = plat::ScreenMemory();
    for (int i = 0; i < plat::ScreenBytes; i += 2) memory[i] = Marker;
    std::memset(Well, 0, sizeof Well);
  }
  void TearDown() override {
    StopMusic();
    FreeRings();
  }
};

TEST_F(WellDrawTest, DrawCellPositions) {
  struct Case {
    int row, column, base, lineBase;
    int screenColumn, screenLine;
  };
  const Case cases[] = {
      {19, -1, 1, 12, 39, 11}, {19, 12, 1, 12, 39, 24}, {1, 1, 1, 12, 3, 13},
      {37, 10, 1, 12, 75, 22}, {0, 0, 20, 3, 20, 3},    {3, 3, 70, 3, 76, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
    std::vector<uint8_t> expected = Page();
    DrawCell(c.row, c.column, c.base, c.lineBase, SolidCell, 11);
    ExpectCell(expected, c.screenColumn, c.screenLine, 0xDB, 11);
    EXPECT_EQ(FirstDifference(Page(), expected), -1);
  }
}

// The cells a mask covers, placed with its origin at Well (row, column).
void ExpectMask(std::vector<uint8_t>& page, const OrientationNode* node, int row, int column, int base,
                int lineBase, uint8_t filled, uint8_t colour, bool clearEmpty) {
  for (int i = 0; i < 4; ++i)      // column offset: screen line
    for (int j = 0; j < 4; ++j) {  // row offset: across
      const int x = base + 2 * (row + j), y = lineBase + column + i;
      if (node->Mask[4 * i + j]) {
        ExpectCell(page, x, y, filled, colour);
      } else if (clearEmpty) {
        ExpectCell(page, x, y, ' ', colour);
      }
    }
}

TEST_F(WellDrawTest, PiecesInTheirColours) {
  struct Case {
    int type;
    uint8_t colour;
  };
  const Case cases[] = {{1, 1}, {2, 2}, {7, 7}, {8, 9}, {9, 10}, {10, 11}, {11, 12}, {12, 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const FallingPiece piece{static_cast<int16_t>(c.type), RingHeads[c.type]->Forward, 3, 17};
    std::vector<uint8_t> expected = Page();
    DrawPiece(piece);
    ExpectMask(expected, piece.Orientation, 17, 3, 1, 12, 0xDB, c.colour, false);
    EXPECT_EQ(FirstDifference(Page(), expected), -1);

    // Erasing leaves blanks in the piece's colour, only where it was.
    ErasePiece(piece);
    ExpectMask(expected, piece.Orientation, 17, 3, 1, 12, ' ', c.colour, false);
    EXPECT_EQ(FirstDifference(Page(), expected), -1);
  }
}

TEST_F(WellDrawTest, PieceNearTheWellEdges) {
  // Type 1 upright (mask 1) with its box hanging over row 0 and column 8..11.
  const FallingPiece piece{1, RingHeads[1]->Forward, 8, 0};
  std::vector<uint8_t> expected = Page();
  DrawPiece(piece);
  ExpectMask(expected, piece.Orientation, 0, 8, 1, 12, 0xDB, 1, false);
  EXPECT_EQ(FirstDifference(Page(), expected), -1);
  EXPECT_EQ(ScreenChar(3, 20), 0xDB);  // row 1, columns 8..11 -> lines 20..23
  EXPECT_EQ(ScreenChar(3, 23), 0xDB);
}

TEST_F(WellDrawTest, MaskWithAndWithoutClearingEmptyCells) {
  for (bool clearEmpty : {false, true}) {
    for (int p = 1; p <= 2; ++p) {
      SCOPED_TRACE(testing::Message() << clearEmpty << " player " << p);
      const int type = 4;
      const int base = 50 * (p - 1) + 20;
      std::vector<uint8_t> expected = Page();
      DrawMask(RingHeads[type], type, 0, 0, base, 3, true, clearEmpty);
      ExpectMask(expected, RingHeads[type], 0, 0, base, 3, 0xDB, 4, clearEmpty);
      EXPECT_EQ(FirstDifference(Page(), expected), -1);
      int written = 0;
      for (int line = 1; line <= 25; ++line)
        for (int column = 1; column <= 80; ++column) {
          if (ScreenChar(column, line) == Marker) continue;
          ++written;
          EXPECT_GE(column, base);
          EXPECT_LE(column, base + 7);
          EXPECT_GE(line, 3);
          EXPECT_LE(line, 6);
        }
      EXPECT_EQ(written, clearEmpty ? 32 : 8);
      headless::Reset();
      uint8_t* memory = plat::ScreenMemory();
      for (int i = 0; i < plat::ScreenBytes; i += 2) memory[i] = Marker;
    }
  }
}

TEST_F(WellDrawTest, MonochromePieceIsLightGrey) {
  SetMonitorMode(0);
  const FallingPiece piece{12, RingHeads[12], 4, 10};
  DrawPiece(piece);
  // Head of type 12 (mask 31): its first screen line is "XXX." across.
  EXPECT_EQ(ScreenChar(1 + 2 * 10, 16), 0xDB);
  EXPECT_EQ(ScreenAttr(1 + 2 * 10, 16), 0x07);
}

TEST_F(WellDrawTest, DividerRow) {
  std::vector<uint8_t> expected = Page();
  DrawDividerRow(19);
  for (int line = 13; line <= 22; ++line) ExpectCell(expected, 39, line, 0xDB, 15);
  EXPECT_EQ(FirstDifference(Page(), expected), -1);
}

TEST_F(WellDrawTest, DrawWellShowsEveryCellInItsColour) {
  // Colour by cell code: 8..12 one higher, the Divider's 15 unchanged.
  const uint8_t colourOf[16] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 0, 0, 15};
  for (int c = 1; c <= 10; ++c) Well[19][c] = DividerCode;
  for (int code = 1; code <= 12; ++code) Well[2 + code][1 + code % 10] = static_cast<uint8_t>(code);
  Well[37][10] = 9;
  std::vector<uint8_t> expected = Page();
  for (int r = 1; r <= 37; ++r)
    for (int c = 1; c <= 10; ++c) ExpectCell(expected, 1 + 2 * r, 12 + c, 0xDB, colourOf[Well[r][c]]);
  DrawWell();
  EXPECT_EQ(FirstDifference(Page(), expected), -1);
  EXPECT_EQ(ScreenAttr(39, 13), 15);
  EXPECT_EQ(ScreenAttr(3, 13), 0);  // an empty cell: a black block
  EXPECT_EQ(ScreenChar(3, 13), 0xDB);
  EXPECT_EQ(ScreenAttr(75, 22), 10);  // code 9 in row 37, column 10
}

// Notes of no length alternate one start and one stop per poll, so after 37
// polls 19 notes have been taken from the queue and the last one sounds.
TEST_F(WellDrawTest, RedrawWellPollsTheMusicOncePerRow) {
  for (int n = 0; n < 100; ++n) QueueNote(static_cast<uint16_t>(200 + n), 0);
  headless::ClearTones();
  RedrawWell();
  int queued = 0;
  for (const NoteEntry* e = Music.Head; e != nullptr; e = e->Next) ++queued;
  EXPECT_EQ(queued, 100 - 19);
  EXPECT_EQ(Music.Playing, 1);
  ASSERT_FALSE(headless::Tones().empty());
  EXPECT_EQ(headless::Tones().back().Hz, 200u + 18u);
}

// The redraw after a row clear: nothing shows until the one copy at the end.
TEST_F(WellDrawTest, DrawWellInsideABufferedRedraw) {
  for (int c = 1; c <= 10; ++c) Well[19][c] = DividerCode;
  const std::vector<uint8_t> before = Page();
  BeginBufferedRedraw();
  DrawWell();
  const FallingPiece piece{8, RingHeads[8], 5, 30};
  DrawPiece(piece);
  EXPECT_EQ(Page(), before);
  EndBufferedRedraw();
  EXPECT_EQ(ScreenAttr(39, 13), 15);
  EXPECT_EQ(ScreenAttr(3, 13), 0);
  EXPECT_EQ(ScreenChar(1 + 2 * 31, 17), 0xDB);  // type 8 head: row offset 1
  EXPECT_EQ(ScreenAttr(1 + 2 * 31, 17), 9);
  EXPECT_EQ(ScreenChar(1, 1), Marker);
}

}  // namespace
