// The lobby: the people the doors bring, what each is doing (choosing,
// waiting for an opponent, in a room, playing, watching), and the matches
// they play, each in a process of its own. The lobby is the doors' Hub; the
// loop (serve.cpp) polls its matches' channels beside the doors.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/guard.h"
#include "server/internal.h"
#include "server/linkcodes.h"
#include "server/server.h"

namespace server {

enum class Place : uint8_t {
  Menu, Name, Waiting, Level, Room, InRoom, WatchList, Playing, Watching, Leaderboard,
  Keys, Link, LinkCode,  // a person's keys, the code that links a device, and the field to type one (lobbykeys.cpp)
  Result                 // a match between people ended: its result, and a rematch to ask for
};

struct LiveMatch;
class Ratings;
struct RatingWritten;
class Archive;

struct LobbyCounts {
  int People = 0;
  int Games = 0;
  int Waiting = 0;  // for a quick match
  bool operator==(const LobbyCounts&) const = default;
};
// What a person waiting for a quick match looks for: ratings this near theirs.
struct QuickSearch {
  int Near = 0;
  int Window = 0;
};

struct Person {
  Session* Line = nullptr;
  Identity Who;
  std::string Name;
  Place At = Place::Menu;
  TextInput Input;
  std::string Notice;     // one line on the lobby's page
  std::string Room;       // the room this person opened
  uint64_t StartMs = 0, LastKeyMs = 0;
  uint64_t WaitSinceMs = 0;   // when this person asked for a quick match
  LiveMatch* Game = nullptr;  // playing or watching
  int Side = 0;               // playing: 1 or 2
  int Away = 0;               // a seat this person left and may take back (its match's id)
  int ResultOf = 0;           // the match whose result the notice tells, completed once written
  std::string ResultLine;     // that notice before the rating change
  int ListPage = 0;           // the watch list's page, 9 games a page
  // On the result page: the opponent while they are on theirs too (else
  // nullptr), their name, whether this person asked them for a rematch,
  // the side this person played and whether the match was a room's.
  Person* Opponent = nullptr;
  std::string OpponentName;
  bool Rematch = false;
  int LastSide = 0;
  bool LastPrivate = false;
  std::vector<store::Key> KeyList;  // the Keys page's, read when it opened
  int Removing = 0;                 // the Keys page: the key (1-based) asked to be removed
  std::string LinkShown;            // the Link page's code, while it shows
  bool Dirty = true;
  net::ActionLimit Limit;
};

struct LiveMatch {
  std::unique_ptr<Match> Game;
  Person* Players[3] = {};
  std::string Names[3];
  std::string Keys[3];          // the players' fingerprints ("" for guests and the computer)
  uint64_t AwaySince[3] = {};   // 0: here
  Person* LeftBy[3] = {};       // who left that seat, while still in the lobby
  bool Dropped[3] = {};         // the seat is empty because the connection dropped (else: left)
  std::vector<Person*> Watchers;
  bool Stopping = false;        // told to stop; waits to be reaped
  bool Private = false;         // a room between friends: never rated
  bool PairDone = false;        // its pair had its rated games for the day: unrated
};

class Lobby : public Hub {
 public:
  // kept: where names last (nullptr: in memory).
  Lobby(const Limits& limits, StartMatchMachine start, store::Store* kept = nullptr)
      : Bounds(limits), Addresses(limits), Start(start), Known(kept) {}
  // ---- Hub --------------------------------------------------------------------------------
  bool Admit(const std::string& address, std::string& refusal) override;
  void Release(const std::string& address) override;
  bool Arrive(Session& session, const Identity& who, std::string& refusal) override;
  void Keys(Session& session, std::string_view keys) override;
  void Leave(Session& session) override;
  void Resized(Session& session) override;
  // ---- The loop ----------------------------------------------------------------------------
  void Watch(std::vector<pollfd>& fds);
  void Serve(const pollfd* fds, size_t count, uint64_t nowMs);
  uint64_t WakeAt() const;
  // A child ended: its match's players go back to the lobby.
  void Reap(uint64_t nowMs);
  // The server stops: every match told, every person closed with the line.
  void Stop(const std::string& line);
  bool MatchesLeft() const;
  void KillMatches();
  int People() const { return static_cast<int>(Everyone.size()); }
  int LiveGames() const;
  // Benchmarks: a match of two computers, nobody seated; its id, or 0.
  int StartComputerMatch(bot::Level one, bot::Level two);
  // Tests: match id's process and the time of the last frame it sent; false
  // once it is gone.
  bool MatchOf(int id, pid_t& pid, uint32_t& pageMs) const;
  // The store: names kept there, rated results written, ratings shown (ratings.h).
  void UseRatings(Ratings* ratings);
  // Rated results written: their players' pages show the change at once,
  // in the match or, when it already ended, in the lobby.
  void Written(const std::vector<RatingWritten>& written, uint64_t nowMs);
  // Where every match is kept as it is played (archive.h); nullptr: none.
  void UseArchive(Archive* archive) { Shelf = archive; }

