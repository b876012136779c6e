// Code page 437, the console's 8-bit character set, and Unicode.
// Every one of the 256 bytes is a glyph (0-31 and 127 included), so a byte
// from a file or a key never reaches a terminal as a control character.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

char32_t Cp437ToUnicode(uint8_t byte);
// The byte whose glyph is c; false when code page 437 has no such glyph.
bool UnicodeToCp437(char32_t c, uint8_t& byte);
// Appends c as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace plat
