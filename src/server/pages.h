// Every page the server draws goes through one page writer: the lobby's
// pages, the leaderboard, and the lines laid over a match's page (its
// watchers, a player's notice, the ratings). A page is a function here
// over a PageWriter, in the game's code-page-437 frames and colours; a new
// page (a list, a notice) is one more such function.
//
// Coordinates are 1-based page positions (column, line), as the game's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bot/bot.h"
#include "stream/stream.h"

namespace server {

// The server's own colours (the game's screens keep theirs). Each reads at
// least 4.5:1 against its ground (WCAG) in 16 colours, in 8 where bright
// is shown as bold (so a bright colour must read as its dark one too:
// no blue, red or yellow on black), in xterm's 256 and in monochrome.
enum Colour : uint8_t { Title = 11, Item = 3, Letter = 15, Text = 7, Bright = 15, Warn = 0x70, Good = 10 };
constexpr uint8_t WatchersColour = 0x1F, NoticeColour = 0x70, RatingsColour = 0x1B, FieldColour = 0x70;

// The letter that picks computer level l on the lobby's level page.
constexpr char LevelKey(int level) { return static_cast<char>('A' + level); }
static_assert(bot::LevelCount <= 26);

class PageWriter {
 public:
  // On a blank page of its own.
  PageWriter() : Own(stream::BlankPage()), Out(&Own) {}
  // Over a page already drawn (a match's, to lay a line over it).
  explicit PageWriter(stream::Page& onto) : Out(&onto) {}
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;

  // Text at (column, line), cut at the page's edge; each byte a glyph.
  void Put(int column, int line, std::string_view text, uint8_t attribute);
  void Centre(int line, std::string_view text, uint8_t attribute);
  // Text ending at the page's right edge.
  void Right(int line, std::string_view text, uint8_t attribute);
  // A double-line box of the game's frames.
  void Box(int left, int top, int right, int bottom, uint8_t attribute);
  // A menu item: its highlighted letter, then the rest.
  void Choice(int column, int line, std::string_view text);
  void Cursor(int column, int line);
  const stream::Page& Page() const { return *Out; }

 private:
  stream::Page Own;
  stream::Page* Out;
};

// ---- Texts the pages share ---------------------------------------------------------------
// At most `most` bytes of text.
std::string Cut(const std::string& text, size_t most);
// "1512 ±87": a rating and its deviation, the sign code page 437's.
std::string RatingText(double rating, double deviation);

// ---- Lines over a match's page ------------------------------------------------------------
// The lines below go where they cover nothing of the match: centred on the
// lowest line whose cells there are blank (the bottom one while a round is
// played), and are left out when no line has room.
// A watcher's view: who plays ("Alice 1512 ±87  v  Bob"), and how many watch.
void MarkWatchers(stream::Page& page, std::string_view players, int watchers);
// A player's notice over the page's line (the top one unless told).
void MarkLine(stream::Page& page, std::string_view text, int line = 1);
// The players' ratings.
void MarkRatings(stream::Page& page, std::string_view text);

// ---- The ratings' pages ----------------------------------------------------------------------
// A person's rating as the lobby shows it.
struct Standing {
  bool Known = false;  // read from the store
  std::int64_t Person = 0;  // the store's person: one for every key linked to them
  double Rating = 1500, Deviation = 350;
  std::int64_t Games = 0;
};
// The person's rating on the lobby's top line (nothing when not Known).
void MarkStanding(stream::Page& page, const Standing& standing);

constexpr int BoardSize = 20;
struct Board {
  struct Row {
    std::string Name;  // "" for none yet
    double Rating = 0, Deviation = 0;
    std::int64_t Games = 0;
    bool Mine = false;
  };
  bool Readable = true;  // false: the store could not be read
  std::vector<Row> Top;  // at most BoardSize
  bool Rated = false;    // the person has a place (0: not yet on the board)
  std::int64_t Place = 0;
  Standing Mine;
};
// The top of the ladder and the person's own place.
stream::Page BoardPage(const Board& board);

}  // namespace server
