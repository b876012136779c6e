// A page drawn in pixels: each cell's glyph in its foreground colour on its
// background (bit 7, blink, drawn as on), the visible cursor as the VGA's
// two-line underline (lines 13 and 14 of the cell) in the cell's colour.
#include "pictures/pictures.h"

namespace pictures {

void DrawPage(const Font& font, const stream::Page& page, Image& image) {
  image = Image{};
  for (int line = 0; line < stream::PageLines; ++line) {
    for (int column = 0; column < stream::PageColumns; ++column) {
      const uint8_t* cell = page.Cells + 2 * (line * stream::PageColumns + column);
      const uint8_t fg = cell[1] & 0x0F, bg = cell[1] >> 4 & 0x07;
      const uint8_t* glyph = font.Glyphs.data() + CellHeight * font.Cp437Glyph[cell[0]];
      const bool cursor = page.CursorVisible && line + 1 == page.CursorLine && column + 1 == page.CursorColumn;
      for (int y = 0; y < CellHeight; ++y) {
        uint8_t* row = image.Pixels.data() + (line * CellHeight + y) * Width + column * CellWidth;
        const uint8_t bits = cursor && (y == 13 || y == 14) ? 0xFF : glyph[y];
        for (int x = 0; x < CellWidth; ++x) row[x] = bits & (0x80 >> x) ? fg : bg;
      }
    }
  }
}

}  // namespace pictures
