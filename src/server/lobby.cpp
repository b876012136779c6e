// The lobby's people and matches: arrivals and departures under the
// limits, the menu's choices, the pairing of quick matches and rooms, the
// match processes' streams shown to their players and watchers, and what
// becomes of a match's people when it ends, however it ends.
#include "server/lobby.h"

#include <sys/wait.h>

#include <cmath>
#include <csignal>
#include <ctime>

#include "input/keyboard.h"
#include "net/keys.h"
#include "net/socket.h"
#include "server/archive.h"
#include "server/ratings.h"

namespace server {

namespace {

constexpr uint8_t Esc = 27, CtrlC = 3;
constexpr size_t MatchReadBudget = 65536;

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(UpperCase(static_cast<uint8_t>(c)));
  return text;
}

KeyRecord RecordOf(std::string_view key) {
  KeyRecord record{};
  record.Extended = key.size() == 2 ? 1 : 0;
  record.Character = static_cast<uint8_t>(key.back());
  record.KeyClass = ClassifyKey(record.Character, record.Extended);
  return record;
}

const char* LevelWord(bot::Level level) { return bot::LevelName(level); }

// Times are taken at different moments of one wake-up: never negative.
uint64_t Since(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

RatedSides SidesOf(const LiveMatch& live, uint32_t minSeconds) {
  RatedSides sides;
  sides.PairDone = live.PairDone;
  sides.MinSeconds = minSeconds;
  for (int side = 1; side <= 2; ++side) {
    sides.Keys[side] = live.Keys[side];
    sides.Computer[side] = live.Game->Seats.Computer[side];
    sides.Levels[side] = live.Game->Seats.Levels[side];
  }
  sides.Private = live.Private;
  return sides;
}

// How long a match's players are shown who plays which side (as long as
// the ratings show at its start).
constexpr uint64_t SidesShownMs = 8000;

// A result's line with what it did to the rating (": rating 1662 (+12)");
// a line that has its colon already goes on with a comma.
std::string Completed(const std::string& line, const std::string& change) {
  if (line.find(':') != std::string::npos && change.starts_with(": ")) return line + ", " + change.substr(2);
  return line + change;
}

}  // namespace

// ---- Hub ---------------------------------------------------------------------------------

bool Lobby::Admit(const std::string& address, std::string& refusal) {
  if (Stopped) {
    refusal = "the server is stopping";
    return false;
  }
  if (Addresses.Connect(address, refusal)) return true;
  Log("refused " + address + ": " + refusal);
  return false;
}

void Lobby::Release(const std::string& address) { Addresses.Disconnect(address); }

bool Lobby::Arrive(Session& session, const Identity& who, std::string& refusal) {
  const uint64_t now = net::MonotonicMs();
  if (Stopped) {
    refusal = "the server is stopping";
    return false;
  }
  if (!Addresses.NewSession(who.Address, now, refusal)) {
    Log("refused " + who.Address + ": " + refusal);
    return false;
  }
  auto person = std::make_unique<Person>();
  person->Line = &session;
  person->Who = who;
  person->StartMs = person->LastKeyMs = now;
  Seen(who);
  if (!who.Fingerprint.empty()) person->Name = Known.Of(who.Fingerprint);
  if (person->Name.empty() && !who.Fingerprint.empty()) {
    person->At = Place::Name;  // a person known by key names themself on the first visit
    person->Input.Offer(who.Offered);
  }
  if (who.Fingerprint.empty()) person->Name = "Guest " + std::to_string(NextGuest++);
  Log(who.Door + " " + who.Address + " arrived (" + ShortId(who.Fingerprint) + ")");
  Person& p = *person;
  Everyone[&session] = std::move(person);
  // A person known by key takes back the seat they left last. One seat
  // only: a person plays one match at a time, and the others they left
  // still wait for them (or forfeit).
  LiveMatch* seat = nullptr;
  int seatSide = 0;
  for (auto& [id, live] : Matches) {
    for (int side = 1; side <= 2 && !who.Fingerprint.empty(); ++side) {
      if (Open(*live) && live->AwaySince[side] != 0 && live->Keys[side] == who.Fingerprint && live->Players[side] == nullptr &&
          (seat == nullptr || live->AwaySince[side] > seat->AwaySince[seatSide])) {
        seat = live.get();
        seatSide = side;
      }
    }
  }
  if (const auto untold = Untold.find(who.Fingerprint); untold != Untold.end() && !who.Fingerprint.empty()) {
    p.Notice = Completed(untold->second.Line, untold->second.Change);
    Untold.erase(untold);
  }
  if (seat != nullptr) return Seat(p, *seat, seatSide, now), true;
  Draw(p, now);
  return true;
}

void Lobby::Keys(Session& session, std::string_view keys) {
  Person* person = Find(session);
  if (person == nullptr) return;
  const uint64_t now = net::MonotonicMs();
  person->LastKeyMs = now;
  size_t at = 0;
  bool typing = false;
  while (at < keys.size() && Find(session) == person) Key(*person, keys, at, now, typing);
  if (Find(session) == person && person->Dirty && person->Game == nullptr) Draw(*person, now);
}

void Lobby::Leave(Session& session) {
  Person* person = Find(session);
  if (person == nullptr) return;
  Log(person->Who.Door + " " + person->Who.Address + " left");
  Forget(*person);
}

void Lobby::Resized(Session& session) {
  Person* person = Find(session);
  if (person != nullptr && person->Game == nullptr) Draw(*person, net::MonotonicMs());
}

Person* Lobby::Find(Session& session) {
  const auto found = Everyone.find(&session);
  return found == Everyone.end() ? nullptr : found->second.get();
}

// The person is gone: a seat they held waits for them, a queue or a room
// they were in forgets them. Nothing the lobby keeps names them past this:
// every seat, absence, watch, queue place and room is looked through, not
// only those the person's own fields point at.
void Lobby::Forget(Person& person) {
  const uint64_t now = net::MonotonicMs();
  LeaveMatch(person, now, true);
  StopWaiting(person);
  LeaveResult(person, now);
  for (auto& [id, live] : Matches) {
    for (int side = 1; side <= 2; ++side) {
      if (live->Players[side] == &person) {
        live->Players[side] = nullptr;
        if (Open(*live)) live->AwaySince[side] = now;
      }
      if (live->LeftBy[side] == &person) live->LeftBy[side] = nullptr;
    }
    std::erase(live->Watchers, &person);
  }
  std::erase(Queue, &person);
  std::erase_if(Rooms, [&](const auto& room) { return room.second == &person; });
  Everyone.erase(person.Line);
}

// A match still played: not ended, not told to stop.
bool Lobby::Open(const LiveMatch& live) { return !live.Stopping && !live.Game->Ended; }

// The person takes a seat they left (with B, or by coming back with their key).
void Lobby::Seat(Person& person, LiveMatch& live, int side, uint64_t nowMs) {
  live.LeftBy[side] = nullptr;
  live.Players[side] = &person;
  live.AwaySince[side] = 0;
  person.At = Place::Playing;
  person.Game = &live;
  person.Side = side;
  person.Away = 0;
  ShowMatch(live, nowMs);
}

void Lobby::StopWaiting(Person& person) {
  std::erase(Queue, &person);
  if (!person.Room.empty()) Rooms.erase(person.Room);
  person.Room.clear();
}

// ---- Keys ---------------------------------------------------------------------------------

void Lobby::Key(Person& person, std::string_view keys, size_t& at, uint64_t nowMs, bool& typing) {
  const size_t length = keys[at] == 0 ? 2 : 1;
  if (at + length > keys.size()) {
    at = keys.size();
    return;
  }
  const std::string_view key = keys.substr(at, length);
  if (person.At == Place::Name && person.Who.Fingerprint.empty()) {
    at += length;  // a guest's name page only says why: any key goes back
    person.At = Place::Menu;
    person.Dirty = true;
    return;
  }
  // The lobby's keys count against a match's limit on actions: a flood of
  // them is dropped here, before it costs a page. What is typed into a
  // field in one message (a paste) is one action: it costs one page.
  const bool field = person.At == Place::Name || person.At == Place::Room || person.At == Place::LinkCode;
  const bool counted = person.At != Place::Playing && person.At != Place::Watching && !(field && typing);
  if (counted && !person.Limit.Take(nowMs)) {
    at += length;
    return;
  }
  if (person.At == Place::Name && key == "\t") {
    at += length;
    return ChooseKeys(person, nowMs);
  }
  if (field) {
    const TextInput::Result result = person.Input.Take(keys, at);
    person.Dirty = true;
    typing = result == TextInput::Result::Going;  // what Enter sends costs an action of its own
    if (result == TextInput::Result::Cancelled) {
      person.Input.Clear();
      person.At = person.At == Place::LinkCode ? Place::Keys : Place::Menu;
    } else if (result == TextInput::Result::Done) {
      Typed(person, nowMs);
    }
    return;
  }
  at += length;
  if (person.At == Place::Playing || person.At == Place::Watching) return PlayingKey(person, key, nowMs);
  if (length == 2) {
    // The watch list's pages: PgUp and PgDn.
    const uint8_t scan = static_cast<uint8_t>(key[1]);
    if (person.At == Place::WatchList && (scan == 73 || scan == 81)) {
      person.ListPage += scan == 81 ? 1 : -1;
      if (person.ListPage >= GamePages()) person.ListPage = GamePages() - 1;
      if (person.ListPage < 0) person.ListPage = 0;
      person.Dirty = true;
    }
    return;
  }
  MenuKey(person, static_cast<uint8_t>(key[0]), nowMs);
}

// The menu's letters and what each does.
const Lobby::MenuChoice Lobby::MenuChoices[] = {
    {'Q', &Lobby::QuickMatch},  {'C', &Lobby::ChooseLevel}, {'R', &Lobby::ChooseRoom},   {'W', &Lobby::ChooseWatch},
    {'L', &Lobby::ChooseBoard}, {'N', &Lobby::ChooseName},  {'B', &Lobby::BackToMatch}, {'X', &Lobby::Exit},
};

void Lobby::MenuKey(Person& person, uint8_t key, uint64_t nowMs) {
  person.Dirty = true;
  const uint8_t choice = UpperCase(key);
  if (person.At == Place::Keys || person.At == Place::Link) return KeysKey(person, key, nowMs);
  if (person.At == Place::Result) return ResultKey(person, choice, nowMs);
  if (key == Esc) {
    if (person.At == Place::Waiting || person.At == Place::InRoom) StopWaiting(person);
    person.At = Place::Menu;
    return;
  }
  if (person.At == Place::Level) return PickLevel(person, choice, nowMs);
  if (person.At == Place::WatchList) {
    if (choice >= '1' && choice <= '9') WatchGame(person, choice - '1');
    return;
  }
  if (person.At != Place::Menu) return;
  person.Notice.clear();
  for (const MenuChoice& item : MenuChoices) {
    if (item.Letter == choice) return (this->*item.Choose)(person, nowMs);
  }
  person.Dirty = false;
}

void Lobby::PickLevel(Person& person, uint8_t choice, uint64_t nowMs) {
  for (int l = 0; l < bot::LevelCount; ++l) {
    if (choice != LevelKey(l)) continue;
    MatchSeats seats;
    seats.Computer[2] = true;
    seats.Levels[2] = static_cast<bot::Level>(l);
    seats.Pausable = !Counts(person, seats);
    std::string why;
    if (Begin(&person, nullptr, seats, nowMs, why) == nullptr) ToLobby(person, why);
  }
}

void Lobby::ChooseLevel(Person& person, uint64_t) { person.At = Place::Level; }

void Lobby::ChooseRoom(Person& person, uint64_t) {
  person.At = Place::Room;
  person.Input = TextInput(8);
}

void Lobby::ChooseWatch(Person& person, uint64_t) {
  person.At = Place::WatchList;
  person.ListPage = 0;
}

void Lobby::ChooseBoard(Person& person, uint64_t) { person.At = Place::Leaderboard; }

void Lobby::ChooseName(Person& person, uint64_t) {
  if (person.Who.Fingerprint.empty() && person.Who.Door == "web") {
    person.At = Place::Name;  // which says why the page has no key
    return;
  }
  if (person.Who.Fingerprint.empty()) {
    person.Notice = "Guests keep their guest name: come with a key (ssh, or the page over https)";
    return;
  }
  person.At = Place::Name;
  person.Input = TextInput(16);
  person.Input.Offer(person.Name.empty() ? person.Who.Offered : person.Name);
}

// B: back to the seat this person left, while it waits for them.
void Lobby::BackToMatch(Person& person, uint64_t nowMs) {
  const auto found = Matches.find(person.Away);
  if (found == Matches.end() || !Open(*found->second)) return;
  LiveMatch& live = *found->second;
  for (int side = 1; side <= 2; ++side) {
    const bool theirs = live.LeftBy[side] == &person ||
                        (!person.Who.Fingerprint.empty() && live.Keys[side] == person.Who.Fingerprint);
    if (live.AwaySince[side] != 0 && live.Players[side] == nullptr && theirs) return Seat(person, live, side, nowMs);
  }
}

void Lobby::Exit(Person& person, uint64_t) {
  Log(person.Who.Door + " " + person.Who.Address + " left");
  Session* line = person.Line;
  Forget(person);
  line->Close("Goodbye from Brickduel.");
}

void Lobby::Typed(Person& person, uint64_t nowMs) {
  const std::string text = person.Input.Text();
  if (person.At == Place::Name) {
    std::string why;
    if (!Known.Pick(person.Who.Fingerprint, text, why)) {
      person.Notice = why;
      return;  // stays on the name page, the name typed there to mend
    }
    person.Input.Clear();
    Log(ShortId(person.Who.Fingerprint) + " named themself");
    person.Name = text;
    person.Notice = "You are " + text + ".";
    person.At = Place::Menu;
    return;
  }
  person.Input.Clear();
  if (person.At == Place::LinkCode) return LinkWith(person, text, nowMs);
  if (text.empty()) return OpenRoom(person);
  JoinRoom(person, Upper(text), nowMs);
}

// A game of this person against the computer would be rated were it won.
bool Lobby::Counts(const Person& person, const MatchSeats& seats) const {
  if (Rated == nullptr) return false;
  RatedSides sides;
  sides.Keys[1] = person.Who.Fingerprint;
  for (int side = 1; side <= 2; ++side) sides.Computer[side] = seats.Computer[side], sides.Levels[side] = seats.Levels[side];
  MatchResult won;
  won.Winner = 1;
  store::GameResult game;
  return RatedGame(sides, won, game);
}

// In a match, a player's keys are their side's actions (as a viewer maps
// them) or, when none, the game's keyboard's (the wait between rounds);
// Ctrl-C leaves. A watcher's Esc or Ctrl-C goes back to the lobby.
void Lobby::PlayingKey(Person& person, std::string_view key, uint64_t nowMs) {
  const bool leaves = key.size() == 1 && (key[0] == CtrlC || (person.At == Place::Watching && key[0] == Esc));
  if (leaves) {
    const bool player = person.At == Place::Playing;
    LeaveMatch(person, nowMs);
    ToLobby(person, player ? "You left your match: B takes you back within a minute" : "");
    return;
  }
  if (person.At != Place::Playing || person.Game == nullptr || !person.Limit.Take(nowMs)) return;
  Match& match = *person.Game->Game;
  const Commands commands = net::ViewerCommands(RecordOf(key), person.Side);
  std::string payload(1, static_cast<char>(person.Side));
  if (commands != NoCommands) {
    payload.push_back(static_cast<char>(commands));
    SendToMatch(match, stream::MessageType::Actions, payload);
  } else {
    payload.append(key);
    SendToMatch(match, stream::MessageType::Keys, payload);
  }
}

// ---- Pairing -----------------------------------------------------------------------------------

// How far apart two ratings may be for a quick match with someone who has
// waited this long: close at first, then wider, so nobody waits for ever.
namespace {
double PairingWindow(uint64_t waitedMs) { return 150.0 + 25.0 * static_cast<double>(waitedMs / 1000); }
}  // namespace

void Lobby::QuickMatch(Person& person, uint64_t nowMs) {
  while (!Queue.empty() && Queue.front() == &person) Queue.pop_front();
  person.WaitSinceMs = nowMs;
  Queue.push_back(&person);
  person.At = Place::Waiting;
  PairWaiting(nowMs);
}

// Pairs whoever waits with the closest-rated other person within the
// wider of their two windows, the longest waiting first.
void Lobby::PairWaiting(uint64_t nowMs) {
  for (size_t i = 0; i < Queue.size(); ++i) {
    Person* one = Queue[i];
    const double mine = PairingRating(*one);
    size_t best = Queue.size();
    double bestGap = 0;
    for (size_t j = 0; j < Queue.size(); ++j) {
      if (j == i || SamePerson(*one, *Queue[j])) continue;
      const double gap = std::abs(PairingRating(*Queue[j]) - mine);
      const double window = std::max(PairingWindow(Since(nowMs, one->WaitSinceMs)),
                                     PairingWindow(Since(nowMs, Queue[j]->WaitSinceMs)));
      if (gap <= window && (best == Queue.size() || gap < bestGap)) best = j, bestGap = gap;
    }
    if (best == Queue.size()) continue;
    Person* other = Queue[best];
    Queue.erase(Queue.begin() + static_cast<long>(std::max(i, best)));
    Queue.erase(Queue.begin() + static_cast<long>(std::min(i, best)));
    std::string why;
    if (Begin(one, other, MatchSeats{}, nowMs, why) == nullptr) {
      ToLobby(*one, why);
      ToLobby(*other, why);
    }
    i = static_cast<size_t>(-1);  // the queue changed: look again from its front
  }
}

// ---- Farming -------------------------------------------------------------------------------

// The pair has had its rated games for the day: those the store has (or
// is about to), and their matches still played, which will be.
bool Lobby::PairDone(const Person& one, const Person& two) {
  if (Rated == nullptr || one.Who.Fingerprint.empty() || two.Who.Fingerprint.empty()) return false;
  const int64_t since = static_cast<int64_t>(std::time(nullptr)) - Bounds.PairWindowSeconds;
  int64_t played = Rated->RatedBetween(one.Who.Fingerprint, two.Who.Fingerprint, since);
  const int64_t a = Rated->Of(one.Who.Fingerprint).Person, b = Rated->Of(two.Who.Fingerprint).Person;
  for (const auto& [id, live] : Matches) {
    if (!Open(*live) || live->Game->HaveResult || live->Private || live->PairDone) continue;
    const int64_t x = Rated->Of(live->Keys[1]).Person, y = Rated->Of(live->Keys[2]).Person;
    if (x != 0 && y != 0 && ((x == a && y == b) || (x == b && y == a))) ++played;
  }
  return played >= Bounds.PairRatedGames;
}

std::string Lobby::PairLimitText() const {
  return std::to_string(Bounds.PairRatedGames) + " rated games a day a pair";
}

// Why a match that would have been rated was not, as a result line's
// ending: the pair's games for the day, or a forfeit too soon.
std::string Lobby::UnratedNote(const LiveMatch& live) const {
  const Match& match = *live.Game;
  if (Rated == nullptr || !match.HaveResult) return "";
  RatedSides sides = SidesOf(live, 0);
  sides.PairDone = false;
  store::GameResult unused;
  if (!RatedGame(sides, match.Result, unused)) return "";
  if (live.PairDone) return " (unrated: " + PairLimitText() + ")";
  if (match.Result.Forfeited != 0 && match.Result.Seconds < Bounds.MinRatedSeconds)
    return " (unrated: under " + std::to_string(Bounds.MinRatedSeconds) + " s of play)";
  return "";
}

// Two sessions of one person: the same key, or keys the store links to one
// person (its person id decides, so every way of linking keys is covered).
bool Lobby::SamePerson(const Person& one, const Person& two) {
  if (one.Who.Fingerprint.empty() || two.Who.Fingerprint.empty()) return false;
  if (one.Who.Fingerprint == two.Who.Fingerprint) return true;
  if (Rated == nullptr) return false;
  const Standing a = Rated->Of(one.Who.Fingerprint), b = Rated->Of(two.Who.Fingerprint);
  return a.Known && b.Known && a.Person == b.Person;
}

double Lobby::PairingRating(const Person& person) {
  if (Rated == nullptr || person.Who.Fingerprint.empty()) return Standing{}.Rating;
  return Rated->Of(person.Who.Fingerprint).Rating;
}

void Lobby::OpenRoom(Person& person) {
  std::string code;
  for (int tries = 0; tries < 8 && (code.empty() || Rooms.count(code) != 0); ++tries) {
    if (!MakeRoomCode(code)) break;
  }
  if (code.empty() || Rooms.count(code) != 0) {
    person.At = Place::Menu;
    person.Notice = "No room could be made just now";
    return;
  }
  StopWaiting(person);
  person.Room = code;
  Rooms[code] = &person;
  person.At = Place::InRoom;
}

void Lobby::JoinRoom(Person& person, const std::string& code, uint64_t nowMs) {
  const auto found = Rooms.find(code);
  if (found == Rooms.end() || found->second == &person) {
    // Wrong codes are answered within a budget an address (and one for
    // everyone), so room codes cannot be tried by the thousand.
    person.Notice = RoomGuard.TakeWrong(person.Who.Address, nowMs) ? "No room has that code"
                                                                   : "Too many wrong room codes: wait a moment";
    return;
  }
  Person* host = found->second;
  if (SamePerson(*host, person)) {
    person.Notice = "That is your own room: give its code to a friend";
    return;
  }
  StopWaiting(*host);
  std::string why;
  if (Begin(host, &person, MatchSeats{}, nowMs, why, true) == nullptr) {
    ToLobby(*host, why);
    ToLobby(person, why);
  }
}

void Lobby::WatchGame(Person& person, int index) {
  const std::vector<LiveMatch*> games = GamesListed(person.ListPage);
  if (index < 0 || index >= static_cast<int>(games.size())) return;
  LiveMatch& live = *games[static_cast<size_t>(index)];
  if (static_cast<int>(live.Watchers.size()) >= Bounds.WatchersPerGame) {
    person.Notice = "That game has " + std::to_string(Bounds.WatchersPerGame) + " watchers already";
    return;
  }
  live.Watchers.push_back(&person);
  person.Game = &live;
  person.At = Place::Watching;
  ShowMatch(live, net::MonotonicMs());
}

std::vector<LiveMatch*> Lobby::GamesListed(int page) const {
  std::vector<LiveMatch*> games;
  int skip = page * GamesPerPage;
  for (const auto& [id, live] : Matches) {
    if (live->Stopping || live->Game->Ended) continue;
    if (skip-- > 0) continue;
    if (static_cast<int>(games.size()) == GamesPerPage) break;
    games.push_back(live.get());
  }
  return games;
}

int Lobby::GamePages() const {
  const int games = LiveGames();
  return games == 0 ? 1 : (games + GamesPerPage - 1) / GamesPerPage;
}

// ---- Matches ---------------------------------------------------------------------------------

LiveMatch* Lobby::Begin(Person* one, Person* two, const MatchSeats& seats, uint64_t nowMs, std::string& why,
                        bool room) {
  if (static_cast<int>(Matches.size()) >= Bounds.MaxMatches) {
    why = "The server has as many matches as it takes: try again soon";
    Log("refused a match: " + std::to_string(Matches.size()) + " running");
    return nullptr;
  }
  const int id = NextMatch++;
  const std::string recordTo = Shelf != nullptr ? Shelf->PathFor(id) : "";
  std::unique_ptr<Match> match = StartMatch(id, seats, Start, {}, why, recordTo);
  if (match == nullptr) {
    Log("refused a match: " + why);
    why = "No match could start just now";
    return nullptr;
  }
  auto live = std::make_unique<LiveMatch>();
  live->Game = std::move(match);
  live->Private = room;
  Person* people[3] = {nullptr, one, two};
  for (int side = 1; side <= 2; ++side) {
    Person* p = people[side];
    live->Players[side] = p;
    if (p != nullptr) {
      live->Names[side] = p->Name;
      live->Keys[side] = p->Who.Fingerprint;
      p->At = Place::Playing;
      p->Game = live.get();
      p->Side = side;
      p->Notice.clear();
    } else {
      live->Names[side] = std::string("Computer (") + LevelWord(seats.Levels[side]) + ")";
    }
  }
  if (!room && one != nullptr && two != nullptr) live->PairDone = PairDone(*one, *two);
  Log("match " + std::to_string(id) + " began: " + live->Names[1] + " v " + live->Names[2] +
      (live->PairDone ? " (unrated: the pair's rated games are played)" : ""));
  LiveMatch* made = live.get();
  Matches[id] = std::move(live);
  if (Shelf != nullptr) Shelf->Began(*made, nowMs);
  return made;
}

int Lobby::StartComputerMatch(bot::Level one, bot::Level two) {
  MatchSeats seats;
  seats.Computer[1] = seats.Computer[2] = true;
  seats.Levels[1] = one;
  seats.Levels[2] = two;
  std::string why;
  LiveMatch* live = Begin(nullptr, nullptr, seats, net::MonotonicMs(), why);
  return live == nullptr ? 0 : live->Game->Id;
}

bool Lobby::MatchOf(int id, pid_t& pid, uint32_t& pageMs) const {
  const auto found = Matches.find(id);
  if (found == Matches.end()) return false;
  pid = found->second->Game->Pid;
  pageMs = found->second->Game->PageMs;
  return true;
}

void Lobby::ToLobby(Person& person, const std::string& notice) {
  person.At = Place::Menu;
  person.Game = nullptr;
  person.Side = 0;
  person.Notice = notice;
  person.Dirty = true;
  Draw(person, net::MonotonicMs());
}

// ---- The result page and the rematch --------------------------------------------------------

void Lobby::ToResult(Person& person, Person* opponent, const LiveMatch& live, int side, const std::string& line) {
  person.At = Place::Result;
  person.Game = nullptr;
  person.Side = 0;
  person.Notice = line;
  person.Opponent = opponent;
  person.OpponentName = live.Names[3 - side];
  person.Rematch = false;
  person.LastSide = side;
  person.LastPrivate = live.Private;
  person.Dirty = true;
  Draw(person, net::MonotonicMs());
}

// R asks the opponent for a rematch; when both have, it begins (a room's
// again a room's, a quick match's rated as quick matches are). Esc goes
// back to the lobby.
void Lobby::ResultKey(Person& person, uint8_t key, uint64_t nowMs) {
  if (key == Esc) {
    LeaveResult(person, nowMs);
    person.At = Place::Menu;
    person.Notice.clear();
    return;
  }
  Person* other = person.Opponent;
  if (key != 'R' || other == nullptr || person.Rematch) return;
  person.Rematch = true;
  if (!other->Rematch) {
    other->Dirty = true;
    Draw(*other, nowMs);
    return;
  }
  Person* sides[3] = {nullptr, nullptr, nullptr};
  sides[person.LastSide == 2 ? 2 : 1] = &person;
  sides[person.LastSide == 2 ? 1 : 2] = other;
  const bool room = person.LastPrivate;
  for (Person* p : {&person, other}) {
    p->Opponent = nullptr;
    p->Rematch = false;
  }
  Log("rematch: " + person.Name + " and " + other->Name);
  std::string why;
  if (Begin(sides[1], sides[2], MatchSeats{}, nowMs, why, room) == nullptr) {
    ToLobby(*sides[1], why);
    ToLobby(*sides[2], why);
  }
}

// The person leaves the result page (or the server): the opponent's page
// says they have gone.
void Lobby::LeaveResult(Person& person, uint64_t nowMs) {
  Person* other = person.Opponent;
  person.Opponent = nullptr;
  person.Rematch = false;
  if (other == nullptr || other->Opponent != &person) return;
  other->Opponent = nullptr;
  other->Rematch = false;
  other->Dirty = true;
  if (other->At == Place::Result) Draw(*other, nowMs);
}

// A player leaving keeps their seat a minute (the match goes on, their
// side unplayed); a watcher simply goes.
void Lobby::LeaveMatch(Person& person, uint64_t nowMs, bool dropped) {
  LiveMatch* live = person.Game;
  if (live == nullptr) return;
  std::erase(live->Watchers, &person);
  if (person.At == Place::Playing && live->Players[person.Side] == &person) {
    live->Players[person.Side] = nullptr;
    live->AwaySince[person.Side] = nowMs;
    live->Dropped[person.Side] = dropped;
    live->LeftBy[person.Side] = &person;
    person.Away = live->Game->Id;
    ShowMatch(*live, nowMs);
  }
  person.Game = nullptr;
}

// The match is over, whatever ended it: its people go back to the lobby
// with a line saying how.
void Lobby::EndMatch(LiveMatch& live, const std::string& why) {
  Match& match = *live.Game;
  const MatchResult& r = match.Result;
  // Between people, those still there see the result on a page of its
  // own, where either may ask the other for a rematch.
  const bool people = !match.Seats.Computer[1] && !match.Seats.Computer[2];
  Person* const there[3] = {nullptr, live.Players[1], live.Players[2]};
  for (int side = 1; side <= 2; ++side) {
    Person* p = live.Players[side];
    if (p == nullptr) continue;
    live.Players[side] = nullptr;
    if (!match.HaveResult || r.Winner == 0) {
      ToLobby(*p, why);
      continue;
    }
    std::string line = r.Winner == side ? "You won the match" : "You lost the match";
    if (r.Forfeited == 3 - side) line = live.Names[3 - side] + " forfeited: you won";
    line += UnratedNote(live);
    p->ResultOf = match.Id;
    p->ResultLine = line;
    const std::string told = Completed(line, Rated != nullptr ? Rated->Change(match.Id, side) : "");
    if (people) ToResult(*p, there[3 - side], live, side, told);
    else ToLobby(*p, told);
  }
  // The leaver learns it too: in the lobby now, or when they next come.
  if (const int gone = match.HaveResult ? r.Forfeited : 0; gone == 1 || gone == 2) {
    const std::string line = "You forfeited against " + live.Names[3 - gone] + UnratedNote(live);
    if (Person* leaver = live.LeftBy[gone]; leaver != nullptr && leaver->Game == nullptr) {
      TellResult(*leaver, match.Id, gone, line);
    } else if (!live.Keys[gone].empty()) {
      if (Untold.size() >= 4096) Untold.erase(Untold.begin());
      Untold[live.Keys[gone]] = {match.Id, line, Rated != nullptr ? Rated->Change(match.Id, gone) : ""};
    }
  }
  for (int side = 1; side <= 2; ++side) {
    live.AwaySince[side] = 0;
    live.LeftBy[side] = nullptr;
  }
  for (Person* watcher : live.Watchers) {
    watcher->Game = nullptr;
    ToLobby(*watcher, match.HaveResult ? "The game you watched is over" : why);
  }
  live.Watchers.clear();
  for (auto& [session, person] : Everyone) {
    if (person->Away == match.Id) person->Away = 0;
  }
  std::string how = "no result";
  if (match.HaveResult) {
    how = r.Winner == 0 ? "stopped" : "side " + std::to_string(r.Winner) + " won";
    if (r.Forfeited != 0) how += " by forfeit";
    how += ", " + std::to_string(r.Rounds) + " rounds, " + std::to_string(r.Seconds) + " s";
  } else if (live.Stopping) {
    how = "stopped with the server";
  } else if (!why.empty()) {
    how = why;
  }
  Log("match " + std::to_string(match.Id) + " ended: " + how);
  if (Shelf != nullptr) Shelf->Ended(live, net::MonotonicMs());
  if (Rated != nullptr) Rated->Forget(match.Id);
}

// A match's result on the person's lobby page, with the rating change once
// the result is written (the ratings tell it then if not yet).
void Lobby::TellResult(Person& person, int match, int side, const std::string& line) {
  person.ResultOf = match;
  person.ResultLine = line;
  person.Notice = Completed(line, Rated != nullptr ? Rated->Change(match, side) : "");
  person.Dirty = true;
  if (person.Game == nullptr) Draw(person, net::MonotonicMs());
}

// The match's page to its players and watchers; a player whose opponent is
// away sees how long they have left.
void Lobby::ShowMatch(LiveMatch& live, uint64_t nowMs) {
  Match& match = *live.Game;
  if (!match.HavePage) return;
  for (int side = 1; side <= 2; ++side) {
    Person* p = live.Players[side];
    if (p == nullptr) continue;
    stream::Page page = match.Page;
    MarkMatchRatings(live, page, nowMs, side);
    const int other = 3 - side;
    if (live.AwaySince[other] != 0) {
      const uint64_t gone = Since(nowMs, live.AwaySince[other]);
      const uint64_t left = gone >= Bounds.AwayForfeitMs ? 0 : (Bounds.AwayForfeitMs - gone + 999) / 1000;
      // No pronoun: the server does not know people's.
      MarkLine(page, live.Names[other] + (live.Dropped[other] ? " dropped: " : " left: ") + std::to_string(left) +
                         " s to come back, else you win",
               stream::PageLines);
    }
    const uint32_t ms = static_cast<uint32_t>(Since(nowMs, p->StartMs));
    std::vector<stream::Tone> tones;
    for (const stream::Tone& t : match.Tones) tones.push_back({static_cast<uint32_t>(Since(ms, match.PageMs - t.Ms)), t.Hz});
    p->Line->Show(page, tones, ms);
  }
  if (live.Watchers.empty()) return;
  stream::Page page = match.Page;
  MarkWatchers(page, PlayersLine(live, nowMs), static_cast<int>(live.Watchers.size()));
  for (Person* w : live.Watchers) {
    const uint32_t ms = static_cast<uint32_t>(Since(nowMs, w->StartMs));
    std::vector<stream::Tone> tones;
    for (const stream::Tone& t : match.Tones) tones.push_back({static_cast<uint32_t>(Since(ms, match.PageMs - t.Ms)), t.Hz});
    w->Line->Show(page, tones, ms);
  }
}

void Lobby::Draw(Person& person, uint64_t nowMs) {
  person.Dirty = false;
  const LobbyCounts counts = CountsNow();
  QuickSearch search;
  if (person.At == Place::Waiting) {
    search.Near = static_cast<int>(std::lround(PairingRating(person)));
    search.Window = static_cast<int>(PairingWindow(Since(nowMs, person.WaitSinceMs)));
  }
  std::vector<GameLine> lines;
  if (person.ListPage >= GamePages()) person.ListPage = GamePages() - 1;
  for (LiveMatch* live : GamesListed(person.At == Place::WatchList ? person.ListPage : 0)) {
    lines.push_back({live->Names[1], live->Names[2], live->Game->Round, Since(nowMs, live->Game->StartedMs) / 1000,
                     static_cast<int>(live->Watchers.size())});
  }
  stream::Page page = LobbyPage(person, counts, lines, GamePages(), search);
  if (Rated != nullptr && person.At == Place::Leaderboard) page = BoardPage(Rated->Leaderboard(person.Who.Fingerprint));
  if (person.At == Place::Keys || person.At == Place::Link || person.At == Place::LinkCode)
    page = KeysPage(person, static_cast<int64_t>(time(nullptr)));
  if (Rated != nullptr) MarkStanding(page, Rated->Of(person.Who.Fingerprint));
  person.Line->Show(page, {}, static_cast<uint32_t>(Since(nowMs, person.StartMs)));
}

// ---- The loop's part -------------------------------------------------------------------------------

void Lobby::Watch(std::vector<pollfd>& fds) {
  // Reaped matches go here; whoever still points at one is let go first.
  for (auto it = Matches.begin(); it != Matches.end();) {
    LiveMatch& live = *it->second;
    if (!live.Game->Exited || !live.Game->Ended) {
      ++it;
      continue;
    }
    for (auto& [session, person] : Everyone) {
      if (person->Game == &live) ToLobby(*person, "");
    }
    it = Matches.erase(it);
  }
  PollOrder.clear();
  for (auto& [id, live] : Matches) {
    if (live->Game->Fd < 0) continue;
    short events = POLLIN;
    if (live->Game->OutAt < live->Game->Out.size()) events |= POLLOUT;
    fds.push_back({live->Game->Fd, events, 0});
    PollOrder.push_back(live->Game.get());
  }
}

void Lobby::Serve(const pollfd* fds, size_t count, uint64_t nowMs) {
  for (size_t i = 0; i < count && i < PollOrder.size(); ++i) {
    Match& match = *PollOrder[i];
    if (match.Fd < 0) continue;
    if (fds[i].revents & POLLOUT) net::SendSome(match.Fd, match.Out, match.OutAt);
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    Hear(match.Id, nowMs, false);
  }
  Tick(nowMs);
}

// What the match sent: its pages to its people, its result to the
// ratings. A closed channel ends the match, with the result it carried or
// without one. toEnd: the process has exited, so everything it sent is
// already in the channel: all of it is read before the match is judged,
// whichever came first, the exit or the last bytes.
void Lobby::Hear(int id, uint64_t nowMs, bool toEnd) {
  const auto found = Matches.find(id);
  if (found == Matches.end()) return;
  LiveMatch& live = *found->second;
  Match& match = *live.Game;
  bool open = true, changed = false;
  // A channel holds far less than this many reads of a budget each.
  for (int reads = 0; match.Fd >= 0 && reads < 256; ++reads) {
    open = ReadMatch(match, MatchReadBudget, nowMs, changed);
    if (!open || !toEnd) break;
  }
  if (match.HaveResult && Rated != nullptr) Rated->Ended(match.Id, SidesOf(live, Bounds.MinRatedSeconds), match.Result);
  if (changed) {
    ShowMatch(live, nowMs);
    match.Tones.clear();
  }
  if (open && !toEnd) return;
  if (match.Fd >= 0) close(match.Fd);
  match.Fd = -1;
  if (!match.Ended) {
    match.Ended = true;
    EndMatch(live, match.HaveResult ? "" : "Your match stopped unexpectedly: back in the lobby");
  }
}

// Timers: waiting people of ratings further apart paired as they wait
// longer, away players forfeit, silent matches end, idle lobby sessions
// close, waiting pages keep their counts fresh.
void Lobby::Tick(uint64_t nowMs) {
  if (nowMs < NextTickMs) return;
  NextTickMs = nowMs + 250;
  PairWaiting(nowMs);
  for (auto& [id, live] : Matches) {
    Match& match = *live->Game;
    if (match.Ended) continue;
    for (int side = 1; side <= 2; ++side) {
      if (live->AwaySince[side] != 0 && Since(nowMs, live->AwaySince[side]) >= Bounds.AwayForfeitMs) {
        live->AwaySince[side] = 0;
        SendToMatch(match, stream::MessageType::Bye, std::string(1, static_cast<char>(side)));
      }
    }
    if (Since(nowMs, match.HeardMs) >= Bounds.MatchSilentMs) {
      match.Ended = true;
      kill(match.Pid, SIGKILL);
      EndMatch(*live, "Your match stopped answering: back in the lobby");
    }
  }
  Freshen(nowMs);
  std::vector<Person*> idle;
  for (auto& [session, person] : Everyone) {
    if (person->Game == nullptr && Since(nowMs, person->LastKeyMs) >= Bounds.IdleLobbyMs) idle.push_back(person.get());
  }
  for (Person* person : idle) {
    Session* line = person->Line;
    Log(person->Who.Door + " " + person->Who.Address + " closed after 10 minutes idle");
    Forget(*person);
    line->Close("Closed after 10 minutes idle in the lobby");
  }
}

LobbyCounts Lobby::CountsNow() const {
  return {People(), LiveGames(), static_cast<int>(Queue.size())};
}

// Once a second the lobby's pages show the counts as they are, and a
// waiting person's search as it widens.
void Lobby::Freshen(uint64_t nowMs) {
  if (nowMs < NextFreshMs) return;
  NextFreshMs = nowMs + 1000;
  const LobbyCounts now = CountsNow();
  const bool changed = !(now == Shown);
  Shown = now;
  std::vector<Person*> stale;
  for (auto& [session, person] : Everyone) {
    // The leaderboard shows no counts, and is read from the store.
    if (person->Game == nullptr && person->At != Place::Leaderboard && (changed || person->At == Place::Waiting))
      stale.push_back(person.get());
  }
  for (Person* person : stale) Draw(*person, nowMs);
}

uint64_t Lobby::WakeAt() const {
  // Once a second: the away counts, the silent matches, the idle lobby.
  return net::MonotonicMs() + 1000;
}

void Lobby::Reap(uint64_t nowMs) {
  for (;;) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) break;
    for (auto& [id, live] : Matches) {
      if (live->Game->Pid != pid) continue;
      live->Game->Exited = true;
      Hear(id, nowMs, true);
      break;
    }
  }
}

