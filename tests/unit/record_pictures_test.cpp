// The picture tool: a fixed page drawn with the console font and written
// as PNG decodes (by the test's own small decoder) to the expected pixels in
// the CGA's exact colours; the font's Unicode table puts each code-page-437
// byte on its glyph; an animation's later frames cover only what changed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "pictures/pictures.h"
#include "platform/palette.h"

namespace {

constexpr const char* FontPath = "/usr/share/consolefonts/default8x16.psf.gz";

uint32_t Big32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

struct RGB {
  uint8_t R, G, B;
  bool operator==(const RGB&) const = default;
};

// A decoded PNG or APNG: every frame composed over the previous one.
struct Decoded {
  int W = 0, H = 0;
  std::vector<std::vector<RGB>> Frames;
  std::vector<std::vector<int>> Boxes;  // x, y, w, h of each frame
};

// Inflates rows of w palette indices (filter 0 only, as the encoder writes).
std::vector<uint8_t> Rows(const std::string& data, int w, int h) {
  std::vector<uint8_t> raw(static_cast<size_t>(h) * (w + 1));
  uLongf size = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(data.data()), data.size()), Z_OK);
  EXPECT_EQ(size, raw.size());
  std::vector<uint8_t> pixels;
  for (int y = 0; y < h; ++y) {
    EXPECT_EQ(raw[y * (w + 1)], 0) << "filter of row " << y;
    pixels.insert(pixels.end(), raw.begin() + y * (w + 1) + 1, raw.begin() + (y + 1) * (w + 1));
  }
  return pixels;
}

Decoded Decode(const std::string& png) {
  Decoded out;
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  std::vector<RGB> palette, canvas;
  std::vector<int> box;
  std::string idat;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = Big32(png, at);
    const std::string type = png.substr(at + 4, 4), data = png.substr(at + 8, length);
    const uint32_t crc = Big32(png, at + 8 + length);
    EXPECT_EQ(crc, crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4)) << type;
    at += 12 + length;
    auto place = [&](const std::string& compressed) {
      const std::vector<uint8_t> pixels = Rows(compressed, box[2], box[3]);
      for (int y = 0; y < box[3]; ++y)
        for (int x = 0; x < box[2]; ++x)
          canvas[(box[1] + y) * out.W + box[0] + x] = palette.at(pixels[y * box[2] + x]);
      out.Frames.push_back(canvas);
      out.Boxes.push_back(box);
    };
    if (type == "IHDR") {
      out.W = static_cast<int>(Big32(data, 0));
      out.H = static_cast<int>(Big32(data, 4));
      EXPECT_EQ(data.substr(8), std::string("\x08\x03\x00\x00\x00", 5));
      canvas.assign(static_cast<size_t>(out.W) * out.H, RGB{});
      box = {0, 0, out.W, out.H};
    } else if (type == "PLTE") {
      for (size_t i = 0; i + 2 < data.size(); i += 3)
        palette.push_back({static_cast<uint8_t>(data[i]), static_cast<uint8_t>(data[i + 1]), static_cast<uint8_t>(data[i + 2])});
    } else if (type == "fcTL") {
      box = {static_cast<int>(Big32(data, 12)), static_cast<int>(Big32(data, 16)), static_cast<int>(Big32(data, 4)),
             static_cast<int>(Big32(data, 8))};
    } else if (type == "IDAT") {
      place(data);
    } else if (type == "fdAT") {
      place(data.substr(4));
    }
  }
  return out;
}

RGB Colour(int dos) { return {plat::CgaRgb[dos][0], plat::CgaRgb[dos][1], plat::CgaRgb[dos][2]}; }

void Put(stream::Page& page, int line, int column, uint8_t character, uint8_t attribute) {
  page.Cells[2 * ((line - 1) * 80 + column - 1)] = character;
  page.Cells[2 * ((line - 1) * 80 + column - 1) + 1] = attribute;
}

class Pictures : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pictures::LoadFont(FontPath, Font, error)) << error << " (scripts/install-deps.sh installs console-data)";
  }
  // The glyph row y of code-page-437 byte c.
  uint8_t GlyphRow(uint8_t c, int y) const { return Font.Glyphs[16 * Font.Cp437Glyph[c] + y]; }
  pictures::Font Font;
};

