// The server's own pages: the lines laid over a match's page cover
// nothing of it.
#include <gtest/gtest.h>

#include <string>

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
