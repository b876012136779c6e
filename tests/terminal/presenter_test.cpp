// The presenter against terminal descriptions of several kinds: what it
// writes goes to a packet socket, so each write stays one packet, and a
// small model of an ANSI terminal replays it to see what a person would see.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/platform.h"
#include "platform/terminal/terminal.h"

namespace {

// What an ANSI terminal shows: glyphs (UTF-8) with the pen they were drawn in.
struct ModelCell {
  std::string Glyph = " ";
  int Foreground = -1, Background = -1;  // terminal colour numbers, -1 default
  bool Bold = false, Blink = false, Reverse = false;
};

struct TerminalModel {
  int Columns, Lines;
  std::vector<ModelCell> Cells;
  int Line = 0, Column = 0;
  ModelCell Pen;
  bool CursorShown = true;
  bool KeypadApplication = false;

  TerminalModel(int columns, int lines) : Columns(columns), Lines(lines), Cells(columns * lines) {}

  ModelCell& At(int line, int column) { return Cells[static_cast<size_t>(line * Columns + column)]; }

  void Sgr(const std::vector<int>& p) {
    if (p.empty()) Pen = ModelCell{};
    for (size_t i = 0; i < p.size(); ++i) {
      const int n = p[i];
      if (n == 0) {
        Pen = ModelCell{};
      } else if (n == 1) {
        Pen.Bold = true;
      } else if (n == 5) {
        Pen.Blink = true;
      } else if (n == 7) {
        Pen.Reverse = true;
      } else if (n >= 30 && n <= 37) {
        Pen.Foreground = n - 30;
      } else if (n >= 40 && n <= 47) {
        Pen.Background = n - 40;
      } else if (n >= 90 && n <= 97) {
        Pen.Foreground = n - 90 + 8;
      } else if (n >= 100 && n <= 107) {
        Pen.Background = n - 100 + 8;
      } else if ((n == 38 || n == 48) && i + 2 < p.size() && p[i + 1] == 5) {
        (n == 38 ? Pen.Foreground : Pen.Background) = p[i + 2];
        i += 2;
      } else if (n == 39) {
        Pen.Foreground = -1;
      } else if (n == 49) {
        Pen.Background = -1;
      }
    }
  }

  void Csi(bool priv, const std::vector<int>& p, char final) {
    auto arg = [&](size_t i, int fallback) { return i < p.size() && p[i] != 0 ? p[i] : fallback; };
    if (priv) {
      if (!p.empty() && p[0] == 25) CursorShown = final == 'h';
      if (!p.empty() && p[0] == 1) {
        KeypadApplication = final == 'h';
      }
      return;
    }
    switch (final) {
      case 'H': Line = arg(0, 1) - 1; Column = arg(1, 1) - 1; break;
      case 'C': Column += arg(0, 1); break;
      case 'J':
        for (ModelCell& cell : Cells) cell = ModelCell{};
        break;
      case 'm': Sgr(p); break;
      default: break;
    }
  }

  void Feed(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1B) {
        const char kind = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        if (kind == '[') {
          i += 2;
          bool priv = i < bytes.size() && bytes[i] == '?';
          if (priv) ++i;
          std::vector<int> p;
          int value = 0;
          bool any = false;
          while (i < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[i])) || bytes[i] == ';')) {
            if (bytes[i] == ';') {
              p.push_back(value);
              value = 0;
              any = false;
            } else {
              value = value * 10 + (bytes[i] - '0');
              any = true;
            }
            ++i;
          }
          if (any || !p.empty()) p.push_back(value);
          Csi(priv, p, bytes[i++]);
        } else if (kind == ']') {  // to BEL or ST
          const size_t bell = bytes.find('\a', i), st = bytes.find("\x1b\\", i);
          i = bell < st ? bell + 1 : st + 2;
        } else if (kind == '(') {
          i += 3;
        } else {
          if (kind == '=') KeypadApplication = true;
          if (kind == '>') KeypadApplication = false;
          i += 2;
        }
      } else if (c < 0x20) {
        ++i;  // shift-in and the like
      } else {
        const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (Column >= Columns) {  // the pending wrap
          Column = 0;
          ++Line;
        }
        ModelCell cell = Pen;
        cell.Glyph = bytes.substr(i, length);
        if (Line < Lines) At(Line, Column) = cell;
        ++Column;
        i += length;
      }
    }
  }
};

