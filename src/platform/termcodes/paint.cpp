// The painter: what a terminal shows, and the bytes that change it to the
// next page.
//
// The 80x25 page maps to the terminal's top-left cells; page line 1
// column 1 is terminal line 0 column 0. The painter remembers what the
// terminal shows and sends only the cells that differ. Every byte is drawn
// as its code-page-437 glyph, in UTF-8. A cell whose foreground the
// terminal cannot show apart from its background (black on black, or no
// colours to tell them apart) is drawn blank, so a block in the
// background's colour never shows.
#include "platform/termcodes/paint.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"

namespace termcodes {
namespace {

constexpr int Unknown = -1;
// A forward move over this many unchanged cells rewrites them when that is shorter.
constexpr int LongestRewrite = 8;

struct GlyphTable {
  char Utf8[256][4];
  uint8_t Length[256];
  GlyphTable() {
    for (int byte = 0; byte < 256; ++byte) {
      std::string utf8;
      plat::AppendUtf8(utf8, plat::Cp437ToUnicode(static_cast<uint8_t>(byte)));
      std::memcpy(Utf8[byte], utf8.data(), utf8.size());
      Length[byte] = static_cast<uint8_t>(utf8.size());
    }
  }
};
const GlyphTable Glyphs;

void AppendGlyph(std::string& out, uint8_t byte) { out.append(Glyphs.Utf8[byte], Glyphs.Length[byte]); }

struct Look {
  bool Bold, Blink, Reverse;
  int Foreground, Background;  // DOS colours; Unknown without colours
};

Look LookOf(const TermStrings& term, uint8_t attribute) {
  Look look{};
  look.Blink = (attribute & 0x80) != 0;
  look.Foreground = attribute & 0x0F;
  look.Background = (attribute >> 4) & 0x07;
  if (term.Mode == ColourMode::None) {
    look.Bold = look.Foreground >= 8;
    look.Reverse = look.Background != 0;
    look.Foreground = look.Background = Unknown;
  } else if (term.Mode == ColourMode::Ansi8) {
    look.Bold = look.Foreground >= 8;
  }
  return look;
}

// The notice's words in lines of at most `width` characters; a word longer
// than a line is cut.
std::vector<std::string> WrapWords(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::string line;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    while (static_cast<int>(line.size()) > width) {
      lines.push_back(line.substr(0, static_cast<size_t>(width)));
      line.erase(0, static_cast<size_t>(width));
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The rightmost stretch of blank cells on a line of the page that holds
// width cells, as the 0-based column where it starts; -1 when none does.
// The bottom-right cell is left alone (writing it may scroll).
int BlankStretch(const uint8_t* cells, int lineIndex, int width, bool anyBackground) {
  const uint8_t* line = cells + 2 * lineIndex * plat::ScreenColumns;
  int run = 0;
  for (int column = plat::ScreenColumns - 2; column >= 0; --column) {
    const bool blank = line[2 * column] == ' ' && (anyBackground || (line[2 * column + 1] & 0x70) == 0);
    run = blank ? run + 1 : 0;
    if (run == width) return column;
  }
  return -1;
}

// Where a note of this width covers nothing the page shows: blank cells on
// the bottom line, else on the lowest line that has them, else spaces on a
// coloured ground (a panel's empty line); -1 when there are none.
int NoteLine(const uint8_t* cells, int width, int& column) {
  for (const bool anyBackground : {false, true}) {
    for (int line = plat::ScreenLines - 1; line >= 0; --line) {
      column = BlankStretch(cells, line, width, anyBackground);
      if (column >= 0) return line;
    }
  }
  return -1;
}

}  // namespace

static_assert(plat::ScreenBytes == 2 * 80 * 25);

void Painter::Resize(int columns, int lines) {
  Columns = std::clamp(columns, 1, LargestSide);
  Lines = std::clamp(lines, 1, LargestSide);
  OffsetColumn = std::max(0, (Columns - plat::ScreenColumns) / 2);
  OffsetLine = std::max(0, (Lines - plat::ScreenLines) / 2);
  NeedRepaint = true;
  NoticeShown = false;
}

// Changes the terminal's pen to a display attribute; modes that must go
// off are reset all together, then the rest set again.
void Painter::SetPen(std::string& out, uint8_t attribute) {
  if (Pen == attribute) return;
  const Look want = LookOf(Term, attribute);
  Look have{false, false, false, Unknown, Unknown};
  if (Pen != Unknown) have = LookOf(Term, static_cast<uint8_t>(Pen));
  if (Pen == Unknown || (have.Bold && !want.Bold) || (have.Blink && !want.Blink) ||
      (have.Reverse && !want.Reverse)) {
    out += Term.Sgr0;
    have = Look{false, false, false, Unknown, Unknown};
  }
  if (want.Bold && !have.Bold) out += Term.Bold;
  if (want.Blink && !have.Blink) out += Term.Blink;
  if (want.Reverse && !have.Reverse) out += Term.Reverse;
  if (want.Foreground != Unknown && want.Foreground != have.Foreground) out += Term.Foreground[want.Foreground];
  if (want.Background != Unknown && want.Background != have.Background) out += Term.Background[want.Background];
  Pen = attribute;
}

// Moves the terminal's cursor to (line, column), 0-based: over a short
// stretch of unchanged cells in the current pen by drawing them again,
// else by the shortest move the terminal has.
void Painter::MoveCursor(std::string& out, int line, int column) {
  if (AtLine == line && AtColumn == column) return;
  if (!Term.MoveInModes && Pen != Unknown) {
    out += Term.Sgr0;
    Pen = Unknown;
  }
  std::string move = MoveTo(line, column);
  if (AtLine == line && AtColumn != Unknown && column > AtColumn) {
    const std::string forward = Term.Forward(column - AtColumn);
    if (!forward.empty() && forward.size() < move.size()) move = forward;
    if (column - AtColumn <= LongestRewrite) {
      std::string again;
      bool samePen = true;
      for (int c = AtColumn; c < column && samePen; ++c) {
        const int at = 2 * (line * plat::ScreenColumns + c);
        samePen = Shown[at + 1] == Pen;
        AppendGlyph(again, Shown[at]);
      }
      if (samePen && again.size() <= move.size()) move = again;
    }
  }
  out += move;
  AtLine = line;
  AtColumn = column;
}

// The glyph byte and display attribute a page cell shows with.
void Painter::CellLook(uint8_t character, uint8_t attribute, bool monochrome, uint8_t& glyph,
                       uint8_t& display) const {
  display = monochrome || Term.Mode == ColourMode::None ? plat::MonochromeAttribute(attribute) : attribute;
  const bool sameColours = (attribute & 0x0F) == ((attribute >> 4) & 0x07);
  glyph = sameColours || !Term.ColoursApart(display) ? ' ' : character;
}

void Painter::EmitCell(std::string& out, int line, int column, uint8_t glyph, uint8_t display) {
  const int at = 2 * (line * plat::ScreenColumns + column);
  Shown[at] = glyph;
  Shown[at + 1] = display;
  const bool lastCell = line + OffsetLine == Lines - 1 && column + OffsetColumn == Columns - 1;
  if (lastCell && Term.LastCellScrolls) return;  // it would scroll the picture away
  MoveCursor(out, line, column);
  SetPen(out, display);
  AppendGlyph(out, glyph);
  // At the right edge the terminal's cursor waits to wrap: place it anew.
  if (++AtColumn + OffsetColumn >= Columns) AtLine = AtColumn = Unknown;
}

// Also forgets the cursor's visibility: after a stop the shell may have changed it.
void Painter::ClearTerminal(std::string& out) {
  out += Term.Sgr0;
  out += Term.Clear;
  Pen = Unknown;
  // The cursor is home: the page's first cell, unless the page is moved in.
  AtLine = AtColumn = OffsetLine == 0 && OffsetColumn == 0 ? 0 : Unknown;
  CursorShown = Unknown;
}

void Painter::SetCursor(std::string& out, bool visible) {
  if (CursorShown == (visible ? 1 : 0)) return;
  out += visible ? Term.ShowCursor : Term.HideCursor;
  CursorShown = visible ? 1 : 0;
}

void Painter::ShowSizeNotice(std::string& out) {
  if (NoticeShown) return;
  NoticeShown = true;
  ClearTerminal(out);
  char notice[96];
  std::snprintf(notice, sizeof notice, "Brickduel needs at least %dx%d (this is %dx%d)", plat::ScreenColumns,
                plat::ScreenLines, Columns, Lines);
  const std::vector<std::string> lines = WrapWords(notice, std::max(Columns, 1));
  for (int line = 0; line < static_cast<int>(lines.size()) && line < Lines; ++line) {
    out += Term.MoveTo(line, 0);
    out += lines[static_cast<size_t>(line)];
  }
  AtLine = AtColumn = Unknown;
  SetCursor(out, false);
}

// The note goes under the page when there is a line to spare, else where
// NoteLine finds room (over the bottom line's right end when there is
// none); it is drawn after the page's cells on every paint. The cells it
// covers are remembered as unknown, so they are drawn again next time and
// the note over them.
void Painter::DrawNote(std::string& out, const uint8_t* cells) {
  if (Note.empty()) return;
  const int length = static_cast<int>(Note.size());
  int line = plat::ScreenLines, column = 0;
  if (Lines <= plat::ScreenLines) {
    int stretch = -1;
    line = NoteLine(cells, length + 2, stretch);
    if (line < 0) line = plat::ScreenLines - 1;
    column = stretch >= 0 ? stretch + 1 : plat::ScreenColumns - 1 - length;
    for (int c = column; c < column + length; ++c) {
      Shown[2 * (line * plat::ScreenColumns + c)] = 0;
      Shown[2 * (line * plat::ScreenColumns + c) + 1] = 0xFF;
    }
    LastPage[2 * line * plat::ScreenColumns] ^= 1;
  }
  out += MoveTo(line, column);
  out += Term.Sgr0;
  out += Term.Reverse;
  out += Note;
  out += Term.Sgr0;
  Pen = Unknown;
  AtLine = AtColumn = Unknown;
}

void Painter::Paint(const uint8_t* cells, int cursorColumn, int cursorLine, bool cursorVisible, bool monochrome,
                    std::string& out) {
  if (Lines < plat::ScreenLines || Columns < plat::ScreenColumns) {
    ShowSizeNotice(out);
    NeedRepaint = true;  // the full picture comes back after the resize
    return;
  }
  // A line of the page as it was last time shows as it did, unless the
  // terminal was cleared or the display mode changed its looks.
  const bool cleared = NeedRepaint;
  const bool everyLine = cleared || LastMonochrome != monochrome;
  if (cleared) ClearTerminal(out);
  NeedRepaint = false;
  LastMonochrome = monochrome;
  constexpr int LineBytes = 2 * plat::ScreenColumns;
  for (int line = 0; line < plat::ScreenLines; ++line) {
    if (!everyLine && std::memcmp(LastPage + line * LineBytes, cells + line * LineBytes, LineBytes) == 0) continue;
    std::memcpy(LastPage + line * LineBytes, cells + line * LineBytes, LineBytes);
    for (int column = 0; column < plat::ScreenColumns; ++column) {
      const int at = 2 * (line * plat::ScreenColumns + column);
      uint8_t glyph, display;
      CellLook(cells[at], cells[at + 1], monochrome, glyph, display);
      if (!cleared && Shown[at] == glyph && Shown[at + 1] == display) continue;
      EmitCell(out, line, column, glyph, display);
    }
  }
  DrawNote(out, cells);
  if (cursorVisible) MoveCursor(out, cursorLine - 1, cursorColumn - 1);
  SetCursor(out, cursorVisible);
}

}  // namespace termcodes
