// webfont: the page's font from the same PSF console font the pictures use:
//   webfont FONT OUT
// OUT gets 256 glyphs of 16 rows, one byte a row (bit 7 leftmost), in
// code-page-437 order: 4096 bytes the page draws its cells with.
#include <cstdio>
#include <fstream>
#include <string>

#include "pictures/pictures.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: webfont FONT OUT\n", stderr);
    return 2;
  }
  pictures::Font font;
  std::string error;
  if (!pictures::LoadFont(argv[1], font, error)) {
    std::fprintf(stderr, "webfont: %s\n", error.c_str());
    return 1;
  }
  std::string bytes;
  for (int byte = 0; byte < 256; ++byte) {
    const uint8_t* glyph = font.Glyphs.data() + pictures::CellHeight * font.Cp437Glyph[byte];
    bytes.append(reinterpret_cast<const char*>(glyph), pictures::CellHeight);
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "webfont: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