class Presenter : public ::testing::Test {
 protected:
  int Sockets[2] = {-1, -1};
  uint8_t Page[plat::ScreenBytes];

  void TearDown() override {
    terminal::ReleaseScreen();
    for (int fd : Sockets) close(fd);
    plat::SetMonochromeDisplay(false);
  }

  // The presenter set up for TERM=term on a fresh socket, at columns x lines.
  bool Open(const char* term, int columns = 80, int lines = 25) {
    terminal::ReleaseScreen();
    for (int& fd : Sockets) {
      if (fd >= 0) close(fd);
    }
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, Sockets), 0);
    setenv("TERM", term, 1);
    if (!terminal::LoadScreen(Sockets[0])) return false;
    terminal::TakeScreen();
    terminal::SetScreenSize(columns, lines);
    for (int i = 0; i < plat::ScreenBytes; i += 2) {
      Page[i] = ' ';
      Page[i + 1] = 0x07;
    }
    return true;
  }

  // The writes since the last call, one string each.
  std::vector<std::string> Writes() {
    std::vector<std::string> writes;
    std::vector<char> buffer(1 << 17);
    for (;;) {
      const ssize_t got = recv(Sockets[1], buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (got < 0) break;
      writes.emplace_back(buffer.data(), static_cast<size_t>(got));
    }
    return writes;
  }

  std::vector<std::string> Show(int cursorColumn = 1, int cursorLine = 1, bool cursorVisible = false) {
    terminal::PresentPage(Page, cursorColumn, cursorLine, cursorVisible);
    return Writes();
  }

  void Set(int column, int line, uint8_t character, uint8_t attribute) {
    const int at = 2 * ((line - 1) * plat::ScreenColumns + column - 1);
    Page[at] = character;
    Page[at + 1] = attribute;
  }
};

std::string Utf8(uint8_t byte) {
  std::string out;
  plat::AppendUtf8(out, plat::Cp437ToUnicode(byte));
  return out;
}

std::string Joined(const std::vector<std::string>& writes) {
  std::string all;
  for (const std::string& w : writes) all += w;
  return all;
}

// The pen a terminal of each kind should draw a page attribute with.
struct Pen {
  int Foreground, Background;
  bool Bold, Blink, Reverse;
};

