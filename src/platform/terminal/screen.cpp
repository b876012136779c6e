// The presenter: screen memory shown through ncursesw.
//
// Screen memory (80x25 character/attribute pairs) maps to the terminal's
// top-left 80x25 cells; line 1 column 1 is curses row 0 column 0. Every
// byte is drawn as its code-page-437 glyph. Colours: the exact CGA palette
// where the terminal can redefine colours, else the nearest of 256, else
// ANSI 16 in DOS order, else 8 colours with bold for bright.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/terminal/terminal.h"

namespace terminal {
namespace {

constexpr uint8_t Cga[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};
// DOS colour number to ANSI colour number (DOS 1 blue, 4 red, 6 brown).
constexpr short DosToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

enum class ColourMode { None, Ansi8, Ansi16, Nearest256, Exact };

struct PresenterState {
  SCREEN* Screen = nullptr;
  bool Active = false;
  ColourMode Mode = ColourMode::None;
  bool EightPairs = false;          // 8x8 pairs, pair 0 black on black
  uint8_t Shown[plat::ScreenBytes];  // what the terminal shows, for the cell diff
  bool Repaint = true;              // draw everything on the next Present
  bool NoticeShown = false;         // the too-small notice is on the terminal
  char Reset[512];                  // the signal handler's reset sequence
  int ResetLength = 0;
  std::string Note;                 // ShowNote's line, drawn over the page
};
PresenterState Presenter;
volatile sig_atomic_t ResizePending = 0;

int SquaredDistance(const uint8_t a[3], int r, int g, int b) {
  return (a[0] - r) * (a[0] - r) + (a[1] - g) * (a[1] - g) + (a[2] - b) * (a[2] - b);
}

// The xterm 256-colour entry closest to an RGB colour; the first 16
// entries are left out because every terminal sets them its own way.
short Nearest256(const uint8_t rgb[3]) {
  static constexpr int Levels[6] = {0, 95, 135, 175, 215, 255};
  short best = 16;
  int bestDistance = 1 << 30;
  for (int i = 16; i < 256; ++i) {
    int r, g, b;
    if (i < 232) {
      r = Levels[(i - 16) / 36];
      g = Levels[(i - 16) / 6 % 6];
      b = Levels[(i - 16) % 6];
    } else {
      r = g = b = 8 + 10 * (i - 232);
    }
    int d = SquaredDistance(rgb, r, g, b);
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<short>(i);
    }
  }
  return best;
}

// The terminal colour number that shows DOS colour c (0..15).
short TerminalColour(int c) {
  switch (Presenter.Mode) {
    case ColourMode::Exact: return static_cast<short>((COLORS >= 32 ? 16 : 0) + c);
    case ColourMode::Nearest256: return Nearest256(Cga[c]);
    case ColourMode::Ansi16: return static_cast<short>(DosToAnsi[c & 7] + (c & 8));
    default: return DosToAnsi[c & 7];
  }
}

void SetUpColours() {
  Presenter.Mode = ColourMode::None;
  if (!has_colors() || start_color() == ERR) return;
  const bool manyPairs = COLOR_PAIRS > 128;
  if (manyPairs && COLORS >= 16 && can_change_color()) {
    Presenter.Mode = ColourMode::Exact;
    for (int c = 0; c < 16; ++c) {
      init_color(TerminalColour(c), static_cast<short>(Cga[c][0] * 1000 / 255),
                 static_cast<short>(Cga[c][1] * 1000 / 255), static_cast<short>(Cga[c][2] * 1000 / 255));
    }
  } else if (manyPairs && COLORS >= 256) {
    Presenter.Mode = ColourMode::Nearest256;
  } else if (manyPairs && COLORS >= 16) {
    Presenter.Mode = ColourMode::Ansi16;
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    Presenter.Mode = ColourMode::Ansi8;
  } else {
    return;
  }
  if (Presenter.Mode == ColourMode::Ansi8) {
    Presenter.EightPairs = COLOR_PAIRS < 65;
    if (Presenter.EightPairs) assume_default_colors(COLOR_BLACK, COLOR_BLACK);
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < 8; ++fg) {
        int pair = fg + 8 * bg + (Presenter.EightPairs ? 0 : 1);
        if (pair > 0) init_pair(static_cast<short>(pair), TerminalColour(fg), TerminalColour(bg));
      }
    }
    return;
  }
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 16; ++fg) {
      init_pair(static_cast<short>(1 + fg + 16 * bg), TerminalColour(fg), TerminalColour(bg));
    }
  }
}

// Pair and video attributes for a CGA attribute byte.
void CellStyle(uint8_t attribute, short& pair, attr_t& attrs) {
  const int fg = attribute & 0x0F;
  const int bg = (attribute >> 4) & 0x07;
  attrs = (attribute & 0x80) ? A_BLINK : A_NORMAL;
  switch (Presenter.Mode) {
    case ColourMode::None:
      pair = 0;
      if (fg >= 8) attrs |= A_BOLD;
      if (bg != 0) attrs |= A_REVERSE;
      break;
    case ColourMode::Ansi8:
      pair = static_cast<short>((fg & 7) + 8 * bg + (Presenter.EightPairs ? 0 : 1));
      if (fg >= 8) attrs |= A_BOLD;
      break;
    default:
      pair = static_cast<short>(1 + fg + 16 * bg);
      break;
  }
}

void AppendCapability(std::string& out, const char* name) {
  char* value = tigetstr(name);
  if (value != nullptr && value != reinterpret_cast<char*>(-1)) {
    // Strip padding marks ("$<5>"): a signal handler cannot wait for them.
    for (const char* p = value; *p; ++p) {
      if (p[0] == '$' && p[1] == '<') {
        while (*p && *p != '>') ++p;
        if (!*p) break;
        continue;
      }
      out.push_back(*p);
    }
  }
}

