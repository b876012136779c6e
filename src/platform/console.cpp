// The console emulation shared by both backends: screen memory, cursor,
// text window, colours, writing, line insertion and deletion, clearing.
//
// State is kept in absolute coordinates (column 1..80, line 1..25); the
// public operations take and report window-relative positions, as the DOS
// console does. A window is always whole lines, so its columns are 1..80.
#include <cstring>

#include "platform/console.h"

namespace plat {

ConsoleState Console;

namespace {

constexpr uint8_t DefaultAttribute = 0x07;  // light grey on black

uint8_t* CellAt(int column, int line) {
  return Console.Memory + 2 * ((line - 1) * ScreenColumns + (column - 1));
}

uint16_t* MeaningAt(int column, int line) {
  return Console.Meanings.Cells + (line - 1) * ScreenColumns + (column - 1);
}

void BlankLine(int line) {
  uint8_t* cell = CellAt(1, line);
  for (int column = 0; column < ScreenColumns; ++column) {
    cell[2 * column] = ' ';
    cell[2 * column + 1] = Console.Attribute;
  }
  std::memset(MeaningAt(1, line), 0, ScreenColumns * sizeof(uint16_t));
}

void CopyLine(int from, int to) {
  std::memmove(CellAt(1, to), CellAt(1, from), 2 * ScreenColumns);
  std::memmove(MeaningAt(1, to), MeaningAt(1, from), ScreenColumns * sizeof(uint16_t));
}

uint8_t AttributeOf(int foreground, int background) {
  uint8_t attribute = static_cast<uint8_t>(((background & 0x07) << 4) | (foreground & 0x0F));
  if (foreground > 15) attribute |= 0x80;
  return attribute;
}

// Lines first..last move up one; last becomes blank; first's text is lost.
void ShiftUp(int first, int last) {
  for (int line = first; line < last; ++line) CopyLine(line + 1, line);
  BlankLine(last);
  Console.Changed = true;
}

// Lines first..last move down one; first becomes blank; last's text is lost.
void ShiftDown(int first, int last) {
  for (int line = last; line > first; --line) CopyLine(line - 1, line);
  BlankLine(first);
  Console.Changed = true;
}

int WindowHeight() { return Console.WindowBottom - Console.WindowTop + 1; }

}  // namespace

void ConsoleReset(int videoMode) {
  Console.Attribute = DefaultAttribute;
  for (int line = 1; line <= ScreenLines; ++line) BlankLine(line);
  Console.WindowTop = 1;
  Console.WindowBottom = ScreenLines;
  Console.CursorColumn = 1;
  Console.CursorLine = 1;
  Console.Mode = videoMode;
  Console.Monochrome = false;
  Console.MeantAttribute = -1;
  // The adapter's normal cursor: the last two scan lines of its cell.
  Console.CursorEnd = videoMode == 7 ? 13 : 7;
  Console.CursorStart = Console.CursorEnd - 1;
  Console.Changed = true;
}

bool CursorVisible() { return (Console.CursorStart & 0x20) == 0; }

void GotoXY(int column, int line) {
  if (column < 1 || column > ScreenColumns || line < 1 || line > WindowHeight()) return;
  Console.CursorColumn = column;
  Console.CursorLine = Console.WindowTop + line - 1;
  Console.Changed = true;
}

int WhereX() { return Console.CursorColumn; }
int WhereY() { return Console.CursorLine - Console.WindowTop + 1; }

void TextColor(int colour) {
  Console.Attribute = (Console.Attribute & 0x70) | AttributeOf(colour, 0);
  Console.MeantAttribute = -1;
}

void TextBackground(int colour) {
  Console.Attribute = (Console.Attribute & 0x8F) | AttributeOf(0, colour);
  Console.MeantAttribute = -1;
}

void MeanColours(int foreground, int background) { Console.MeantAttribute = AttributeOf(foreground, background); }

void Write(std::string_view text) {
  for (char c : text) {
    uint8_t* cell = CellAt(Console.CursorColumn, Console.CursorLine);
    cell[0] = static_cast<uint8_t>(c);
    cell[1] = Console.Attribute;
    *MeaningAt(Console.CursorColumn, Console.CursorLine) =
        Console.MeantAttribute < 0 ? 0 : static_cast<uint16_t>(MeantFlag | Console.MeantAttribute);
    // Like the DOS console, the move past the edge happens at once, so a
    // character written in the window's bottom-right cell scrolls it.
    if (++Console.CursorColumn > ScreenColumns) {
      Console.CursorColumn = 1;
      if (++Console.CursorLine > Console.WindowBottom) {
        Console.CursorLine = Console.WindowBottom;
        ShiftUp(Console.WindowTop, Console.WindowBottom);
      }
    }
  }
  if (!text.empty()) Console.Changed = true;
}

void Window(int top, int bottom) {
  if (top < 1 || bottom > ScreenLines || top > bottom) return;
  Console.WindowTop = top;
  Console.WindowBottom = bottom;
  Console.CursorColumn = 1;
  Console.CursorLine = top;
  Console.Changed = true;
}

void InsLine() { ShiftDown(Console.CursorLine, Console.WindowBottom); }

void DelLine() { ShiftUp(Console.CursorLine, Console.WindowBottom); }

void ClrScr() {
  for (int line = Console.WindowTop; line <= Console.WindowBottom; ++line) BlankLine(line);
  Console.CursorColumn = 1;
  Console.CursorLine = Console.WindowTop;
  Console.Changed = true;
}

uint8_t* ScreenMemory() {
  Console.Changed = true;
  Console.Meanings = PageMeanings{};
  return Console.Memory;
}

const uint8_t* ScreenMemoryForReading() { return Console.Memory; }

int VideoMode() { return Console.Mode; }

void SetCursorLines(uint8_t startLine, uint8_t endLine) {
  Console.CursorStart = startLine;
  Console.CursorEnd = endLine;
  Console.Changed = true;
}

void SetDirectVideo(bool) {}
void SetCheckSnow(bool) {}

void SetMonochromeDisplay(bool on) {
  if (Console.Monochrome == on) return;
  Console.Monochrome = on;
  Console.Changed = true;
}

uint8_t MonochromeAttribute(uint8_t attribute) {
  const uint8_t blink = attribute & 0x80;
  // A glyph in its background's colour stays unseen, in grey on grey.
  if ((attribute & 0x0F) == ((attribute >> 4) & 0x07) && (attribute & 0x70) != 0) return blink | 0x77;
  // Reversed, so a highlighted choice stands apart from plain text.
  if ((attribute & 0x70) != 0) return blink | 0x70;
  const uint8_t foreground = attribute & 0x0F;
  if (foreground == 0) return blink;
  return blink | (foreground >= 8 ? 0x0F : 0x07);
}

uint8_t DisplayAttribute(uint8_t attribute) {
  return Console.Monochrome ? MonochromeAttribute(attribute) : attribute;
}

// Pieces are blocks in colours, some of them bright; only white blocks (the
// walls, the Divider) show bright, so a stack never merges with them.
uint8_t MonochromeLook(uint8_t character, uint8_t attribute) {
  constexpr uint8_t FullBlock = 219;
  const bool colouredBlock = character == FullBlock && (attribute & 0x70) == 0 && (attribute & 0x0F) != 0x0F;
  if (colouredBlock && (attribute & 0x0F) != 0) attribute = (attribute & 0x80) | 0x07;
  return MonochromeAttribute(attribute);
}

uint8_t ShownAttribute(int cell) {
  const uint8_t held = Console.Memory[2 * cell + 1];
  if (!Console.Monochrome) return held;
  const uint16_t meaning = Console.Meanings.Cells[cell];
  return MonochromeLook(Console.Memory[2 * cell], meaning != 0 ? static_cast<uint8_t>(meaning) : held);
}

void TakeMeanings(PageMeanings& to) { to = Console.Meanings; }

void PutMeanings(const PageMeanings& from) {
  Console.Meanings = from;
  Console.Changed = true;
}

}  // namespace plat