Pen ExpectedPen(const std::string& term, uint8_t attribute) {
  static constexpr int DosToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  static constexpr int Nearest256[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
  const int fg = attribute & 0x0F, bg = (attribute >> 4) & 0x07;
  const bool blink = (attribute & 0x80) != 0;
  if (term == "vt100") {
    const uint8_t grey = plat::MonochromeAttribute(attribute);
    return {-1, -1, (grey & 0x0F) == 0x0F, blink, (grey & 0x70) != 0};
  }
  if (term == "screen" || term == "linux") return {DosToAnsi[fg & 7], DosToAnsi[bg], fg >= 8, blink, false};
  if (term == "xterm-256color") return {16 + fg, 16 + bg, false, blink, false};  // the palette redefined
  return {Nearest256[fg], Nearest256[bg], false, blink, false};
}

// Random pages, then random changes to them: after every update the
// terminal shows each cell's glyph in its colours, and each update is a
// single write.
TEST_F(Presenter, EveryUpdateShowsThePageInOneWrite) {
  for (const char* term : {"xterm-256color", "screen", "vt100", "linux", "tmux-256color"}) {
    SCOPED_TRACE(term);
    ASSERT_TRUE(Open(term));
    TerminalModel model(80, 25);
    model.Feed(Joined(Writes()));  // taking the screen
    std::mt19937 random(7);
    for (int i = 0; i < plat::ScreenBytes; ++i) Page[i] = static_cast<uint8_t>(random());
    for (int update = 0; update < 40; ++update) {
      const std::vector<std::string> writes = Show(1 + update % 80, 1 + update % 25, update % 3 == 0);
      ASSERT_EQ(writes.size(), 1u) << "update " << update;
      model.Feed(writes[0]);
      for (int line = 1; line <= 25; ++line) {
        for (int column = 1; column <= 80; ++column) {
          if (line == 25 && column == 80) continue;
          const int at = 2 * ((line - 1) * 80 + column - 1);
          const uint8_t attribute = Page[at + 1];
          // Only cells the terminal can tell apart from their background show their glyph.
          const bool blank = (attribute & 0x0F) == ((attribute >> 4) & 0x07) ||
                             (std::string(term) == "vt100" && (attribute & 0x7F) == 0);
          const ModelCell& cell = model.At(line - 1, column - 1);
          const Pen pen = ExpectedPen(term, attribute);
          const std::string where = "line " + std::to_string(line) + " column " + std::to_string(column) +
                                    " update " + std::to_string(update);
          ASSERT_EQ(cell.Glyph, blank ? " " : Utf8(Page[at])) << where;
          ASSERT_EQ(cell.Foreground, pen.Foreground) << where;
          ASSERT_EQ(cell.Background, pen.Background) << where;
          ASSERT_EQ(cell.Bold, pen.Bold) << where;
          ASSERT_EQ(cell.Blink, pen.Blink) << where;
          ASSERT_EQ(cell.Reverse, pen.Reverse) << where;
        }
      }
      if (update % 3 == 0) {
        EXPECT_EQ(model.Line, update % 25);
        EXPECT_EQ(model.Column, update % 80);
        EXPECT_TRUE(model.CursorShown);
      } else if (!terminal::Term.HideCursor.empty()) {
        EXPECT_FALSE(model.CursorShown);
      }
      // A handful of changed cells, runs and single ones, for the next update.
      const int changes = 1 + static_cast<int>(random() % 12);
      for (int c = 0; c < changes; ++c) {
        const int cell = static_cast<int>(random() % 2000);
        const int run = 1 + static_cast<int>(random() % 6);
        for (int k = 0; k < run && cell + k < 2000; ++k) {
          Page[2 * (cell + k)] = static_cast<uint8_t>(random());
          if (random() % 2) Page[2 * (cell + k) + 1] = static_cast<uint8_t>(random());
        }
      }
    }
    Show();
    EXPECT_TRUE(Show().empty()) << "an unchanged page writes nothing";
  }
}

// A Well's empty cell is a block in black on black: blank on every terminal.
// Without colours (vt100), grey and bright text shows, and any background
// shows reversed.
TEST_F(Presenter, CellsTheTerminalCannotTellApartShowBlank) {
  struct Case {
    const char* Term;
    uint8_t Attribute;
    bool Blank, Reverse, Bold;
  };
  const Case cases[] = {
      {"vt100", 0x00, true, false, false},  {"vt100", 0x07, false, false, false},
      {"vt100", 0x01, false, false, false}, {"vt100", 0x0E, false, false, true},
      {"vt100", 0x71, false, true, false},  {"vt100", 0x44, true, true, false},
      {"vt100", 0x10, false, true, false},  {"screen", 0x00, true, false, false},
      {"screen", 0x08, false, false, true}, {"screen", 0x66, true, false, false},
      {"xterm-256color", 0x00, true, false, false}, {"xterm-256color", 0x09, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Term) + " attribute " + std::to_string(c.Attribute));
    ASSERT_TRUE(Open(c.Term));
    Set(5, 3, 219, c.Attribute);
    TerminalModel model(80, 25);
    model.Feed(Joined(Show()));
    const ModelCell& cell = model.At(2, 4);
    EXPECT_EQ(cell.Glyph, c.Blank ? " " : Utf8(219));
    if (std::string(c.Term) == "vt100") {
      EXPECT_EQ(cell.Reverse, c.Reverse);
      EXPECT_EQ(cell.Bold, c.Bold);
      EXPECT_EQ(cell.Foreground, -1);
    }
  }
}