void BuildResetSequence() {
  std::string reset;
  AppendCapability(reset, "sgr0");
  AppendCapability(reset, "op");
  if (Presenter.Mode == ColourMode::Exact) AppendCapability(reset, "oc");
  AppendCapability(reset, "cnorm");
  AppendCapability(reset, "rmcup");
  if (reset.size() >= sizeof Presenter.Reset) reset.resize(sizeof Presenter.Reset - 1);
  std::memcpy(Presenter.Reset, reset.data(), reset.size());
  Presenter.ResetLength = static_cast<int>(reset.size());
}

void ApplyResize() {
  ResizePending = 0;
  winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  Presenter.Repaint = true;
  Presenter.NoticeShown = false;
}

void ShowSizeNotice() {
  if (Presenter.NoticeShown) return;
  Presenter.NoticeShown = true;
  erase();
  char notice[96];
  std::snprintf(notice, sizeof notice, "Brickduel needs at least %dx%d (this is %dx%d)",
                plat::ScreenColumns, plat::ScreenLines, COLS, LINES);
  mvaddnstr(0, 0, notice, COLS);
  curs_set(0);
  refresh();
}

// The rightmost stretch of blank cells on the page's bottom line that holds
// width cells, as the 0-based column where it starts; -1 when none does.
// The bottom-right cell is left alone (writing it may scroll).
int BlankStretch(int width) {
  const uint8_t* line = plat::Console.Memory + 2 * (plat::ScreenLines - 1) * plat::ScreenColumns;
  int run = 0;
  for (int column = plat::ScreenColumns - 2; column >= 0; --column) {
    const bool blank = line[2 * column] == ' ' && (line[2 * column + 1] & 0x70) == 0;
    run = blank ? run + 1 : 0;
    if (run == width) return column;
  }
  return -1;
}

// The note goes under the page when there is a line to spare, else on a
// blank stretch of the page's bottom line (over its right end when there is
// none); it is drawn after the page's cells on every present.
void DrawNote() {
  if (Presenter.Note.empty()) return;
  const int length = static_cast<int>(Presenter.Note.size());
  int row = plat::ScreenLines, column = 0;
  if (LINES <= plat::ScreenLines) {
    row = plat::ScreenLines - 1;
    const int stretch = BlankStretch(length + 2);
    column = stretch >= 0 ? stretch + 1 : plat::ScreenColumns - 1 - length;
  }
  attr_set(A_REVERSE, 0, nullptr);
  mvaddnstr(row, column, Presenter.Note.c_str(), length);
  attr_set(A_NORMAL, 0, nullptr);
}

}  // namespace

bool StartScreen() {
  Presenter.Screen = newterm(nullptr, stdout, stdin);
  if (Presenter.Screen == nullptr) return false;
  set_term(Presenter.Screen);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  typeahead(-1);  // never cut a refresh short because a key is waiting
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  SetUpColours();
  BuildResetSequence();
  Presenter.Active = true;
  Presenter.Repaint = true;
  return true;
}

void StopScreen() {
  if (!Presenter.Active) return;
  Presenter.Active = false;
  curs_set(1);
  endwin();
  delscreen(Presenter.Screen);
  Presenter.Screen = nullptr;
}

const char* ResetSequence(int& length) {
  length = Presenter.ResetLength;
  return Presenter.Reset;
}

void NoteResize() { ResizePending = 1; }

void Present() {
  if (!Presenter.Active) return;
  if (ResizePending) ApplyResize();
  plat::ConsoleState& console = plat::Console;
  // Every console operation that alters the page, the cursor or its shape
  // sets Changed, so an unchanged console costs a key test nothing here.
  if (!Presenter.Repaint && !console.Changed) return;
  console.Changed = false;
  if (LINES < plat::ScreenLines || COLS < plat::ScreenColumns) {
    ShowSizeNotice();
    Presenter.Repaint = true;  // the full picture comes back after the resize
    return;
  }
  if (Presenter.Repaint) erase();
  for (int line = 0; line < plat::ScreenLines; ++line) {
    for (int column = 0; column < plat::ScreenColumns; ++column) {
      const int at = 2 * (line * plat::ScreenColumns + column);
      const uint8_t character = console.Memory[at];
      const uint8_t attribute = console.Memory[at + 1];
      if (!Presenter.Repaint && Presenter.Shown[at] == character && Presenter.Shown[at + 1] == attribute) continue;
      wchar_t glyph[2] = {static_cast<wchar_t>(plat::Cp437ToUnicode(character)), L'\0'};
      short pair;
      attr_t attrs;
      CellStyle(attribute, pair, attrs);
      cchar_t cell;
      setcchar(&cell, glyph, attrs, pair, nullptr);
      mvadd_wch(line, column, &cell);  // the bottom-right cell reports ERR but is drawn
    }
  }
  std::memcpy(Presenter.Shown, console.Memory, plat::ScreenBytes);
  Presenter.Repaint = false;
  DrawNote();
  if (plat::CursorVisible()) {
    move(console.CursorLine - 1, console.CursorColumn - 1);
    curs_set(1);
  } else {
    curs_set(0);
  }
  refresh();
}

}  // namespace terminal

namespace plat {

// The cells under an old note come back with a whole repaint.
void ShowNote(std::string_view text) {
  terminal::Presenter.Note = std::string(text.substr(0, ScreenColumns - 1));
  terminal::Presenter.Repaint = true;
}

}  // namespace plat
