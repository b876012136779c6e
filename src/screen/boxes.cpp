// Runs of one character and double-line boxes, all drawn cell by cell through
// WriteAt so they work in both output modes and follow the monochrome switch.
//
// Coordinates are 1-based screen positions (column, line).
#include "screen/textscreen.h"

namespace {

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

void DrawBox(int left, int top, int right, int bottom, int foreground, int background) {
  ForEachBoxCell(left, top, right, bottom, [&](int column, int line, uint8_t glyph) {
    WriteCharacter(column, line, foreground, background, glyph);
  });
}
