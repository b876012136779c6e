// The output code for terminals, local and remote: a terminal's description
// read from terminfo (the process's own terminal, or one named by a TERM
// that came from elsewhere), and the painter that turns 80x25 pages into the
// bytes that make such a terminal show them: colours as the terminal
// allows, only the cells that changed, the whole update in one buffer, and
// a notice of the size needed on a terminal too small. The painter writes
// nothing itself: the local presenter writes its buffer to the terminal,
// the ssh door to a channel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace termcodes {

enum class ColourMode { None, Ansi8, Ansi16, Nearest256, Exact };

// A terminal's description: the terminfo strings the painter writes,
// padding removed, with the colour mode the terminal allows.
struct TermStrings {
  ColourMode Mode = ColourMode::None;
  std::string Clear, Sgr0, Bold, Blink, Reverse, ShowCursor, HideCursor;
  std::string Foreground[16];  // by DOS colour; bright ones are bold in Ansi8
  std::string Background[8];
  std::string Palette;  // Exact mode: the CGA colours defined
  std::string Enter;    // taking the screen: alternate screen, keypad mode, palette
  std::string Leave;    // giving it back: modes reset, the normal (or a cleared) screen
  bool AlternateScreen = false;
  bool MoveInModes = false;      // the cursor may move while bold/blink/reverse are on
  bool LastCellScrolls = false;  // writing the bottom-right cell scrolls the screen
  int Columns = 80, Lines = 24;  // the entry's size, for a terminal that reports none
  std::string Cup, Cuf;          // parameterised moves, expanded at each use
  bool Apart[256] = {};          // by attribute: the foreground shows apart from the background

  std::string MoveTo(int line, int column) const;  // 0-based
  std::string Forward(int cells) const;            // empty when the terminal has no such move
  bool ColoursApart(uint8_t attribute) const { return Apart[attribute]; }
};

// The description of the terminal TERM names for output on fd (the
// process's own terminal); false when there is none or the terminal cannot
// place the cursor or clear the screen. Writes nothing.
bool LoadTermStrings(int fd, TermStrings& out);
// The description of a terminal that is not this process's, by a TERM name
// from outside: only names of letters, digits and ._+- (not starting with
// a dot, at most 64 bytes) are looked up, so a name is never a path; any
// other, or one the system does not know or cannot use, falls back to
// xterm-256color, then vt100. The process's own terminal is left as it was.
// False only when no fallback is known either.
bool DescribeRemoteTerminal(std::string_view name, TermStrings& out);
// Whether a TERM from outside may be looked up (the rule above).
bool PlainTermName(std::string_view name);

// A terminal's side is taken as at most this: a size that comes from a
// peer sets nothing larger.
constexpr int LargestSide = 10000;

// What a terminal shows, and the bytes that make it show the next page.
// On a terminal larger than the page, the page is in its middle; positions
// below are the page's, the offsets make them the terminal's.
class Painter {
 public:
  explicit Painter(const TermStrings& term) : Term(term) {}
  // The terminal's size (1..LargestSide each way, larger taken as that);
  // the next paint draws everything again.
  void Resize(int columns, int lines);
  // The next paint clears the terminal and draws everything.
  void Repaint() { NeedRepaint = true; }
  bool Repainting() const { return NeedRepaint; }
  // Appends to out what makes the terminal show the page: 80x25
  // (character, attribute) pairs, cursor at 1-based (column, line), in
  // greys when monochrome. Nothing when the terminal shows it already.
  void Paint(const uint8_t* cells, int cursorColumn, int cursorLine, bool cursorVisible, bool monochrome,
             std::string& out);
  // A line drawn over the page's bottom (or under it, with room), in reverse.
  std::string Note;

 private:
  static constexpr int Unknown = -1;
  static constexpr int Bytes = 2 * 80 * 25;
  const TermStrings& Term;
  int Columns = 80, Lines = 25;
  int OffsetColumn = 0, OffsetLine = 0;  // where the page's top-left cell is on the terminal
  uint8_t Shown[Bytes] = {};     // (glyph byte, display attribute) on the terminal
  uint8_t LastPage[Bytes] = {};  // the page last painted, to skip unchanged lines
  bool LastMonochrome = false;   // and the display mode it was painted in
  bool NeedRepaint = true;
  bool NoticeShown = false;
  int Pen = Unknown;                         // display attribute the terminal draws with
  int AtLine = Unknown, AtColumn = Unknown;  // the terminal's cursor
  int CursorShown = Unknown;                 // 0 hidden, 1 shown

  // The move to a page position (0-based), wherever the page is on the terminal.
  std::string MoveTo(int line, int column) const { return Term.MoveTo(line + OffsetLine, column + OffsetColumn); }
  void SetPen(std::string& out, uint8_t attribute);
  void MoveCursor(std::string& out, int line, int column);
  void CellLook(uint8_t character, uint8_t attribute, bool monochrome, uint8_t& glyph, uint8_t& display) const;
  void EmitCell(std::string& out, int line, int column, uint8_t glyph, uint8_t display);
  void ClearTerminal(std::string& out);
  void SetCursor(std::string& out, bool visible);
  void ShowSizeNotice(std::string& out);
  void DrawNote(std::string& out, const uint8_t* cells);
};

}  // namespace termcodes
