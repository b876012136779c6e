// The ratings on the loop's side: the store opened at start, the standings
// the lobby shows (kept once read, fresh after each rated game), and each
// match's result from the lobby's word to the writer's answer.
#include "server/ratings.h"

#include <sys/random.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <set>

namespace server {

namespace {

constexpr uint64_t StartLineMs = 8000;  // how long a match's first pages show the ratings

// Halves round away from zero, so 1512.5 shows as 1513.
std::string Whole(double value) { return std::to_string(static_cast<long long>(std::lround(value))); }

// The sign is chosen after rounding: a change of -0.4 shows as "+0", one of -7.6 as "-8", where
// the minus comes from to_string.
std::string Signed(double change) {
  const long long points = std::lround(change);
  return (points >= 0 ? "+" : "") + std::to_string(points);
}

// Two digits a byte, the high half first: 0x0f gives "0f", and eight bytes give sixteen
// characters.
std::string Hex(const uint8_t* bytes, size_t count) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out.push_back(Digits[bytes[i] >> 4]);
    out.push_back(Digits[bytes[i] & 15]);
  }
  return out;
}

// A tag no other run of any server shares: the ids it makes are its own.
std::string MakeRunTag() {
  uint8_t bytes[8] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    const uint64_t now = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    // Without random bytes the tag mixes the clock with the process id, so two servers started
    // together still tend to differ. The shifts bind tighter than the ^.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(now >> (8 * i) ^ static_cast<uint64_t>(getpid()) >> (i % 4));
  }
  return Hex(bytes, sizeof bytes);
}

// Each computer level stands on the players' scale; a level the store does
// not know yet gets its measured rating. "" or why not.
std::string KnownLevels(store::Store& store, std::map<std::string, rating::Rating>& known) {
  store::Got<std::vector<store::Level>> levels = store.Levels();
  if (!levels) return "ratings: " + levels.error;
  // The store's own ratings go in first and the loop below adds only missing names, so a rating
  // set in the store outlives a restart.
  for (const store::Level& level : levels.value) known[level.name] = level.rating;
  for (int l = 0; l < bot::LevelCount; ++l) {
    const store::Level level{bot::LevelName(static_cast<bot::Level>(l)), LevelStanding(static_cast<bot::Level>(l))};
    if (known.count(level.name) != 0) continue;
    if (store::Got<store::Done> set = store.SetLevel(level); !set) return "ratings: " + set.error;
    known[level.name] = level.rating;
  }
  return "";
}

}  // namespace

std::unique_ptr<Ratings> Ratings::Open(const std::string& dataDir, const std::string& connection, std::string& error) {
  store::Options options;
  options.data_dir = dataDir;
  options.ratings = connection;
  options.log = [](std::string_view line) { Log(std::string(line)); };
  store::Opened opened = store::Open(options);
  if (!opened.store) {
    error = opened.error;
    return nullptr;
  }
  std::map<std::string, rating::Rating> known;
  // The levels are settled before the Ratings is made: its constructor starts the writer thread,
  // and from then on the store is shared and needs Lock. Success leaves error empty.
  if (error = KnownLevels(*opened.store, known); !error.empty()) return nullptr;
  auto ratings = std::make_unique<Ratings>(std::move(opened.store));
  ratings->LevelRatings = known;
  // Set before anyone can queue a result, because the writer thread reads the path without a lock.
  // "data" and "data/" both give "data/refused-results".
  ratings->Writer.SetRefusedPath(dataDir + (dataDir.ends_with('/') ? "" : "/") + "refused-results");
  if (!ratings->Writer.Started()) {
    error = "ratings: no event descriptor for the writer";
    return nullptr;
  }
  return ratings;
}

// Members are built in the order the class declares them, so Kept and Lock exist before Writer
// takes references to them and starts its thread. Destruction runs in reverse: the thread is
// joined while the store is still there.
Ratings::Ratings(std::unique_ptr<store::Store> store)
    : Kept(std::move(store)), RunTag(MakeRunTag()), Writer(*Kept, Lock) {}

// The same match gives the same id throughout a run, which lets a retried write be recognised and
// lets RatedBetween match a game on its way with its stored row.
std::string Ratings::IdOf(int match) const { return "s" + RunTag + "-" + std::to_string(match); }

