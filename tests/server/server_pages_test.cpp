// The server's own pages: every colour they use reads on its ground in
// every colour mode, and the lines laid over a match's page cover nothing
// of it.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/palette.h"
#include "server/lobby.h"
#include "server/pages.h"

namespace {

constexpr uint8_t Filled = 'X', Ground = 0x07;
const std::string Players = " Alice 1512 \xF1" "87  v  Computer (grandmaster) 3959 \xF1" "91 ";

// A page drawn everywhere but where told: line `blank` cells from..to
// (1-based, inclusive) are blank.
stream::Page PageWithRoom(int blank = 0, int from = 1, int to = stream::PageColumns) {
  stream::Page page = stream::BlankPage();
  for (int line = 1; line <= stream::PageLines; ++line) {
    for (int column = 1; column <= stream::PageColumns; ++column) {
      const int at = 2 * ((line - 1) * stream::PageColumns + column - 1);
      const bool room = line == blank && column >= from && column <= to;
      page.Cells[at] = room ? ' ' : Filled;
      page.Cells[at + 1] = Ground;
    }
  }
  return page;
}

std::string LineText(const stream::Page& page, int line) {
  std::string text;
  for (int column = 0; column < stream::PageColumns; ++column) {
    text.push_back(static_cast<char>(page.Cells[2 * ((line - 1) * stream::PageColumns + column)]));
  }
  return text;
}

// Every cell the marks changed was blank before.
void ExpectCoversNothing(const stream::Page& before, const stream::Page& after) {
  for (int cell = 0; cell < stream::PageCells; ++cell) {
    if (before.Cells[2 * cell] == after.Cells[2 * cell] && before.Cells[2 * cell + 1] == after.Cells[2 * cell + 1]) continue;
    EXPECT_EQ(before.Cells[2 * cell], ' ') << "line " << cell / stream::PageColumns + 1 << ", column "
                                             << cell % stream::PageColumns + 1;
  }
}

// ---- Contrast -------------------------------------------------------------------------------

// How a terminal or the page shows a cell's colours: the modes the painter
// draws in, each with the palette that is really on the screen.
enum class Shown { Cga16, Bold8, Xterm256, Mono };
const char* Named(Shown mode) {
  switch (mode) {
    case Shown::Cga16: return "16 colours (the page; a terminal given the CGA palette)";
    case Shown::Bold8: return "8 colours, bright shown as bold";
    case Shown::Xterm256: return "the xterm 256-colour table";
    case Shown::Mono: return "monochrome";
  }
  return "";
}

struct Rgb {
  int R, G, B;
};

Rgb Cga(int colour) { return {plat::CgaRgb[colour][0], plat::CgaRgb[colour][1], plat::CgaRgb[colour][2]}; }

Rgb Xterm(int colour) {
  const int index = plat::Nearest256(plat::CgaRgb[colour]);
  static constexpr int Levels[6] = {0, 95, 135, 175, 215, 255};
  if (index >= 232) {
    const int grey = 8 + 10 * (index - 232);
    return {grey, grey, grey};
  }
  return {Levels[(index - 16) / 36], Levels[(index - 16) / 6 % 6], Levels[(index - 16) % 6]};
}

// A cell's foreground and background as the mode shows them. In 8 colours
// a bright foreground is its dark colour in bold (its brightness is the
// terminal's choice, so not counted); backgrounds are never bright.
void ColoursOf(Shown mode, uint8_t attribute, Rgb& foreground, Rgb& background) {
  if (mode == Shown::Mono) attribute = plat::MonochromeAttribute(attribute);
  const int fore = attribute & 0x0F, back = (attribute >> 4) & 0x07;
  switch (mode) {
    case Shown::Bold8:
      foreground = Cga(fore & 7), background = Cga(back);
      break;
    case Shown::Xterm256:
      foreground = Xterm(fore), background = Xterm(back);
      break;
    default:
      foreground = Cga(fore), background = Cga(back);
  }
}

// WCAG's relative luminance and contrast ratio.
double Luminance(const Rgb& c) {
  auto linear = [](int channel) {
    const double v = channel / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.R) + 0.7152 * linear(c.G) + 0.0722 * linear(c.B);
}

double Contrast(const Rgb& one, const Rgb& two) {
  const double a = Luminance(one), b = Luminance(two);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The attributes of every cell with a glyph on the server's own pages,
// each with a line it was found on.
std::map<uint8_t, std::string> StylesOnPages() {
  std::vector<stream::Page> pages;
  server::Person person;
  person.Name = "Carol";
  person.Notice = "You are Carol.";
  person.Room = "K7QM2X";
  person.Who = {"SHA256:carol", "10.0.0.1", "web"};
  person.Away = 1;
  person.Input.Offer("carol");
  const server::LobbyCounts counts{12, 3, 2};
  const std::vector<server::GameLine> games = {{"Alice", "Computer (grandmaster)", 3, 95, 2}, {"Bob", "Dan", 1, 5, 0}};
  using server::Place;
  for (const Place at : {Place::Menu, Place::Name, Place::Waiting, Place::Level, Place::Room, Place::InRoom,
                         Place::WatchList}) {
    person.At = at;
    pages.push_back(server::LobbyPage(person, counts, games, 2, {1512, 175}));
  }
  person.Who.Fingerprint.clear();  // a web guest's name page
  person.At = Place::Name;
  pages.push_back(server::LobbyPage(person, counts, {}, 1));
  server::Board board;
  board.Top = {{"Alice", 1712, 60, 40, false}, {"Carol", 1512, 87, 12, true}, {"", 1500, 350, 0, false}};
  board.Rated = true;
  board.Place = 2;
  pages.push_back(server::BoardPage(board));
  board.Readable = false;
  board.Top.clear();
  pages.push_back(server::BoardPage(board));
  stream::Page marks = stream::BlankPage();
  server::MarkStanding(marks, {true, 1, 1512, 87, 12});
  server::MarkLine(marks, "Bob left: 60 s to come back, else you win", 12);
  server::MarkRatings(marks, Players);
  pages.push_back(marks);
  marks = stream::BlankPage();
  server::MarkWatchers(marks, Players, 3);
  pages.push_back(marks);

  std::map<uint8_t, std::string> styles;
  for (const stream::Page& page : pages) {
    for (int cell = 0; cell < stream::PageCells; ++cell) {
      const uint8_t glyph = page.Cells[2 * cell], attribute = page.Cells[2 * cell + 1];
      if (glyph == ' ' || glyph == 0 || styles.count(attribute) != 0) continue;
      styles[attribute] = LineText(page, cell / stream::PageColumns + 1);
    }
  }
  return styles;
}

TEST(PageColours, EveryStyleOnTheServersPagesReadsInEveryMode) {
  const std::map<uint8_t, std::string> styles = StylesOnPages();
  ASSERT_GE(styles.size(), 5u);
  for (const Shown mode : {Shown::Cga16, Shown::Bold8, Shown::Xterm256, Shown::Mono}) {
    for (const auto& [attribute, line] : styles) {
      Rgb foreground, background;
      ColoursOf(mode, attribute, foreground, background);
      EXPECT_GE(Contrast(foreground, background), 4.5)
          << Named(mode) << ": attribute 0x" << std::hex << int(attribute) << " on \"" << line << "\"";
    }
  }
}

// The ratio itself, against figures worked by hand: the CGA's blue and
// light blue on black fail, cyan and light cyan pass; 8 colours show
// yellow as brown and light red as red.
TEST(PageColours, TheRatioIsWcags) {
  struct Case {
    Shown Mode;
    uint8_t Attribute;
    double Ratio;
  };
  const Case cases[] = {
      {Shown::Cga16, 0x01, 1.58},  {Shown::Cga16, 0x09, 4.13},  {Shown::Cga16, 0x03, 7.33},
      {Shown::Cga16, 0x0B, 17.13}, {Shown::Bold8, 0x0E, 4.01},   {Shown::Bold8, 0x0C, 2.71},
      {Shown::Cga16, 0x0F, 21.0},  {Shown::Mono, 0x01, 9.04},
  };
  for (const Case& c : cases) {
    Rgb foreground, background;
    ColoursOf(c.Mode, c.Attribute, foreground, background);
    EXPECT_NEAR(Contrast(foreground, background), c.Ratio, 0.01) << Named(c.Mode) << " 0x" << std::hex << int(c.Attribute);
  }
}

// ---- Lines over a match's page -------------------------------------------------------------

TEST(MatchMarks, TheWatchersLineTakesTheLowestLineWithRoom) {
  struct Case {
    const char* Name;
    int Blank, From, To;
    int Line;              // where the line goes; 0: nowhere
    bool WithPlayers;      // the players' names with the count, or the count alone
  };
  const Case cases[] = {
      {"a round: the bottom line is free", stream::PageLines, 1, stream::PageColumns, stream::PageLines, true},
      {"the shop: a panel's empty line", 6, 2, 79, 6, true},
      {"room for the count only", 12, 33, 48, 12, false},
      {"no room at all", 0, 1, 1, 0, false},
      {"room, but off the middle", 25, 1, 30, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const stream::Page before = PageWithRoom(c.Blank, c.From, c.To);
    stream::Page page = before;
    server::MarkWatchers(page, Players, 3);
    ExpectCoversNothing(before, page);
    for (int line = 1; line <= stream::PageLines; ++line) {
      const std::string text = LineText(page, line);
      if (line != c.Line) {
        EXPECT_EQ(text.find("watching"), std::string::npos) << line;
        continue;
      }
      EXPECT_NE(text.find(" 3 watching "), std::string::npos) << text;
      EXPECT_EQ(text.find("Alice 1512 \xF1" "87  v  Computer (grandmaster) 3959 \xF1" "91") != std::string::npos,
                c.WithPlayers)
          << text;
    }
  }
}

TEST(MatchMarks, SpacesOnAColouredGroundAreNotRoom) {
  stream::Page before = PageWithRoom(stream::PageLines);
  for (int column = 0; column < stream::PageColumns; ++column) {
    before.Cells[2 * ((stream::PageLines - 1) * stream::PageColumns + column) + 1] = 0x40;
  }
  stream::Page page = before;
  server::MarkWatchers(page, Players, 1);
  server::MarkRatings(page, Players);
  EXPECT_EQ(std::string(page.Cells, page.Cells + sizeof page.Cells),
            std::string(before.Cells, before.Cells + sizeof before.Cells));
}

TEST(MatchMarks, ThePlayersRatingsCoverNothing) {
  for (const int blank : {stream::PageLines, 6}) {
    const stream::Page before = PageWithRoom(blank, 2, 79);
    stream::Page page = before;
    server::MarkRatings(page, Players);
    ExpectCoversNothing(before, page);
    EXPECT_NE(LineText(page, blank).find("Computer (grandmaster)"), std::string::npos) << blank;
  }
}

}  // namespace