 private:
  Person* Find(Session& session);
  // typing: this message has typed into a field already.
  void Key(Person& person, std::string_view keys, size_t& at, uint64_t nowMs, bool& typing);
  void MenuKey(Person& person, uint8_t key, uint64_t nowMs);
  void PickLevel(Person& person, uint8_t choice, uint64_t nowMs);
  // The menu's choices, by their letter (MenuChoices).
  struct MenuChoice {
    char Letter;
    void (Lobby::*Choose)(Person& person, uint64_t nowMs);
  };
  static const MenuChoice MenuChoices[];
  void ChooseLevel(Person& person, uint64_t nowMs);
  void ChooseRoom(Person& person, uint64_t nowMs);
  void ChooseWatch(Person& person, uint64_t nowMs);
  void ChooseBoard(Person& person, uint64_t nowMs);
  void ChooseName(Person& person, uint64_t nowMs);
  // ---- lobbykeys.cpp: Keys, Link a device ----
  void Seen(const Identity& who);
  void ChooseKeys(Person& person, uint64_t nowMs);
  void KeysKey(Person& person, uint8_t key, uint64_t nowMs);
  void ShowLinkCode(Person& person, uint64_t nowMs);
  void LinkWith(Person& person, const std::string& code, uint64_t nowMs);
  void RemoveKey(Person& person, int index);
  std::int64_t PersonId(const Person& person);
  void BackToMatch(Person& person, uint64_t nowMs);
  void Exit(Person& person, uint64_t nowMs);
  void Typed(Person& person, uint64_t nowMs);
  void PlayingKey(Person& person, std::string_view key, uint64_t nowMs);
  bool Counts(const Person& person, const MatchSeats& seats) const;
  void QuickMatch(Person& person, uint64_t nowMs);
  void PairWaiting(uint64_t nowMs);
  // The rating quick match pairs by: the person's own when the store knows
  // them, a newcomer's otherwise.
  double PairingRating(const Person& person);
  bool SamePerson(const Person& one, const Person& two);
  bool PairDone(const Person& one, const Person& two);
  std::string PairLimitText() const;
  std::string UnratedNote(const LiveMatch& live) const;
  void OpenRoom(Person& person);
  void JoinRoom(Person& person, const std::string& code, uint64_t nowMs);
  void WatchGame(Person& person, int index);
  // room: a room between friends (never rated, kept for its players only).
  LiveMatch* Begin(Person* one, Person* two, const MatchSeats& seats, uint64_t nowMs, std::string& why,
                   bool room = false);
  void ToLobby(Person& person, const std::string& notice);
  void LeaveMatch(Person& person, uint64_t nowMs, bool dropped = false);
  void TellResult(Person& person, int match, int side, const std::string& line);
  void EndMatch(LiveMatch& live, const std::string& why);
  void Hear(int id, uint64_t nowMs, bool toEnd);
  void StopWaiting(Person& person);
  void ToResult(Person& person, Person* opponent, const LiveMatch& live, int side, const std::string& line);
  void ResultKey(Person& person, uint8_t key, uint64_t nowMs);
  void LeaveResult(Person& person, uint64_t nowMs);
  void Draw(Person& person, uint64_t nowMs);
  void ShowMatch(LiveMatch& live, uint64_t nowMs);
  // side: the player's, whose page this is.
  void MarkMatchRatings(const LiveMatch& live, stream::Page& page, uint64_t nowMs, int side);
  std::string PlayersLine(const LiveMatch& live, uint64_t nowMs, int you = 0);
  void Forget(Person& person);
  static bool Open(const LiveMatch& live);
  void Seat(Person& person, LiveMatch& live, int side, uint64_t nowMs);
  void Tick(uint64_t nowMs);
  LobbyCounts CountsNow() const;
  void Freshen(uint64_t nowMs);
  std::vector<LiveMatch*> GamesListed(int page) const;
  int GamePages() const;

  Limits Bounds;
  AddressLimits Addresses;
  StartMatchMachine Start;
  Names Known;
  net::CodeGuard RoomGuard;  // wrong room and link codes alike
  LinkCodes Links;
  std::map<Session*, std::unique_ptr<Person>> Everyone;
  std::deque<Person*> Queue;                // waiting for a quick match
  std::map<std::string, Person*> Rooms;     // by code
  // A forfeit's line for a leaver no longer here, by key: shown when they
  // next come (their match's id, the line).
  struct UntoldResult {
    int Match = 0;
    std::string Line, Change;
  };
  std::map<std::string, UntoldResult> Untold;
  std::map<int, std::unique_ptr<LiveMatch>> Matches;
  std::vector<Match*> PollOrder;
  int NextMatch = 1;
  int NextGuest = 1;
  bool Stopped = false;
  Ratings* Rated = nullptr;
  Archive* Shelf = nullptr;
  uint64_t NextTickMs = 0;  // the timers are looked at four times a second
  uint64_t NextFreshMs = 0;  // lobby pages' counts and searches, once a second
  LobbyCounts Shown;         // the counts the lobby's pages last showed
};

// ---- lobbypages.cpp ----------------------------------------------------------------------
struct GameLine {
  std::string One, Two;
  int Round = 1;
  uint64_t Seconds = 0;
  int Watchers = 0;
};
constexpr int GamesPerPage = 9;
// pages: how many pages the watch list has.
stream::Page LobbyPage(const Person& person, const LobbyCounts& counts, const std::vector<GameLine>& games, int pages,
                       const QuickSearch& search = {});
// ---- keypages.cpp: the Keys page, the Link page and its field (nowUnix: for "seen ... ago") ----
stream::Page KeysPage(const Person& person, int64_t nowUnix);
// A room code: 6 letters and digits no one misreads; false when the system
// has no randomness.
bool MakeRoomCode(std::string& code);

}  // namespace server
