// Block-character art written readably in the source: '#' is the full block
// (219), '^' the upper half block (223) and ',' the lower half block (220);
// the conversion happens at compile time. Front end internal.
#pragma once

#include <cstddef>
#include <string_view>

struct ArtLine {
  char Text[81];  // code-page-437 bytes, zero-terminated
  std::string_view View() const { return Text; }
};

consteval ArtLine Blocks(std::string_view source) {
  ArtLine line{};
  for (size_t i = 0; i < source.size() && i < 80; ++i) {
    char c = source[i];
    line.Text[i] = c == '#' ? '\xDB' : c == '^' ? '\xDF' : c == ',' ? '\xDC' : c;
  }
  return line;
}

constexpr int LogoLines = 21;
constexpr int TitleLines = 7;
extern const ArtLine LogoArt[LogoLines];
extern const ArtLine TitleArt[TitleLines];