TEST_F(Pictures, TheFontPutsEachByteOnItsGlyph) {
  for (int y = 0; y < 16; ++y) {
    EXPECT_EQ(GlyphRow(0xDB, y), 0xFF) << "full block, row " << y;
    EXPECT_EQ(GlyphRow(' ', y), 0x00) << "space, row " << y;
    EXPECT_EQ(GlyphRow(0x00, y), 0x00) << "byte 0, row " << y;
    EXPECT_EQ(GlyphRow(0xDD, y), 0xF0) << "left half block, row " << y;
    if (y < 6 || y > 8) {
      EXPECT_EQ(GlyphRow(0xDC, y), y < 6 ? 0x00 : 0xFF) << "lower half block, row " << y;
    }
  }
  int set = 0;
  for (int y = 0; y < 16; ++y) set += __builtin_popcount(GlyphRow('A', y)) + __builtin_popcount(GlyphRow(0x03, y));
  EXPECT_GT(set, 30) << "'A' and the heart have glyphs";
  EXPECT_NE(Font.Cp437Glyph['A'], Font.Cp437Glyph['B']);
}

TEST_F(Pictures, AFixedPageDecodesToItsPixels) {
  stream::Page page = stream::BlankPage();
  Put(page, 1, 1, 'A', 0x1E);          // yellow on blue
  Put(page, 1, 2, 0x03, 0x4F);         // a heart, white on red
  for (int c = 0; c < 16; ++c) Put(page, 3, 1 + c, 0xDB, static_cast<uint8_t>(c));
  Put(page, 5, 80, 'Z', 0xEA);         // blinking light green on brown: drawn as on
  Put(page, 25, 80, 0xDC, 0x79);       // the last cell: lower half block
  page.CursorVisible = true;
  page.CursorColumn = 10;
  page.CursorLine = 7;
  pictures::Image image;
  pictures::DrawPage(Font, page, image);
  const Decoded png = Decode(pictures::EncodePng({{image, 1000}}));
  ASSERT_EQ(png.W, 640);
  ASSERT_EQ(png.H, 400);
  ASSERT_EQ(png.Frames.size(), 1u);
  const std::vector<RGB>& pixels = png.Frames[0];
  for (int line = 1; line <= 25; ++line) {
    for (int column = 1; column <= 80; ++column) {
      const uint8_t c = page.Cells[2 * ((line - 1) * 80 + column - 1)];
      const uint8_t a = page.Cells[2 * ((line - 1) * 80 + column - 1) + 1];
      for (int y = 0; y < 16; ++y) {
        const bool cursor = line == 7 && column == 10 && (y == 13 || y == 14);
        for (int x = 0; x < 8; ++x) {
          const bool on = cursor || (GlyphRow(c, y) & (0x80 >> x)) != 0;
          const RGB want = Colour(on ? a & 0x0F : a >> 4 & 0x07);
          ASSERT_EQ(pixels[((line - 1) * 16 + y) * 640 + (column - 1) * 8 + x], want)
              << "cell " << line << "," << column << " pixel " << x << "," << y;
        }
      }
    }
  }
  // The exact colours, spelled out for a few cells.
  EXPECT_EQ(pixels[(2 * 16) * 640 + 6 * 8], (RGB{0xAA, 0x55, 0x00}));   // brown
  EXPECT_EQ(pixels[(2 * 16) * 640 + 9 * 8], (RGB{0x55, 0x55, 0xFF}));   // light blue
  EXPECT_EQ(pixels[(2 * 16) * 640 + 15 * 8], (RGB{0xFF, 0xFF, 0xFF}));  // white
  EXPECT_EQ(pixels[399 * 640 + 639], (RGB{0x55, 0x55, 0xFF}));          // lower half in light blue
  EXPECT_EQ(pixels[384 * 640 + 639], (RGB{0xAA, 0xAA, 0xAA}));          // upper half: grey background
}

TEST_F(Pictures, AnAnimationsLaterFramesCoverWhatChanged) {
  stream::Page page = stream::BlankPage();
  pictures::Image first, second;
  pictures::DrawPage(Font, page, first);
  Put(page, 10, 20, 'X', 0x0C);
  pictures::DrawPage(Font, page, second);
  const Decoded png = Decode(pictures::EncodePng({{first, 100}, {second, 200}, {second, 300}}));
  ASSERT_EQ(png.Frames.size(), 3u);
  const std::vector<int>& box = png.Boxes[1];
  EXPECT_GE(box[0], 19 * 8);
  EXPECT_LE(box[0] + box[2], 20 * 8);
  EXPECT_GE(box[1], 9 * 16);
  EXPECT_LE(box[1] + box[3], 10 * 16);
  for (size_t i = 0; i < second.Pixels.size(); ++i) ASSERT_EQ(png.Frames[2][i], Colour(second.Pixels[i])) << i;
}

}  // namespace
