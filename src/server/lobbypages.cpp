// The lobby's pages, drawn through the page writer (pages.h) in the game's
// style: the menu and its sub-pages.
#include <sys/random.h>

#include "server/lobby.h"

namespace server {

namespace {

// Draws the page a person is on in the lobby and makes room codes. LobbyPage writes the title,
// then the part that belongs to person.At with the helpers above it, then the counts and the
// notice that most pages share, all through one PageWriter whose page it returns. It only reads
// the person, so whatever is to be shown must be set before the call. MakeRoomCode stands apart
// from the drawing and uses the system's random bytes.
constexpr int FieldColumn = 30, FieldLine = 12;
// Two lines of the page, being wider than one.
constexpr const char* WebGuestLines[2] = {"This page is not secure (http): you play as a guest.",
                                          "The server's keeper can serve it over https."};

// Minutes are not turned into hours: 65 seconds give 1:05 and 3725 give 62:05.
std::string Clock(uint64_t seconds) {
  const uint64_t minutes = seconds / 60, rest = seconds % 60;
  return std::to_string(minutes) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

std::string Counts(const LobbyCounts& counts) {
  return std::to_string(counts.People) + (counts.People == 1 ? " player" : " players") + " online, " +
         std::to_string(counts.Games) + (counts.Games == 1 ? " live game" : " live games");
}

// Blanks one cell more than the longest text, so the cursor still stands on the field after a full
// one: 16 characters fill columns 30 to 45 and the cursor sits at 46. Text is not cut here, so the
// caller must keep it within most.
void Field(PageWriter& w, const std::string& text, size_t most) {
  w.Put(FieldColumn, FieldLine, std::string(most + 1, ' '), FieldColour);
  w.Put(FieldColumn, FieldLine, text, FieldColour);
  w.Cursor(FieldColumn + static_cast<int>(text.size()), FieldLine);
}

void Menu(PageWriter& w, const Person& person) {
  w.Box(22, 6, 58, 16, Item);
  const char* items[7] = {"Quick match", "Computer opponent", "Room with a friend", "Watch a game", "Leaderboard", "Name", "Xit"};
  for (int i = 0; i < 7; ++i) w.Choice(31, 8 + i, items[i]);
  if (person.Away != 0) w.Choice(31, 15, "Back to your match");
}

// The whole ladder in two columns, each level chosen by a letter from A.
void LevelList(PageWriter& w) {
  constexpr int Rows = (bot::LevelCount + 1) / 2;
  for (int l = 0; l < bot::LevelCount; ++l) {
    const int column = l < Rows ? 14 : 46, line = 7 + l % Rows;
    std::string name = bot::LevelName(static_cast<bot::Level>(l));
    // Works only for a name that begins with a small letter a to z.
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    w.Put(column, line, std::string(1, LevelKey(l)), Letter);
    w.Put(column + 2, line, name, Item);
    w.Put(column + 15, line, std::to_string(bot::RatingOf(static_cast<bot::Level>(l)).Rating), Text);
  }
}

void Games(PageWriter& w, const std::vector<GameLine>& games, int page, int pages) {
  w.Centre(5, "Live games: press a game's number to watch it", Text);
  if (pages > 1) w.Centre(18, "Page " + std::to_string(page + 1) + " of " + std::to_string(pages) + ": PgUp, PgDn", Item);
  if (games.empty()) w.Centre(10, "No games are being played right now", Text);
  for (size_t i = 0; i < games.size(); ++i) {
    const GameLine& g = games[i];
    const int line = 8 + static_cast<int>(i);
    w.Put(6, line, std::to_string(i + 1), Letter);
    // Two names of 22 and the " v " between them take 47 columns from 9, ending at 55, clear of
    // the round at 58.
    w.Put(9, line, Cut(g.One, 22) + " v " + Cut(g.Two, 22), Bright);
    w.Put(58, line, "round " + std::to_string(g.Round), Text);
    w.Put(67, line, Clock(g.Seconds), Text);
    if (g.Watchers > 0) w.Put(74, line, std::to_string(g.Watchers) + " w", Text);
  }
}

}  // namespace

stream::Page LobbyPage(const Person& person, const LobbyCounts& counts, const std::vector<GameLine>& games, int pages,
                       const QuickSearch& search) {
  PageWriter w;
  w.Centre(2, "B R I C K D U E L", Title);
  w.Centre(3, "the lobby", Item);
  switch (person.At) {
    case Place::Menu:
      w.Centre(4, "Welcome, " + person.Name, Text);
      Menu(w, person);
      break;
    case Place::Name:
      // A guest has no key to hang a name on, so this branch leaves the case before any field is
      // drawn.
      if (person.Who.Fingerprint.empty()) {
        w.Centre(8, WebGuestLines[0], Bright);
        w.Centre(9, WebGuestLines[1], Bright);
        w.Centre(16, "Press a key to go back", Item);
        break;
      }
      w.Centre(6, "Pick the name others see: 3 to 16 letters, digits or signs", Text);
      // Enter keeps only what there is to keep.
      w.Centre(7, person.Input.Text().empty() ? "Type it, then Enter. Esc goes back." : "Enter keeps it, Esc goes back.",
               Item);
      Field(w, person.Input.Text(), 16);
      w.Centre(18, "Tab: Keys, and Link a device to be one person on several", Item);
      if (person.Who.Door == "web") {
        w.Centre(15, "This browser keeps your key: clearing its storage loses it,", Text);
        w.Centre(16, "and with it this name and rating.", Text);
      }
      break;
    case Place::Waiting:
      w.Centre(8, "Waiting for an opponent", Bright);
      w.Centre(10, "Looking for someone near " + std::to_string(search.Near) + " (\xF1" + std::to_string(search.Window) +
                       ", widening)...", Text);
      // Waiting includes this person, hence the one taken off: 2 reads "1 other is waiting." and 3
      // reads "2 others are waiting."
      w.Centre(11, counts.Waiting <= 1 ? std::string("Nobody else is waiting just now.")
                   : std::to_string(counts.Waiting - 1) + (counts.Waiting == 2 ? " other is" : " others are") + " waiting.",
               Text);
      w.Centre(13, Counts(counts), Text);
      w.Centre(16, "Esc: stop waiting", Item);
      break;
    case Place::Level:
      w.Centre(5, "Play the computer: pick its level (its rating beside it)", Text);
      LevelList(w);
      w.Centre(21, "Esc: back", Item);
      break;
    case Place::Room:
      w.Centre(6, "Type the room code a friend gave you, then Enter;", Text);
      w.Centre(7, "Enter alone opens a room of your own. Esc goes back.", Text);
      Field(w, person.Input.Text(), 8);
      break;
    case Place::InRoom:
      w.Centre(8, "Your room's code:", Text);
      w.Centre(10, person.Room, Bright);
      w.Centre(13, "Your friend presses R in their lobby and types it.", Text);
      w.Centre(16, "Esc closes the room", Item);
      break;
    case Place::WatchList:
      Games(w, games, person.ListPage, pages);
      w.Centre(21, "Esc: back", Item);  // the counts are on line 20
      break;
    case Place::Result:
      // On this page the notice is the headline, which is why the common notice line further down
      // skips it.
      w.Centre(8, Cut(person.Notice, 78), Bright);
      // A null Opponent means they have left, so the name comes from the person's own
      // OpponentName. The opponent's request is tested before the person's own, so an offer that
      // can be answered is shown first.
      if (person.Opponent == nullptr) {
        w.Centre(11, Cut(person.OpponentName, 16) + " has gone: no rematch", Text);
      } else if (person.Opponent->Rematch) {
        w.Centre(11, Cut(person.OpponentName, 16) + " asks for a rematch: R to play again", Bright);
      } else if (person.Rematch) {
        w.Centre(11, "You asked " + Cut(person.OpponentName, 16) + " for a rematch: waiting for their answer", Text);
      } else {
        w.Centre(11, "R: ask " + Cut(person.OpponentName, 16) + " for a rematch", Text);
      }
      w.Centre(16, "Esc: back to the lobby", Item);
      break;
    case Place::Playing:
    case Place::Watching:
    case Place::Leaderboard:  // BoardPage, from the ratings
    case Place::Keys:         // KeysPage
    case Place::Link:
    case Place::LinkCode:
      break;
  }
  if (person.At != Place::Waiting) w.Centre(20, Counts(counts), Item);
  if (!person.Notice.empty() && person.At != Place::Result) w.Centre(22, Cut(person.Notice, 78), Warn);
  return w.Page();
}

// On false the code may be empty or short, so it must not be used.
bool MakeRoomCode(std::string& code) {
  // Leaves out I, L, O, 0 and 1, which are easily misread when a code is passed on.
  static constexpr char Alphabet[] = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
  constexpr unsigned Letters = sizeof Alphabet - 1;  // 31
  // 256 / 31 is 8, so Even is 248 and bytes 248 to 255 are thrown away. Kept, they would give the
  // first eight letters nine chances in 256 where the others have eight.
  constexpr unsigned Even = 256 / Letters * Letters;  // bytes past this would favour some letters
  code.clear();
  // Each draw brings 8 bytes for 6 letters, so one is usually enough. The limit on tries keeps the
  // loop from running on if too many bytes are thrown away.
  for (int tries = 0; code.size() < 6 && tries < 64; ++tries) {
    uint8_t bytes[8];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return false;
    for (uint8_t b : bytes) {
      if (b < Even && code.size() < 6) code.push_back(Alphabet[b % Letters]);
    }
  }
  return code.size() == 6;
}

}  // namespace server