// Looks at least once, even with ms 0, and counts its sleeps rather than the clock: with ms 25 it
// looks at 0, 10, 20 and 30 before giving up. True means the writer is done; its answers may still
// wait for Answers.
bool Ratings::Settle(uint64_t ms) {
  for (uint64_t waited = 0;; waited += 10) {
    if (Drained()) return true;
    if (waited >= ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// ---- Standings ---------------------------------------------------------------------------

Standing Ratings::Of(const std::string& key) {
  if (key.empty()) return {};
  const auto kept = Standings.find(key);
  if (kept != Standings.end()) return kept->second;
  // Only a standing not yet kept needs the store, and so the lock. Lock guards the store, not the
  // Standings map.
  std::lock_guard<std::mutex> hold(Lock);
  store::Got<store::Person> person = Kept->PersonFor(key);
  if (!person) return {};  // unreachable now: asked again next time
  Standing standing{true, person.value.id, person.value.rating.rating, person.value.rating.deviation, person.value.games};
  Standings[key] = standing;
  return standing;
}

Board Ratings::Leaderboard(const std::string& key) {
  store::Got<std::vector<store::Person>> top;
  // A guest has no standing: neither read nor shown.
  store::Got<store::Person> me = store::Got<store::Person>::No("a guest");
  store::Got<std::int64_t> place = store::Got<std::int64_t>::No("a guest");
  {
    // One hold covers all three reads, so no result written in between can make the list and the
    // place disagree.
    std::lock_guard<std::mutex> hold(Lock);
    top = Kept->Top(BoardSize);
    if (!key.empty()) {
      me = Kept->PersonFor(key);
      if (me) place = Kept->Place(me.value.id);
    }
  }
  Board board;
  board.Readable = static_cast<bool>(top);
  for (size_t i = 0; top && i < top.value.size(); ++i) {
    const store::Person& p = top.value[i];
    // The reader's own row is found by person id, not by key, so a linked key marks it too.
    board.Top.push_back({p.name, p.rating.rating, p.rating.deviation, p.games, me && p.id == me.value.id});
  }
  if (me && place) {
    board.Rated = true;
    board.Place = place.value;
    board.Mine = {true, me.value.id, me.value.rating.rating, me.value.rating.deviation, me.value.games};
  }
  return board;
}

// ---- Results -------------------------------------------------------------------------------

void Ratings::Ended(int match, const RatedSides& sides, const MatchResult& result) {
  Game& game = Games[match];
  if (game.Queued) return;
  // Set before the rule is asked, so an unrated match is also decided only once.
  game.Queued = true;
  store::GameResult rated;
  if (!RatedGame(sides, result, rated)) return;
  rated.id = IdOf(match);
  game.Rated = true;
  // Must agree with the choice in RatedGame: the store's first_ and second_ figures are matched to
  // sides through it. With the computer on side 1, the person on side 2 is first.
  game.FirstSide = sides.Computer[1] ? 2 : 1;
  for (int side = 1; side <= 2; ++side) game.Keys[side] = sides.Keys[side];
  Writer.Write({match, rated});
}

std::vector<RatingWritten> Ratings::Answers() {
  std::vector<RatingWritten> written;
  for (const ResultWriter::Answer& answer : Writer.Take()) {
    const ResultWriter::Job& job = answer.Written;
    Standings.erase(job.Result.first);  // read afresh when next shown
    Standings.erase(job.Result.second);
    const auto found = Games.find(job.Match);
    if (found == Games.end()) continue;
    Game& game = found->second;
    // These fields are set before Change is called below, since it reads them. A result first
    // answered as Kept comes through here again, and the later answer replaces the earlier.
    game.Answered = true;
    game.Became = answer.Became;
    game.Written = answer.Became == ResultFate::Written;
    game.Change = answer.Change;
    RatingWritten one;
    one.Match = job.Match;
    for (int side = 1; side <= 2; ++side) {
      one.Keys[side] = game.Keys[side];
      one.Changes[side] = Change(job.Match, side);
    }
    written.push_back(one);
    // A result kept to write later is told again once written.
    if (game.Over && answer.Became != ResultFate::Kept) Games.erase(job.Match);
  }
  return written;
}

Ratings::Game& Ratings::Entry(int match, const RatedSides& sides) {
  Game& game = Games[match];
  for (int side = 1; side <= 2; ++side) {
    // A standing once known is not read again, so it stays the rating from before the result; a
    // failed read is retried at the next call.
    if (!game.Before[side].Known && !sides.Keys[side].empty()) game.Before[side] = Of(sides.Keys[side]);
  }
  return game;
}

std::string Ratings::MatchLine(int match, const RatedSides& sides, const std::string (&names)[3], uint64_t startedMs,
                               uint64_t nowMs) {
  store::GameResult unused;
  // The rule needs a result, so a win for side 1 is made up: the line then shows only for sides
  // whose game could count.
  MatchResult won;
  won.Winner = 1;
  if (!RatedGame(sides, won, unused)) return "";
  Game& game = Entry(match, sides);
  // A match started at 10000 shows its opening ratings until 17999, then nothing until its result
  // is written.
  const bool starting = nowMs < startedMs + StartLineMs;
  if (!starting && !game.Written) return "";
  std::string text;
  for (int side = 1; side <= 2; ++side) {
    // Whole names: a person's is at most 16, the longest level's 22, and
    // the line has room for both with their ratings.
    std::string part = names[side] + " ";
    if (sides.Computer[side]) {
      part += SideRating(sides, side);
    } else if (game.Written) {
      const bool first = side == game.FirstSide;
      part += Whole(first ? game.Change.first_rating : game.Change.second_rating) + " (" +
              Signed(first ? game.Change.first_change : game.Change.second_change) + ")";
    } else {
      part += RatingText(game.Before[side].Rating, game.Before[side].Deviation);
    }
    text += (side == 1 ? " " : "  v  ") + part;
  }
  return text + " ";
}

std::string Ratings::SideRating(const RatedSides& sides, int side) {
  if (sides.Computer[side]) {
    const auto& level = LevelRatings[bot::LevelName(sides.Levels[side])];
    return RatingText(level.rating, level.deviation);
  }
  const Standing standing = Of(sides.Keys[side]);
  return standing.Known ? RatingText(standing.Rating, standing.Deviation) : "";
}

std::string Ratings::Change(int match, int side) const {
  const auto found = Games.find(match);
  if (found == Games.end() || !found->second.Rated) return "";
  const Game& game = found->second;
  if (!game.Answered || game.Keys[side].empty()) return "";
  if (game.Became == ResultFate::Journalled) return ": your rating is kept once the ratings database is back";
  if (game.Became == ResultFate::Kept) return ": the result could not be recorded yet; the server keeps it to write later";
  if (game.Became == ResultFate::Refused) return ": the result could not be recorded";
  const bool first = side == game.FirstSide;
  const double rating = first ? game.Change.first_rating : game.Change.second_rating;
  const double change = first ? game.Change.first_change : game.Change.second_change;
  // Rating and change are rounded apart, so they can seem a point off: 1511.4 shown as 1511, plus
  // 8.2, becomes "rating 1520 (+8)".
  return ": rating " + Whole(rating) + " (" + Signed(change) + ")";
}

int64_t Ratings::RatedBetween(const std::string& one, const std::string& two, int64_t since) {
  // Of may take Lock, which is not recursive, so it is called before the hold below and again only
  // after that hold has ended.
  const Standing a = Of(one), b = Of(two);
  if (!a.Known || !b.Known) return 0;
  // By id: a result the writer has committed but not yet answered for is
  // both in the store and on its way, and counts once.
  std::set<std::string> ids;
  {
    std::lock_guard<std::mutex> hold(Lock);
    store::Got<std::vector<std::string>> stored = Kept->RatedBetween(a.Person, b.Person, since);
    // If the store fails to answer, the set stays empty and only games on their way are counted.
    if (stored) ids.insert(stored.value.begin(), stored.value.end());
  }
  for (const auto& [match, game] : Games) {
    if (!game.Rated || game.Written) continue;
    const int64_t x = Of(game.Keys[1]).Person, y = Of(game.Keys[2]).Person;
    // The two may have swapped sides between games, so both orders match.
    if ((x == a.Person && y == b.Person) || (x == b.Person && y == a.Person)) ids.insert(IdOf(match));
  }
  return static_cast<int64_t>(ids.size());
}

void Ratings::Forget(int match) {
  const auto found = Games.find(match);
  if (found == Games.end()) return;
  const Game& game = found->second;
  // An answer is still to come, so the entry stays, marked Over, and Answers erases it after the
  // final one. Erased now, its players could not be told.
  if (game.Rated && (!game.Answered || game.Became == ResultFate::Kept)) found->second.Over = true;
  else Games.erase(found);
}

}  // namespace server