// A monochrome monitor: black, grey and white, any background reversed to
// grey with black on it, a glyph in its background's colour still unseen
// (grey on grey), blink kept.
TEST(MonochromeAttribute, MapsEveryColourToGreys) {
  struct Case {
    uint8_t In, Out;
  };
  const Case cases[] = {
      {0x00, 0x00}, {0x07, 0x07}, {0x01, 0x07}, {0x06, 0x07}, {0x08, 0x0F}, {0x0C, 0x0F}, {0x0F, 0x0F},
      {0x71, 0x70}, {0x17, 0x70}, {0x44, 0x77}, {0x77, 0x77}, {0xC4, 0xF7}, {0x70, 0x70}, {0x8E, 0x8F}, {0x84, 0x87}, {0xF1, 0xF0},
      {0x80, 0x80},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::MonochromeAttribute(c.In), c.Out) << "attribute " << int(c.In);
    plat::SetMonochromeDisplay(true);
    EXPECT_EQ(plat::DisplayAttribute(c.In), c.Out);
    plat::SetMonochromeDisplay(false);
    EXPECT_EQ(plat::DisplayAttribute(c.In), c.In);
  }
}

TEST(MonochromeAttribute, SwitchingMarksTheConsoleChangedAndLeavesMemoryAlone) {
  plat::ConsoleReset(3);
  plat::ScreenMemory()[1] = 0x4E;
  plat::Console.Changed = false;
  plat::SetMonochromeDisplay(true);
  EXPECT_TRUE(plat::Console.Changed);
  EXPECT_EQ(plat::ScreenMemoryForReading()[1], 0x4E);
  plat::Console.Changed = false;
  plat::SetMonochromeDisplay(true);
  EXPECT_FALSE(plat::Console.Changed) << "no change, nothing to draw";
  plat::SetMonochromeDisplay(false);
  EXPECT_TRUE(plat::Console.Changed);
}

// On a colour terminal, a monochrome display shows a picture's colours in
// greys: the highlighted choice (blue on grey) as black on grey.
TEST_F(Presenter, MonochromeDisplayDrawsGreys) {
  ASSERT_TRUE(Open("tmux-256color"));
  Set(1, 1, 'A', 0x71);
  Set(2, 1, 'B', 0x0C);
  Set(3, 1, 'C', 0x04);
  Set(4, 1, 'D', 0x8A);
  TerminalModel colour(80, 25);
  colour.Feed(Joined(Show()));
  EXPECT_EQ(colour.At(0, 0).Foreground, 19);  // CGA blue, the nearest of 256
  plat::SetMonochromeDisplay(true);
  TerminalModel grey(80, 25);
  grey.Feed(Joined(Show()));
  const int black = 16, greyColour = 248, white = 231;
  EXPECT_EQ(grey.At(0, 0).Foreground, black);
  EXPECT_EQ(grey.At(0, 0).Background, greyColour);
  EXPECT_EQ(grey.At(0, 1).Foreground, white);
  EXPECT_EQ(grey.At(0, 2).Foreground, greyColour);
  EXPECT_EQ(grey.At(0, 3).Foreground, white);
  EXPECT_TRUE(grey.At(0, 3).Blink);
  for (int column = 0; column < 4; ++column) EXPECT_EQ(grey.At(0, column).Glyph, std::string(1, "ABCD"[column]));
}

