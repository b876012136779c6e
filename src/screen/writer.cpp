// The text screen writer: adapter facts, the colour/monochrome switch, and
// WriteAt with its two targets (the console directly, or the off-screen
// buffer during a buffered redraw). Also reading a character back.
//
// Coordinates are 1-based (column 1..80, line 1..25). In direct mode they are
// relative to the console's current window; in buffered mode and for CharAt
// they are absolute positions on the page.
#include <string>

#include "platform/platform.h"
#include "screen/textscreen.h"

TextScreenState TextScreen;

namespace {

constexpr int MonochromeVideoMode = 7;
constexpr int CellAreaBytes = sizeof(ScreenImage::Cells);

// Plain attribute arithmetic; nothing is clipped to the line, so a long text
// runs on into the next line. Bytes beyond the buffer's cell area are dropped
// rather than written over whatever follows it in memory. meaning: what the
// cells mean on a monochrome display (0: their own colours).
void WriteToBuffer(int column, int line, std::string_view text, uint8_t foreground,
                   uint8_t background, uint16_t meaning) {
  const uint8_t attribute = static_cast<uint8_t>((background * 16) | foreground);
  const long base = (static_cast<long>(line) - 1) * plat::ScreenColumns + column - 1;
  uint8_t* cells = TextScreen.OffScreenBuffer.Cells;
  uint16_t* meanings = TextScreen.OffScreenMeanings.Cells;
  constexpr long PageCells = sizeof(plat::PageMeanings::Cells) / sizeof(uint16_t);
  for (size_t i = 0; i < text.size(); ++i) {
    const long offset = 2 * (base + static_cast<long>(i));
    if (offset < 0 || offset + 1 >= CellAreaBytes) continue;
    cells[offset] = static_cast<uint8_t>(text[i]);
    cells[offset + 1] = attribute;
    if (offset / 2 < PageCells) meanings[offset / 2] = meaning;
  }
}

}  // namespace

void DetectAdapter() {
  TextScreenState& ts = TextScreen;
  ts.BufferedOutput = 0;
  plat::SetCheckSnow(true);
  plat::SetDirectVideo(true);
  if (plat::VideoMode() == MonochromeVideoMode) {
    ts.ColourAdapter = 0;
    ts.ScreenSegment = 0xB000;
    ts.CursorEndLine = 13;
  } else {
    ts.ColourAdapter = 1;
    ts.ScreenSegment = 0xB800;
    ts.CursorEndLine = 7;
  }
  ts.ColourOutput = ts.ColourAdapter;
}

void SetMonitorMode(uint8_t mode) {
  TextScreen.ColourOutput = mode == 1 ? 1 : 0;
  plat::SetMonochromeDisplay(mode != 1);
}

void WriteTexts(std::span<const PlacedText> texts) {
  for (const PlacedText& text : texts) WriteAt(text.Column, text.Line, text.Text, text.Foreground, 0);
}

void WriteAt(int column, int line, std::string_view text, int foreground, int background) {
  TextScreenState& ts = TextScreen;
  const int meantForeground = foreground;
  const int meantBackground = background;
  const bool reduced = ts.ColourOutput == 0;
  if (reduced) {
    background = 0;
    if (foreground != 0) foreground = 7;
  }
  if (ts.BufferedOutput == 1) {
    const auto meant = static_cast<uint8_t>((meantBackground * 16) | meantForeground);
    WriteToBuffer(column, line, text, static_cast<uint8_t>(foreground), static_cast<uint8_t>(background),
                  reduced ? static_cast<uint16_t>(plat::MeantFlag | meant) : 0);
    return;
  }
  plat::GotoXY(column, line);
  plat::TextColor(foreground);
  plat::TextBackground(background);
  if (reduced) plat::MeanColours(meantForeground, meantBackground);
  plat::Write(text);
}

void WriteNumberAt(int column, int line, int32_t value, int foreground, int background) {
  WriteAt(column, line, std::to_string(value), foreground, background);
}

// Off the page there is no cell to read; 0 stands for it.
uint8_t CharAt(int column, int line) {
  if (column < 1 || column > plat::ScreenColumns || line < 1 || line > plat::ScreenLines) return 0;
  return plat::ScreenMemoryForReading()[2 * ((line - 1) * plat::ScreenColumns + column - 1)];
}
