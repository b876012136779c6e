// The page writer: text, boxes and menu items into a page of the screen
// stream, and the few lines laid over a match's page.
#include "server/pages.h"

#include <cmath>

#include "screen/textscreen.h"

namespace server {

namespace {

void Cell(stream::Page& page, int column, int line, uint8_t character, uint8_t attribute) {
  if (column < 1 || column > stream::PageColumns || line < 1 || line > stream::PageLines) return;
  const int at = 2 * ((line - 1) * stream::PageColumns + (column - 1));
  page.Cells[at] = character;
  page.Cells[at + 1] = attribute;
}

// lround takes halves away from zero, so 1511.5 reads 1512.
std::string Whole(double value) { return std::to_string(static_cast<long long>(std::lround(value))); }

// Only the glyph and the background bits (0x70) count: a space with any foreground on a black
// ground is blank, one on a coloured ground is not. Unlike Cell it checks no range, so the caller
// must stay on the page.
bool Blank(const stream::Page& page, int column, int line) {
  const int at = 2 * ((line - 1) * stream::PageColumns + (column - 1));
  const uint8_t glyph = page.Cells[at];
  return (glyph == ' ' || glyph == 0) && (page.Cells[at + 1] & 0x70) == 0;
}

// The lowest line on which width cells, centred, are all blank; 0 for none.
int FreeLine(const stream::Page& page, int width) {
  if (width > stream::PageColumns) return 0;
  // The same start as Centre's, so the cells tested are the very ones a centred text of this width
  // will cover.
  const int left = (stream::PageColumns - width) / 2 + 1;
  for (int line = stream::PageLines; line >= 1; --line) {
    bool free = true;
    for (int column = left; column < left + width && free; ++column) free = Blank(page, column, line);
    if (free) return line;
  }
  return 0;
}

}  // namespace

void PageWriter::Put(int column, int line, std::string_view text, uint8_t attribute) {
  for (size_t i = 0; i < text.size(); ++i)
    Cell(*Out, column + static_cast<int>(i), line, static_cast<uint8_t>(text[i]), attribute);
}

void PageWriter::Centre(int line, std::string_view text, uint8_t attribute) {
  // An odd spare cell falls on the right. Text too wide for the page starts at column 1 and so
  // loses its end.
  const int column = (stream::PageColumns - static_cast<int>(text.size())) / 2 + 1;
  Put(column < 1 ? 1 : column, line, text, attribute);
}

void PageWriter::Right(int line, std::string_view text, uint8_t attribute) {
  // Text wider than the page starts left of column 1, so here it is the beginning that Cell drops.
  Put(stream::PageColumns - static_cast<int>(text.size()) + 1, line, text, attribute);
}

void PageWriter::Box(int left, int top, int right, int bottom, uint8_t attribute) {
  ForEachBoxCell(left, top, right, bottom,
                 [&](int column, int line, uint8_t glyph) { Cell(*Out, column, line, glyph, attribute); });
}

void PageWriter::Choice(int column, int line, std::string_view text) {
  // substr(1) below would throw on an empty text.
  if (text.empty()) return;
  Put(column, line, text.substr(0, 1), Letter);
  Put(column + 1, line, text.substr(1), Item);
}

void PageWriter::Cursor(int column, int line) {
  Out->CursorColumn = static_cast<uint8_t>(column);
  Out->CursorLine = static_cast<uint8_t>(line);
  Out->CursorVisible = true;
}

std::string Cut(const std::string& text, size_t most) { return text.size() <= most ? text : text.substr(0, most); }

// The number must stay out of the sign's literal: a hex escape takes in every hex digit that
// follows it.
std::string RatingText(double rating, double deviation) { return Whole(rating) + " \xF1" + Whole(deviation); }

void MarkWatchers(stream::Page& page, std::string_view players, int watchers) {
  const std::string count = " " + std::to_string(watchers) + " watching ";
  std::string line = std::string(players) + " " + count;
  int at = players.empty() ? 0 : FreeLine(page, static_cast<int>(line.size()));
  if (at == 0) {
    line = count;  // the count alone fits where the names do not
    at = FreeLine(page, static_cast<int>(line.size()));
  }
  if (at == 0) return;
  PageWriter w(page);
  w.Centre(at, line, RatingsColour);
  // Centre's own start again, to repaint just the count over the line already drawn. With players
  // "A" and 3 watchers the line has 14 bytes and the count 12, so the count begins 2 cells in;
  // when the line is the count alone, the offset is 0.
  const int left = (stream::PageColumns - static_cast<int>(line.size())) / 2 + 1;
  w.Put(left + static_cast<int>(line.size() - count.size()), at, count, WatchersColour);
}

// Unlike the marks that ask FreeLine, this one overwrites whatever the line holds.
void MarkLine(stream::Page& page, std::string_view text, int line) {
  PageWriter(page).Centre(line, text, NoticeColour);
}

void MarkRatings(stream::Page& page, std::string_view text) {
  if (const int line = FreeLine(page, static_cast<int>(text.size())); line != 0) PageWriter(page).Centre(line, text, RatingsColour);
}

void MarkStanding(stream::Page& page, const Standing& standing) {
  if (!standing.Known) return;
  // The trailing space keeps the number one cell off the page's edge.
  PageWriter(page).Right(1, "Your rating " + RatingText(standing.Rating, standing.Deviation) + " ", Good);
}

stream::Page BoardPage(const Board& board) {
  PageWriter w;
  w.Centre(2, "B R I C K D U E L", Title);
  w.Centre(3, "the leaderboard", Item);
  if (!board.Readable) {
    w.Centre(10, "The ratings cannot be read just now", Warn);
  } else if (board.Top.empty()) {
    w.Centre(10, "No rated games have been played yet", Text);
  }
  for (size_t i = 0; i < board.Top.size(); ++i) {
    const Board::Row& row = board.Top[i];
    const int line = 4 + static_cast<int>(i);
    w.Put(14, line, std::to_string(i + 1) + ".", row.Mine ? Bright : Text);
    w.Put(19, line, row.Name.empty() ? "(no name yet)" : Cut(row.Name, 16), row.Mine ? Letter : Bright);
    w.Put(38, line, RatingText(row.Rating, row.Deviation), Text);
    w.Put(52, line, std::to_string(row.Games) + (row.Games == 1 ? " game" : " games"), Text);
  }
  // A guest came with no key: by ssh without one, or a page that is not
  // secure (plain http) and so cannot make one.
  std::string yours = "Come with a key to be rated: by ssh, or the page over https";
  if (board.Rated) {
    // Place 0 means rated but not yet placed, so no number is shown.
    yours = board.Place == 0 ? "You are on the board after your first rated game"
                             : "Your place: " + std::to_string(board.Place) + ", rating " +
                                   RatingText(board.Mine.Rating, board.Mine.Deviation);
  }
  w.Centre(BoardSize + 4, yours, Good);
  w.Centre(BoardSize + 5, "Esc: back", Item);
  // The writer's page dies with it, so the caller gets a copy.
  return w.Page();
}

}  // namespace server
