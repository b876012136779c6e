// screenimage: build-time compiler of a readable screen picture (see the
// header of assets/shop.txt for the format) into an 8002-byte screen image
// and a C++ source that holds the same bytes.
//
//   screenimage ART BIN CPP SYMBOL
//
// Cells are 1-based (column 1..80, line 1..25) as on the game's screen; the
// image holds them line by line as (character, attribute) pairs, then 4000
// unused bytes, then the cursor column and line.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

// Compiles a text drawing of an 80x25 screen into a binary image and a C++ array with the same
// bytes. ParseArt reads the sections line by line into an Art, checking every cell as it goes;
// BuildImage then merges characters and colours without further checks, and main writes both
// outputs. Errors go through Fail, which takes the picture's name from the shared ArtName, so main
// sets that first.
constexpr int Columns = 80;
constexpr int Lines = 25;
constexpr int ImageBytes = 8002;

struct Art {
  std::map<char, uint8_t> Legend;  // letter -> attribute
  // Once ParseArt succeeds, this and Colours hold exactly 25 rows of 80 cells, which BuildImage
  // relies on. Colours keeps the legend letters; they become attributes only in BuildImage.
  std::vector<std::vector<uint8_t>> Characters;
  std::vector<std::string> Colours;
  int CursorColumn = 1;
  int CursorLine = 1;
};

std::string ArtName;

// Returns false in every case, so a parser can report and give up in one statement. Line number 0
// means the error belongs to the file as a whole.
bool Fail(int lineNumber, const std::string& message) {
  if (lineNumber > 0)
    std::fprintf(stderr, "screenimage: %s:%d: %s\n", ArtName.c_str(), lineNumber, message.c_str());
  else
    std::fprintf(stderr, "screenimage: %s: %s\n", ArtName.c_str(), message.c_str());
  return false;
}

// Decodes UTF-8; false on a malformed sequence.
bool DecodeUtf8(const std::string& text, std::vector<char32_t>& out) {
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    int extra = byte < 0x80 ? 0 : (byte & 0xE0) == 0xC0 ? 1 : (byte & 0xF0) == 0xE0 ? 2 : (byte & 0xF8) == 0xF0 ? 3 : -1;
    // i + extra is the index of the sequence's last byte, so text that ends inside a character is
    // refused before it is read.
    if (extra < 0 || i + extra >= text.size()) return false;
    // The mask strips the length bits from the lead byte: for C3 A9, extra is 1, C3 & 1F gives 3,
    // and 3 << 6 | 29 gives E9 (all hex).
    char32_t c = extra == 0 ? byte : byte & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    out.push_back(c);
    i += extra + 1;
  }
  return true;
}

