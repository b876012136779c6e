// PSF console fonts (the Linux console's format, as Debian ships them in
// /usr/share/consolefonts): PSF1 (256 or 512 glyphs, UCS-2 table) and PSF2
// (UTF-8 table), read through zlib's gz reader so .psf.gz works as is.
#include <cstring>

#include <zlib.h>

#include "pictures/pictures.h"
#include "platform/cp437.h"

namespace pictures {

namespace {

// Turns a PSF console font file into 8x16 bitmaps plus a map from code-page-437 bytes to glyph
// numbers. LoadFont drives it: it reads the whole file into memory, takes the layout from the PSF1
// or PSF2 header, refuses other cell sizes, copies the bitmaps and reads the Unicode table behind
// them. It then searches that table for each byte's character.
constexpr size_t MaxFontBytes = 1 << 22;

// Only a final gzread of 0, the end of the data, counts as success. A file over the cap leaves the
// loop with got still positive, so it fails instead of being cut to 4 MiB.
bool ReadAll(const std::string& path, std::string& bytes, std::string& error) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = path + ": cannot open";
    return false;
  }
  char buffer[16384];
  int got;
  while ((got = gzread(file, buffer, sizeof buffer)) > 0 && bytes.size() < MaxFontBytes) bytes.append(buffer, got);
  const bool good = got == 0;
  gzclose(file);
  if (!good) error = path + ": cannot read";
  return good;
}

// Little-endian, so the loop starts at the highest byte. The caller must ensure that at + 3 lies
// inside b.
uint32_t Get32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

// The Unicode table: for each glyph, its code points (sequences skipped).
using Table = std::vector<std::vector<char32_t>>;

void ReadPsf1Table(const std::string& b, size_t at, int glyphs, Table& table) {
  for (int g = 0; g < glyphs && at + 1 < b.size(); ++g) {
    bool sequence = false;
    for (; at + 1 < b.size(); at += 2) {
      const char32_t v = static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
      if (v == 0xFFFF) break;
      // The flag stays set until the glyph's closing 0xFFFF, so only code points listed before the
      // first sequence are kept.
      if (v == 0xFFFE) sequence = true;
      else if (!sequence) table[g].push_back(v);
    }
    at += 2;
  }
}

void ReadPsf2Table(const std::string& b, size_t at, int glyphs, Table& table) {
  for (int g = 0; g < glyphs && at < b.size(); ++g) {
    bool sequence = false;
    while (at < b.size()) {
      const auto lead = static_cast<uint8_t>(b[at]);
      if (lead == 0xFF) break;
      if (lead == 0xFE) {
        sequence = true;
        ++at;
        continue;
      }
      // The lead byte gives the length, and the mask below keeps its payload bits: E2 96 88 has
      // length 3, so 2, then 0x96, then 0x2588. A stray continuation byte counts as one character,
      // so the loop still moves on.
      const int length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 1;
      char32_t c = length == 1 ? lead : lead & (0x7F >> length);
      for (int k = 1; k < length && at + k < b.size(); ++k) c = c << 6 | (static_cast<uint8_t>(b[at + k]) & 0x3F);
      if (!sequence) table[g].push_back(c);
      at += length;
    }
    ++at;
  }
}

}  // namespace

bool LoadFont(const std::string& path, Font& font, std::string& error) {
  std::string b;
  if (!ReadAll(path, b, error)) return false;
  size_t glyphsAt = 0, tableAt = 0;
  int width = 8, height = 0, bytesPerGlyph = 0;
  bool hasTable = false, psf2 = false;
  if (b.size() >= 4 && static_cast<uint8_t>(b[0]) == 0x36 && static_cast<uint8_t>(b[1]) == 0x04) {
    font.GlyphCount = b[2] & 1 ? 512 : 256;
    hasTable = (b[2] & 6) != 0;
    height = bytesPerGlyph = static_cast<uint8_t>(b[3]);
    glyphsAt = 4;
  } else if (b.size() >= 32 && Get32(b, 0) == 0x864AB572) {
    psf2 = true;
    glyphsAt = Get32(b, 8);
    hasTable = Get32(b, 12) & 1;
    font.GlyphCount = static_cast<int>(std::min<uint32_t>(Get32(b, 16), 65536));
    // The clamp keeps the cast positive; a clamped size still fails the 8x16 test below.
    bytesPerGlyph = static_cast<int>(std::min<uint32_t>(Get32(b, 20), 4096));
    height = static_cast<int>(Get32(b, 24));
    width = static_cast<int>(Get32(b, 28));
  } else {
    error = path + ": not a PSF font";
    return false;
  }
  if (width != CellWidth || height != CellHeight || bytesPerGlyph != CellHeight) {
    error = path + ": not an 8x16 font";
    return false;
  }
  tableAt = glyphsAt + static_cast<size_t>(font.GlyphCount) * bytesPerGlyph;
  if (tableAt > b.size()) {
    error = path + ": cut short";
    return false;
  }
  font.Glyphs.assign(b.begin() + static_cast<long>(glyphsAt), b.begin() + static_cast<long>(tableAt));
  Table table(font.GlyphCount);
  if (hasTable) (psf2 ? ReadPsf2Table : ReadPsf1Table)(b, tableAt, font.GlyphCount, table);
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t want = plat::Cp437ToUnicode(static_cast<uint8_t>(byte));
    // Without a table the number is already set here, so both searches below are skipped.
    int found = hasTable ? -1 : byte % font.GlyphCount;
    for (int g = 0; g < font.GlyphCount && found < 0; ++g) {
      for (char32_t c : table[g]) {
        if (c == want) found = g;
      }
    }
    // No glyph has the character: the font's question mark stands in, or glyph 0 if that is
    // missing too.
    for (int g = 0; g < font.GlyphCount && found < 0; ++g) {
      for (char32_t c : table[g]) {
        if (c == U'?') found = g;
      }
    }
    font.Cp437Glyph[byte] = found < 0 ? 0 : found;
  }
  return true;
}

}  // namespace pictures