void Lobby::Stop(const std::string& line) {
  Stopped = true;
  for (auto& [id, live] : Matches) {
    if (live->Game->Fd >= 0) SendToMatch(*live->Game, stream::MessageType::Bye, std::string(1, '\0'));
    live->Stopping = true;
  }
  std::vector<Session*> lines;
  for (auto& [session, person] : Everyone) lines.push_back(session);
  Everyone.clear();
  Queue.clear();
  Rooms.clear();
  // Everyone is gone: a match's result that comes in later (a forfeit on
  // its way) must find no one to tell.
  for (auto& [id, live] : Matches) {
    live->Watchers.clear();
    for (Person*& p : live->Players) p = nullptr;
    for (Person*& p : live->LeftBy) p = nullptr;
  }
  for (Session* session : lines) session->Close(line);
}

void Lobby::UseRatings(Ratings* ratings) {
  Rated = ratings;
  if (Rated != nullptr) Known = Names(&Rated->Store(), &Rated->StoreLock());
}

void Lobby::Written(const std::vector<RatingWritten>& written, uint64_t nowMs) {
  for (const RatingWritten& result : written) {
    const auto found = Matches.find(result.Match);
    if (found != Matches.end() && !found->second->Game->Ended) {
      ShowMatch(*found->second, nowMs);
      continue;
    }
    for (auto& [session, person] : Everyone) {
      for (int side = 1; side <= 2; ++side) {
        const std::string& key = result.Keys[side];
        if (person->Game != nullptr || key.empty() || person->Who.Fingerprint != key || result.Changes[side].empty()) continue;
        person->Notice = Completed(person->ResultOf == result.Match ? person->ResultLine : "Your last match", result.Changes[side]);
        person->Dirty = true;
        Draw(*person, nowMs);
      }
    }
    for (int side = 1; side <= 2; ++side) {
      const auto untold = Untold.find(result.Keys[side]);
      if (untold != Untold.end() && untold->second.Match == result.Match) untold->second.Change = result.Changes[side];
    }
  }
}