std::string CodePoint(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

// The glyphs between the two '|' of a picture line.
bool PictureRow(const std::string& line, int lineNumber, std::vector<char32_t>& glyphs) {
  std::vector<char32_t> all;
  if (!DecodeUtf8(line, all)) return Fail(lineNumber, "not valid UTF-8");
  // The size test matters for a lone '|', which is both front and back and would give the assign
  // below a reversed range.
  if (all.size() < 2 || all.front() != U'|' || all.back() != U'|')
    return Fail(lineNumber, "a picture line must start and end with '|'");
  glyphs.assign(all.begin() + 1, all.end() - 1);
  // Counts code points, not bytes, so a box-drawing glyph of three UTF-8 bytes is one cell. A '|'
  // inside the row is an ordinary cell.
  if (glyphs.size() != Columns)
    return Fail(lineNumber, "expected " + std::to_string(Columns) + " cells between the '|', found " +
                                std::to_string(glyphs.size()));
  return true;
}

bool ParseLegend(const std::string& line, int lineNumber, Art& art) {
  std::istringstream in(line);
  std::string letter;
  int foreground = -1, background = -1;
  if (!(in >> letter >> foreground >> background) || letter.size() != 1 || letter[0] == '|')
    return Fail(lineNumber, "legend entry must be: LETTER FOREGROUND BACKGROUND");
  if (foreground < 0 || foreground > 15) return Fail(lineNumber, "foreground must be 0 to 15");
  if (background < 0 || background > 7) return Fail(lineNumber, "background must be 0 to 7");
  if (art.Legend.count(letter[0])) return Fail(lineNumber, "colour letter '" + letter + "' defined twice");
  // Background in the high four bits, foreground in the low: 7 on 1 gives 1 * 16 + 7 = 23. With
  // the limits above the value never exceeds 127.
  art.Legend[letter[0]] = static_cast<uint8_t>(background * 16 + foreground);
  return true;
}

bool ParseArt(std::istream& in, Art& art) {
  std::string section;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    // Files with CRLF line ends would otherwise fail the test for a closing '|'.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // True until the current picture has its 25 rows. Meanwhile blank lines, '#' and '@' have no
    // special meaning and are errors; after row 25 they are handled normally again.
    bool inPicture = (section == "characters" && art.Characters.size() < Lines) ||
                     (section == "colours" && art.Colours.size() < Lines);
    if (inPicture) {
      if (line.empty() || line[0] == '@')
        return Fail(lineNumber, "@" + section + " has only " +
                                    std::to_string(section == "characters" ? art.Characters.size()
                                                                           : art.Colours.size()) +
                                    " of its 25 lines");
      std::vector<char32_t> glyphs;
      if (!PictureRow(line, lineNumber, glyphs)) return false;
      if (section == "characters") {
        std::vector<uint8_t> bytes;
        for (int column = 1; column <= Columns; ++column) {
          uint8_t byte = 0;
          if (!plat::UnicodeToCp437(glyphs[column - 1], byte))
            return Fail(lineNumber, "column " + std::to_string(column) + ": glyph " +
                                        CodePoint(glyphs[column - 1]) + " is not in code page 437");
          bytes.push_back(byte);
        }
        art.Characters.push_back(bytes);
      } else {
        std::string letters;
        for (int column = 1; column <= Columns; ++column) {
          char32_t c = glyphs[column - 1];
          // The range test must come before the cast: U+0141 cut to a char would be 0x41 and pass
          // as the letter 'A'.
          if (c > 0x7F || !art.Legend.count(static_cast<char>(c)))
            return Fail(lineNumber, "column " + std::to_string(column) + ": colour letter not in the legend");
          letters.push_back(static_cast<char>(c));
        }
        art.Colours.push_back(letters);
      }
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '@') {
      std::istringstream words(line.substr(1));
      words >> section;
      if (section == "cursor") {
        if (!(words >> art.CursorColumn >> art.CursorLine) || art.CursorColumn < 1 ||
            art.CursorColumn > Columns || art.CursorLine < 1 || art.CursorLine > Lines)
          return Fail(lineNumber, "@cursor needs a column 1-80 and a line 1-25");
      } else if (section == "characters" || section == "colours") {
        // An '@' line is refused while a picture is incomplete, so this is either 0 or 25.
        size_t done = section == "characters" ? art.Characters.size() : art.Colours.size();
        if (done != 0) return Fail(lineNumber, "@" + section + " given twice");
        // Colour letters are checked against the legend as each row is read, so an empty legend
        // could match nothing.
        if (section == "colours" && art.Legend.empty())
          return Fail(lineNumber, "@legend must come before @colours");
      } else if (section != "legend") {
        return Fail(lineNumber, "unknown section '@" + section + "'");
      }
      continue;
    }
    if (section == "legend") {
      if (!ParseLegend(line, lineNumber, art)) return false;
      continue;
    }
    // Reached by text before the first section, text after an @cursor line, or a 26th picture row.
    return Fail(lineNumber, "unexpected text outside a section (pictures have exactly 25 lines)");
  }
  // Catches a section that was never given and a file that ends in the middle of a picture.
  if (art.Characters.size() != Lines)
    return Fail(0, "@characters needs 25 lines, found " + std::to_string(art.Characters.size()));
  if (art.Colours.size() != Lines)
    return Fail(0, "@colours needs 25 lines, found " + std::to_string(art.Colours.size()));
  return true;
}

std::vector<uint8_t> BuildImage(const Art& art) {
  std::vector<uint8_t> image(ImageBytes, 0);
  for (int line = 1; line <= Lines; ++line)
    for (int column = 1; column <= Columns; ++column) {
      size_t offset = 2 * ((line - 1) * Columns + column - 1);
      image[offset] = art.Characters[line - 1][column - 1];
      // The lookup cannot miss, because ParseArt accepts only letters already in the legend and
      // nothing removes them.
      image[offset + 1] = art.Legend.at(art.Colours[line - 1][column - 1]);
    }
  image[8000] = static_cast<uint8_t>(art.CursorColumn);
  image[8001] = static_cast<uint8_t>(art.CursorLine);
  return image;
}

// The array is written as extern const because a plain const at namespace scope would be private
// to its own source file. Values go sixteen to a line; 8002 is 500 * 16 + 2, so the last line
// holds two and needs the end test for its newline.
bool WriteSource(const std::string& path, const std::string& symbol, const std::vector<uint8_t>& image) {
  std::ofstream out(path, std::ios::trunc);
  out << "// Generated by tools/screenimage from " << ArtName << "; edit that file instead.\n"
      << "#include \"shop/shop.h\"\n\n"
      << "extern const uint8_t " << symbol << "[" << ImageBytes << "] = {\n";
  for (size_t i = 0; i < image.size(); ++i) {
    out << (i % 16 == 0 ? "  " : " ") << static_cast<int>(image[i]) << ",";
    if (i % 16 == 15 || i + 1 == image.size()) out << "\n";
  }
  out << "};\n";
  return static_cast<bool>(out);
}

}  // namespace

// Exits with 2 for a wrong argument count, 1 for any reported failure and 0 on success. No output
// is opened until the picture has parsed completely, so an error in the drawing leaves earlier
// outputs untouched.
int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: screenimage ART BIN CPP SYMBOL\n");
    return 2;
  }
  ArtName = argv[1];
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "screenimage: cannot open %s\n", argv[1]);
    return 1;
  }
  Art art;
  if (!ParseArt(in, art)) return 1;
  std::vector<uint8_t> image = BuildImage(art);

  std::ofstream bin(argv[2], std::ios::binary | std::ios::trunc);
  bin.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  if (!bin) {
    std::fprintf(stderr, "screenimage: cannot write %s\n", argv[2]);
    return 1;
  }
  if (!WriteSource(argv[3], argv[4], image)) {
    std::fprintf(stderr, "screenimage: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
