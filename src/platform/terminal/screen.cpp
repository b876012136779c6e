// The presenter: a page of screen memory shown on the terminal.
//
// The 80x25 page maps to the terminal's top-left cells; page line 1
// column 1 is terminal line 0 column 0. The presenter remembers what the
// terminal shows and sends only the cells that differ, built into one
// buffer and written at once. Every byte is drawn as its code-page-437
// glyph, in UTF-8. A cell whose foreground the terminal cannot show apart
// from its background (black on black, or no colours to tell them apart)
// is drawn blank, so a block in the background's colour never shows.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/publish.h"
#include "platform/terminal/terminal.h"

namespace terminal {
namespace {

constexpr int Unknown = -1;
// A forward move over this many unchanged cells rewrites them when that is shorter.
constexpr int LongestRewrite = 8;

struct PresenterState {
  bool Loaded = false;  // the terminal's description is read
  bool Active = false;  // the screen is taken
  int Output = STDOUT_FILENO;
  int Columns = 80, Lines = 25;
  uint8_t Shown[plat::ScreenBytes];  // (glyph byte, display attribute) on the terminal
  uint8_t LastPage[plat::ScreenBytes];  // the page last presented, to skip unchanged lines
  bool LastMonochrome = false;          // and the display mode it was presented in
  bool Repaint = true;               // clear and draw everything on the next present
  bool NoticeShown = false;          // the too-small notice is on the terminal
  int Pen = Unknown;                 // display attribute the terminal draws with
  int AtLine = Unknown, AtColumn = Unknown;  // the terminal's cursor
  int CursorShown = Unknown;         // 0 hidden, 1 shown
  std::string Out;                   // the update being built
  char Glyphs[256][4];               // UTF-8 of each code-page-437 byte
  uint8_t GlyphLengths[256];
  char Reset[1024];                  // Term.Leave, for the signal handlers
  int ResetLength = 0;
  char Retake[1024];                 // Term.Enter, after a stop
  int RetakeLength = 0;
  std::string Note;                  // ShowNote's line, drawn over the page
};
PresenterState Presenter;
volatile sig_atomic_t ResizePending = 0;

int CopySequence(const std::string& sequence, char* to, size_t capacity) {
  const size_t length = std::min(sequence.size(), capacity);
  std::memcpy(to, sequence.data(), length);
  return static_cast<int>(length);
}

void BuildGlyphs() {
  for (int byte = 0; byte < 256; ++byte) {
    std::string utf8;
    plat::AppendUtf8(utf8, plat::Cp437ToUnicode(static_cast<uint8_t>(byte)));
    std::memcpy(Presenter.Glyphs[byte], utf8.data(), utf8.size());
    Presenter.GlyphLengths[byte] = static_cast<uint8_t>(utf8.size());
  }
}

void WriteTerminal(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(Presenter.Output, bytes.data() + done, bytes.size() - done);
    if (wrote > 0) {
      done += static_cast<size_t>(wrote);
    } else if (wrote < 0 && errno == EAGAIN) {
      pollfd out = {Presenter.Output, POLLOUT, 0};
      poll(&out, 1, 100);
    } else if (wrote < 0 && errno != EINTR) {
      return;  // the terminal is gone; the input side ends the program
    }
  }
}

struct Look {
  bool Bold, Blink, Reverse;
  int Foreground, Background;  // DOS colours; Unknown without colours
};

Look LookOf(uint8_t attribute) {
  Look look{};
  look.Blink = (attribute & 0x80) != 0;
  look.Foreground = attribute & 0x0F;
  look.Background = (attribute >> 4) & 0x07;
  if (Term.Mode == ColourMode::None) {
    look.Bold = look.Foreground >= 8;
    look.Reverse = look.Background != 0;
    look.Foreground = look.Background = Unknown;
  } else if (Term.Mode == ColourMode::Ansi8) {
    look.Bold = look.Foreground >= 8;
  }
  return look;
}

// Changes the terminal's pen to a display attribute; modes that must go
// off are reset all together, then the rest set again.
void SetPen(std::string& out, uint8_t attribute) {
  PresenterState& p = Presenter;
  if (p.Pen == attribute) return;
  const Look want = LookOf(attribute);
  Look have{false, false, false, Unknown, Unknown};
  if (p.Pen != Unknown) have = LookOf(static_cast<uint8_t>(p.Pen));
  if (p.Pen == Unknown || (have.Bold && !want.Bold) || (have.Blink && !want.Blink) ||
      (have.Reverse && !want.Reverse)) {
    out += Term.Sgr0;
    have = Look{false, false, false, Unknown, Unknown};
  }
  if (want.Bold && !have.Bold) out += Term.Bold;
  if (want.Blink && !have.Blink) out += Term.Blink;
  if (want.Reverse && !have.Reverse) out += Term.Reverse;
  if (want.Foreground != Unknown && want.Foreground != have.Foreground) out += Term.Foreground[want.Foreground];
  if (want.Background != Unknown && want.Background != have.Background) out += Term.Background[want.Background];
  p.Pen = attribute;
}

void AppendGlyph(std::string& out, uint8_t byte) {
  out.append(Presenter.Glyphs[byte], Presenter.GlyphLengths[byte]);
}

// Moves the terminal's cursor to (line, column), 0-based: over a short
// stretch of unchanged cells in the current pen by drawing them again,
// else by the shortest move the terminal has.
void MoveCursor(std::string& out, int line, int column) {
  PresenterState& p = Presenter;
  if (p.AtLine == line && p.AtColumn == column) return;
  if (!Term.MoveInModes && p.Pen != Unknown) {
    out += Term.Sgr0;
    p.Pen = Unknown;
  }
  std::string move = MoveTo(line, column);
  if (p.AtLine == line && p.AtColumn != Unknown && column > p.AtColumn) {
    const std::string forward = Forward(column - p.AtColumn);
    if (!forward.empty() && forward.size() < move.size()) move = forward;
    if (column - p.AtColumn <= LongestRewrite) {
      std::string again;
      bool samePen = true;
      for (int c = p.AtColumn; c < column && samePen; ++c) {
        const int at = 2 * (line * plat::ScreenColumns + c);
        samePen = p.Shown[at + 1] == p.Pen;
        AppendGlyph(again, p.Shown[at]);
      }
      if (samePen && again.size() <= move.size()) move = again;
    }
  }
  out += move;
  p.AtLine = line;
  p.AtColumn = column;
}

// The glyph byte and display attribute a page cell shows with.
void CellLook(uint8_t character, uint8_t attribute, uint8_t& glyph, uint8_t& display) {
  display = plat::DisplayAttribute(attribute);
  if (Term.Mode == ColourMode::None) display = plat::MonochromeAttribute(display);
  const bool sameColours = (attribute & 0x0F) == ((attribute >> 4) & 0x07);
  glyph = sameColours || !ColoursApart(display) ? ' ' : character;
}

void EmitCell(std::string& out, int line, int column, uint8_t glyph, uint8_t display) {
  PresenterState& p = Presenter;
  const int at = 2 * (line * plat::ScreenColumns + column);
  p.Shown[at] = glyph;
  p.Shown[at + 1] = display;
  const bool lastCell = line == p.Lines - 1 && column == p.Columns - 1;
  if (lastCell && Term.LastCellScrolls) return;  // it would scroll the picture away
  MoveCursor(out, line, column);
  SetPen(out, display);
  AppendGlyph(out, glyph);
  // At the right edge the terminal's cursor waits to wrap: place it anew.
  if (++p.AtColumn >= p.Columns) p.AtLine = p.AtColumn = Unknown;
}

// Also forgets the cursor's visibility: after a stop the shell may have changed it.
void ClearTerminal(std::string& out) {
  PresenterState& p = Presenter;
  out += Term.Sgr0;
  out += Term.Clear;
  p.Pen = Unknown;
  p.AtLine = p.AtColumn = 0;
  p.CursorShown = Unknown;
}

void SetCursor(std::string& out, bool visible) {
  PresenterState& p = Presenter;
  if (p.CursorShown == (visible ? 1 : 0)) return;
  out += visible ? Term.ShowCursor : Term.HideCursor;
  p.CursorShown = visible ? 1 : 0;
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

void ShowSizeNotice(std::string& out) {
  PresenterState& p = Presenter;
  if (p.NoticeShown) return;
  p.NoticeShown = true;
  ClearTerminal(out);
  char notice[96];
  std::snprintf(notice, sizeof notice, "Brickduel needs at least %dx%d (this is %dx%d)", plat::ScreenColumns,
                plat::ScreenLines, p.Columns, p.Lines);
  const std::vector<std::string> lines = WrapWords(notice, std::max(p.Columns, 1));
  for (int line = 0; line < static_cast<int>(lines.size()) && line < p.Lines; ++line) {
    out += MoveTo(line, 0);
    out += lines[static_cast<size_t>(line)];
  }
  p.AtLine = p.AtColumn = Unknown;
  SetCursor(out, false);
}

void ApplyResize() {
  ResizePending = 0;
  winsize size;
  if (ioctl(Presenter.Output, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    SetScreenSize(size.ws_col, size.ws_row);
  } else {
    SetScreenSize(Term.Columns, Term.Lines);
  }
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

// The note goes under the page when there is a line to spare, else where
// NoteLine finds room (over the bottom line's right end when there is
// none); it is drawn after the page's cells on every present. The cells it
// covers are remembered as unknown, so they are drawn again next time and
// the note over them.
void DrawNote(std::string& out, const uint8_t* cells) {
  PresenterState& p = Presenter;
  if (p.Note.empty()) return;
  const int length = static_cast<int>(p.Note.size());
  int line = plat::ScreenLines, column = 0;
  if (p.Lines <= plat::ScreenLines) {
    int stretch = -1;
    line = NoteLine(cells, length + 2, stretch);
    if (line < 0) line = plat::ScreenLines - 1;
    column = stretch >= 0 ? stretch + 1 : plat::ScreenColumns - 1 - length;
    for (int c = column; c < column + length; ++c) {
      p.Shown[2 * (line * plat::ScreenColumns + c)] = 0;
      p.Shown[2 * (line * plat::ScreenColumns + c) + 1] = 0xFF;
    }
    p.LastPage[2 * line * plat::ScreenColumns] ^= 1;
  }
  out += MoveTo(line, column);
  out += Term.Sgr0;
  out += Term.Reverse;
  out += p.Note;
  out += Term.Sgr0;
  p.Pen = Unknown;
  p.AtLine = p.AtColumn = Unknown;
}

}  // namespace

bool LoadScreen(int fd) {
  PresenterState& p = Presenter;
  p.Output = fd;
  p.Loaded = LoadTermStrings(fd);
  if (!p.Loaded) return false;
  BuildGlyphs();
  p.ResetLength = CopySequence(Term.Leave, p.Reset, sizeof p.Reset);
  p.RetakeLength = CopySequence(Term.Enter, p.Retake, sizeof p.Retake);
  return true;
}

void TakeScreen() {
  PresenterState& p = Presenter;
  if (!p.Loaded || p.Active) return;
  p.Active = true;
  // First among the stream's consumers: the player's own screen leads.
  plat::AddFrameConsumer([](const stream::Frame&, const stream::Page& page) { PresentStreamPage(page); },
                        plat::Hears::PageOnly);
  ApplyResize();
  WriteTerminal(Term.Enter);
}

void ReleaseScreen() {
  if (!Presenter.Active) return;
  Presenter.Active = false;
  WriteTerminal(Term.Leave);
}

void SetScreenSize(int columns, int lines) {
  Presenter.Columns = columns;
  Presenter.Lines = lines;
  Presenter.Repaint = true;
  Presenter.NoticeShown = false;
}

const char* ResetSequence(int& length) {
  length = Presenter.ResetLength;
  return Presenter.Reset;
}

const char* RetakeSequence(int& length) {
  length = Presenter.RetakeLength;
  return Presenter.Retake;
}

void NoteResize() { ResizePending = 1; }

void PresentPage(const uint8_t* cells, int cursorColumn, int cursorLine, bool cursorVisible) {
  PresenterState& p = Presenter;
  if (!p.Active) return;
  if (ResizePending) ApplyResize();
  std::string& out = p.Out;
  out.clear();
  if (p.Lines < plat::ScreenLines || p.Columns < plat::ScreenColumns) {
    ShowSizeNotice(out);
    p.Repaint = true;  // the full picture comes back after the resize
  } else {
    // A line of the page as it was last time shows as it did, unless the
    // terminal was cleared or the display mode changed its looks.
    const bool cleared = p.Repaint;
    const bool everyLine = cleared || p.LastMonochrome != plat::Console.Monochrome;
    if (cleared) ClearTerminal(out);
    p.Repaint = false;
    p.LastMonochrome = plat::Console.Monochrome;
    constexpr int LineBytes = 2 * plat::ScreenColumns;
    for (int line = 0; line < plat::ScreenLines; ++line) {
      if (!everyLine && std::memcmp(p.LastPage + line * LineBytes, cells + line * LineBytes, LineBytes) == 0) continue;
      std::memcpy(p.LastPage + line * LineBytes, cells + line * LineBytes, LineBytes);
      for (int column = 0; column < plat::ScreenColumns; ++column) {
        const int at = 2 * (line * plat::ScreenColumns + column);
        uint8_t glyph, display;
        CellLook(cells[at], cells[at + 1], glyph, display);
        if (!cleared && p.Shown[at] == glyph && p.Shown[at + 1] == display) continue;
        EmitCell(out, line, column, glyph, display);
      }
    }
    DrawNote(out, cells);
    if (cursorVisible) MoveCursor(out, cursorLine - 1, cursorColumn - 1);
    SetCursor(out, cursorVisible);
  }
  if (!out.empty()) WriteTerminal(out);
}

// The flush point of the terminal: the console's page goes out as a frame
// of the screen stream, which this presenter draws as one of its
// consumers; a resize or a repaint draws the page the stream last carried.
void Present() {
  TakeTerminal();
  if (!Presenter.Active) return;
  plat::PublishFrame(NowUs() / 1000);
  if (Presenter.Repaint || ResizePending) PresentStreamPage(plat::PublishedPage());
}

void PresentStreamPage(const stream::Page& page) {
  PresentPage(page.Cells, page.CursorColumn, page.CursorLine, page.CursorVisible);
}

}  // namespace terminal

namespace plat {

// The cells under an old note come back with a whole repaint.
void ShowNote(std::string_view text) {
  terminal::Presenter.Note = std::string(text.substr(0, ScreenColumns - 1));
  terminal::Presenter.Repaint = true;
}

}  // namespace plat