// Who plays, for those watching: the players' line while it shows (at the
// start, and with the changes once a rated result is written), else the
// names with the ratings as they stand.
// Who plays, left side first: the rated line while it shows (at the start,
// and with the changes once the result is written), else the names with
// the ratings as they stand. Watchers see it all along; a player (you: their
// side, marked "(you)") at the match's start, to know which side is theirs.
std::string Lobby::PlayersLine(const LiveMatch& live, uint64_t nowMs, int you) {
  const RatedSides sides = SidesOf(live, Bounds.MinRatedSeconds);
  std::string names[3] = {live.Names[0], live.Names[1], live.Names[2]};
  if (you != 0) names[you] += " (you)";
  if (Rated != nullptr) {
    const std::string line = Rated->MatchLine(live.Game->Id, sides, names, live.Game->StartedMs, nowMs);
    if (!line.empty()) return line;
  }
  if (you != 0 && Since(nowMs, live.Game->StartedMs) >= SidesShownMs) return "";
  std::string text;
  for (int side = 1; side <= 2; ++side) {
    const std::string rating = Rated != nullptr ? Rated->SideRating(sides, side) : "";
    text += (side == 1 ? " " : "  v  ") + names[side] + (rating.empty() ? "" : " " + rating);
  }
  return text + " ";
}

void Lobby::MarkMatchRatings(const LiveMatch& live, stream::Page& page, uint64_t nowMs, int side) {
  if (Rated != nullptr && live.PairDone) return MarkRatings(page, " Unrated: " + PairLimitText() + " ");
  const std::string line = PlayersLine(live, nowMs, side);
  if (!line.empty()) MarkRatings(page, line);
}

int Lobby::LiveGames() const {
  int games = 0;
  for (const auto& [id, live] : Matches) games += live->Game->Ended ? 0 : 1;
  return games;
}

bool Lobby::MatchesLeft() const {
  for (const auto& [id, live] : Matches) {
    if (!live->Game->Exited) return true;
  }
  return false;
}

void Lobby::KillMatches() {
  for (auto& [id, live] : Matches) {
    if (!live->Game->Exited) kill(live->Game->Pid, SIGKILL);
  }
}

}  // namespace server
