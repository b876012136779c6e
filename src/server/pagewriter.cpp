// The lobby's page writer: text, boxes and menu items into a page of the
// screen stream, in the game's code-page-437 frames and colours.
#include "server/internal.h"

namespace server {

namespace {

// Code page 437's double-line frame glyphs, written as raw bytes because a cell holds one byte of
// character.
constexpr uint8_t TopLeft = 201, TopRight = 187, BottomLeft = 200, BottomRight = 188;
constexpr uint8_t Vertical = 186, Horizontal = 205;

// The one place that checks the page's bounds: text or a frame reaching past an edge loses just
// the cells outside it.
void Cell(stream::Page& page, int column, int line, uint8_t character, uint8_t attribute) {
  if (column < 1 || column > stream::PageColumns || line < 1 || line > stream::PageLines) return;
  const int at = 2 * ((line - 1) * stream::PageColumns + (column - 1));
  page.Cells[at] = character;
  page.Cells[at + 1] = attribute;
}

}  // namespace

void PageWriter::Put(int column, int line, std::string_view text, uint8_t attribute) {
  for (size_t i = 0; i < text.size(); ++i)
    Cell(Out, column + static_cast<int>(i), line, static_cast<uint8_t>(text[i]), attribute);
}

void PageWriter::Centre(int line, std::string_view text, uint8_t attribute) {
  // Integer division leaves an odd spare cell on the right.
  const int column = (stream::PageColumns - static_cast<int>(text.size())) / 2 + 1;
  Put(column < 1 ? 1 : column, line, text, attribute);
}

void PageWriter::Box(int left, int top, int right, int bottom, uint8_t attribute) {
  // The edges stop short of the corners: left 5 and right 9 draw columns 6 to 8. The inside is
  // left as it was.
  for (int c = left + 1; c < right; ++c) {
    Cell(Out, c, top, Horizontal, attribute);
    Cell(Out, c, bottom, Horizontal, attribute);
  }
  for (int l = top + 1; l < bottom; ++l) {
    Cell(Out, left, l, Vertical, attribute);
    Cell(Out, right, l, Vertical, attribute);
  }
  // Corners go last, so in a box one cell wide or high the later corner wins where two share a
  // cell.
  Cell(Out, left, top, TopLeft, attribute);
  Cell(Out, right, top, TopRight, attribute);
  Cell(Out, left, bottom, BottomLeft, attribute);
  Cell(Out, right, bottom, BottomRight, attribute);
}

void PageWriter::Choice(int column, int line, std::string_view text) {
  // Guards substr(1), which throws on an empty text.
  if (text.empty()) return;
  Put(column, line, text.substr(0, 1), Letter);
  Put(column + 1, line, text.substr(1), Item);
}

void PageWriter::Cursor(int column, int line) {
  // Positions are narrowed to a byte with no range check, unlike Cell's.
  Out.CursorColumn = static_cast<uint8_t>(column);
  Out.CursorLine = static_cast<uint8_t>(line);
  Out.CursorVisible = true;
}

}  // namespace server
