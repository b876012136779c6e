// Pictures of pages: a PSF console font (PSF1 or PSF2, gzipped or not),
// pages drawn with it in the CGA's exact colours (blink shown as on, a
// visible cursor as the VGA's underline), and PNG files (one page, or an
// animated PNG of a stretch of a recording) written with zlib.
//
// Pixels are palette indices, the DOS colour numbers 0..15; (0, 0) is the
// top left. A cell is 8x16 pixels: the page is 640x400.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stream/stream.h"

namespace pictures {

constexpr int CellWidth = 8;
constexpr int CellHeight = 16;
constexpr int Width = stream::PageColumns * CellWidth;   // 640
constexpr int Height = stream::PageLines * CellHeight;   // 400

struct Font {
  int GlyphCount = 0;
  std::vector<uint8_t> Glyphs;  // CellHeight rows of one byte per glyph, top first, bit 7 leftmost
  int Cp437Glyph[256] = {};     // the glyph drawn for each code-page-437 byte
};
// Reads an 8x16 PSF font; each code-page-437 byte gets its glyph through
// the font's Unicode table (the byte's own position when it has none).
// False with a one-line reason.
bool LoadFont(const std::string& path, Font& font, std::string& error);

struct Image {
  int W = Width, H = Height;
  std::vector<uint8_t> Pixels = std::vector<uint8_t>(Width * Height);  // palette indices
};
void DrawPage(const Font& font, const stream::Page& page, Image& image);

// One frame of an animation: the image and how long it shows.
struct Still {
  Image Picture;
  unsigned Ms;
};
// The PNG (one frame) or APNG (several) of the frames, palette = the CGA's.
std::string EncodePng(const std::vector<Still>& frames);

}  // namespace pictures
