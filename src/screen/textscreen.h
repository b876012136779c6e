// Text screen subsystem: the writer (direct or buffered, with the monochrome
// reduction), boxes and runs, screen images, the cursor. It knows nothing
// of the game: the Well's drawing is the engine's (engine/match.h).
//
// Coordinates are 1-based (column 1..80, line 1..25). Texts are code-page-437
// bytes. Every text the game shows goes through WriteAt.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/platform.h"

// 8000 bytes of (character, attribute) pairs, then the cursor column and line.
// Also the format of a screen-image file.
struct ScreenImage {
  uint8_t Cells[8000];
  uint8_t CursorColumn;
  uint8_t CursorLine;
};
static_assert(sizeof(ScreenImage) == 8002);

struct TextScreenState {
  uint8_t BufferedOutput;        // 1 between Begin- and EndBufferedRedraw
  ScreenImage OffScreenBuffer;   // target of all output while buffered
  plat::PageMeanings OffScreenMeanings;  // and what its greyed colours meant
  uint8_t ColourOutput;          // 0: colours reduced to monochrome
  uint8_t ColourAdapter;         // what DetectAdapter found
  uint16_t ScreenSegment;        // 0xB000 monochrome, 0xB800 colour: which adapter was found
  uint8_t CursorEndLine;         // 13 monochrome, 7 colour
};
extern TextScreenState TextScreen;

// ---- Writer ----------------------------------------------------------------
void DetectAdapter();
void SetMonitorMode(uint8_t mode);
void WriteAt(int column, int line, std::string_view text, int foreground, int background);
void WriteNumberAt(int column, int line, int32_t value, int foreground, int background);
// A text at its place on the page, on background 0: a screen of fixed
// texts reads as a table of them.
struct PlacedText {
  int Column;
  int Line;
  const char* Text;
  int Foreground;
};
void WriteTexts(std::span<const PlacedText> texts);  // in order, through WriteAt
uint8_t CharAt(int column, int line);  // the visible page, also while buffered
void DrawHorizontalRun(int column, int line, int count, int foreground, int background, uint8_t character);
void DrawVerticalRun(int column, int line, int count, int foreground, int background, uint8_t character);
void DrawBox(int left, int top, int right, int bottom, int foreground, int background);
// The cells of a double-line box, each with its frame glyph, corners first:
// DrawBox's on the console, the server's page writer's on a page. None for
// a box off the screen or with no inside cell.
template <typename CellFunction>
void ForEachBoxCell(int left, int top, int right, int bottom, CellFunction cell) {
  constexpr uint8_t TopLeft = 201, TopRight = 187, BottomLeft = 200, BottomRight = 188;
  constexpr uint8_t Vertical = 186, Horizontal = 205;
  if (left < 1 || right > 80 || top < 1 || bottom > 25) return;
  if (right - left < 2 || bottom - top < 2) return;
  cell(left, top, TopLeft);
  cell(right, top, TopRight);
  cell(left, bottom, BottomLeft);
  cell(right, bottom, BottomRight);
  for (int line = top + 1; line < bottom; ++line) cell(left, line, Vertical);
  for (int line = top + 1; line < bottom; ++line) cell(right, line, Vertical);
  for (int column = left + 1; column < right; ++column) cell(column, top, Horizontal);
  for (int column = left + 1; column < right; ++column) cell(column, bottom, Horizontal);
}
void SaveScreen(ScreenImage& image);
void RestoreScreen(const ScreenImage& image);
void BeginBufferedRedraw();
void EndBufferedRedraw();
void LoadScreenImage(ScreenImage& image, const char* fileName);
void SetCursorShape(uint8_t startLine, uint8_t endLine);
void HideCursor();
void RestoreCursor();