// Too small a terminal: the notice of the size needed, wrapped at word
// boundaries so all of it shows, down to 20x5.
TEST_F(Presenter, TooSmallNoticeWrapsAtWords) {
  struct Case {
    int Columns, Lines;
    std::vector<std::string> Shown;
  };
  const Case cases[] = {
      {79, 25, {"Brickduel needs at least 80x25 (this is 79x25)"}},
      {40, 10, {"Brickduel needs at least 80x25 (this is", "40x10)"}},
      {20, 5, {"Brickduel needs at", "least 80x25 (this is", "20x5)"}},
      {12, 8, {"Brickduel", "needs at", "least 80x25", "(this is", "12x8)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Columns) + "x" + std::to_string(c.Lines));
    ASSERT_TRUE(Open("xterm-256color", c.Columns, c.Lines));
    TerminalModel model(c.Columns, c.Lines);
    const std::vector<std::string> writes = Show();
    ASSERT_EQ(writes.size(), 2u);  // taking the screen, then the notice
    model.Feed(writes[0] + writes[1]);
    for (int line = 0; line < c.Lines; ++line) {
      std::string text;
      for (int column = 0; column < c.Columns; ++column) text += model.At(line, column).Glyph;
      text.erase(text.find_last_not_of(' ') + 1);
      const std::string want = line < static_cast<int>(c.Shown.size()) ? c.Shown[static_cast<size_t>(line)] : "";
      EXPECT_EQ(text, want) << "line " << line;
    }
    EXPECT_TRUE(Show().empty()) << "the notice is drawn once";
  }
}

// Taking the screen turns the keypad to application mode, so its Enter
// comes as ESC O M and not as the Ctrl+J some terminals send otherwise;
// giving it back turns it off, and where the terminal has no alternate
// screen, leaves it cleared.
TEST_F(Presenter, TakingAndGivingBackTheScreen) {
  struct Case {
    const char* Term;
    bool Alternate;
  };
  for (const Case& c : {Case{"xterm-256color", true}, Case{"tmux-256color", true}, Case{"vt100", false},
                        Case{"linux", false}}) {
    SCOPED_TRACE(c.Term);
    ASSERT_TRUE(Open(c.Term));
    EXPECT_EQ(terminal::Term.AlternateScreen, c.Alternate);
    const std::string enter = Joined(Writes());
    const bool hasKeypadMode = std::string(c.Term) != "linux";  // the console's keypad needs no mode
    EXPECT_EQ(enter.find("\x1b=") != std::string::npos, hasKeypadMode);
    EXPECT_EQ(enter.find("\x1b[?1049h") != std::string::npos, c.Alternate);
    Set(1, 1, 'x', 0x07);
    Show();
    terminal::ReleaseScreen();
    const std::vector<std::string> leave = Writes();
    ASSERT_EQ(leave.size(), 1u);
    TerminalModel model(80, 25);
    model.Feed(leave[0]);
    EXPECT_EQ(leave[0].find("\x1b>") != std::string::npos, hasKeypadMode);
    if (!c.Alternate) {
      EXPECT_EQ(leave[0].substr(leave[0].size() - terminal::Term.Clear.size()), terminal::Term.Clear)
          << "the last picture cleared away";
    }
    int length;
    const char* reset = terminal::ResetSequence(length);
    EXPECT_EQ(std::string(reset, static_cast<size_t>(length)), leave[0]);
  }
}

// A terminal that cannot place the cursor or clear its screen is refused,
// as is one the system does not know.
TEST_F(Presenter, TerminalsThatCannotShowThePictureAreRefused) {
  for (const char* term : {"dumb", "no-such-terminal-anywhere", ""}) {
    SCOPED_TRACE(term);
    EXPECT_FALSE(Open(term));
    EXPECT_TRUE(Writes().empty());
  }
  unsetenv("TERM");
  EXPECT_FALSE(terminal::LoadScreen(Sockets[0]));
}

}  // namespace
