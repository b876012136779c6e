// Runs of one character and double-line boxes, all drawn cell by cell through
// WriteAt so they work in both output modes and follow the monochrome switch.
//
// Coordinates are 1-based screen positions (column, line).
#include "screen/textscreen.h"

namespace {

constexpr uint8_t TopLeftCorner = 201;
constexpr uint8_t TopRightCorner = 187;
constexpr uint8_t BottomLeftCorner = 200;
constexpr uint8_t BottomRightCorner = 188;
constexpr uint8_t VerticalEdge = 186;
constexpr uint8_t HorizontalEdge = 205;

void WriteCharacter(int column, int line, int foreground, int background, uint8_t character) {
  const char text[1] = {static_cast<char>(character)};
  WriteAt(column, line, std::string_view(text, 1), foreground, background);
}

}  // namespace

void DrawHorizontalRun(int column, int line, int count, int foreground, int background,
                       uint8_t character) {
  for (int i = 0; i < count; ++i) WriteCharacter(column + i, line, foreground, background, character);
}

void DrawVerticalRun(int column, int line, int count, int foreground, int background,
                     uint8_t character) {
  for (int i = 0; i < count; ++i) WriteCharacter(column, line + i, foreground, background, character);
}

// A box needs at least one inside cell and must lie on the screen.
void DrawBox(int left, int top, int right, int bottom, int foreground, int background) {
  if (left < 1 || right > 80 || top < 1 || bottom > 25) return;
  if (right - left < 2 || bottom - top < 2) return;
  WriteCharacter(left, top, foreground, background, TopLeftCorner);
  WriteCharacter(right, top, foreground, background, TopRightCorner);
  WriteCharacter(left, bottom, foreground, background, BottomLeftCorner);
  WriteCharacter(right, bottom, foreground, background, BottomRightCorner);
  DrawVerticalRun(left, top + 1, bottom - top - 1, foreground, background, VerticalEdge);
  DrawVerticalRun(right, top + 1, bottom - top - 1, foreground, background, VerticalEdge);
  DrawHorizontalRun(left + 1, top, right - left - 1, foreground, background, HorizontalEdge);
  DrawHorizontalRun(left + 1, bottom, right - left - 1, foreground, background, HorizontalEdge);
}
