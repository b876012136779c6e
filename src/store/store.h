// What the server keeps: people (known by their key's fingerprint), one
// result a finished game, and the computer levels' fixed ratings. One
// interface, two databases behind it (SQLite in the server's data folder,
// or PostgreSQL shared by several servers), the same schema and queries.
//
// Recording a result is one transaction: both ratings move and the result
// row appears, or nothing does. The result's id is made by the server, so a
// retry (after a crash, or from the journal) finds it there and changes
// nothing. With PostgreSQL, results that cannot be written while the
// database is away wait in a journal in the data folder, in order, and are
// written when it is back.
//
// Which games are rated is the server's to say (GameResult::rated); the
// rule it follows: a quick match between two people known by their keys is
// rated, and so is a person's game against a computer level (the level's
// measured rating is fixed and never moves); games in private rooms are
// kept unrated (arranged between friends, they would let two people trade
// wins), and a guest has no key, so no game of theirs is recorded. A player
// who leaves and forfeits has lost.
//
// A store is used by one thread at a time; a server that reads (the lobby)
// while it writes opens two.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rating/rating.h"

namespace store {

// An answer, or why there is none. unavailable: the database could not be
// reached (worth trying again later), as against a refusal.
template <class T>
struct Got {
  Got() = default;
  Got(T answer) : value(std::move(answer)) {}
  static Got No(std::string why, bool unavailable = false) {
    Got got;
    got.error = std::move(why);
    got.unavailable = unavailable;
    return got;
  }
  T value{};
  std::string error;
  bool unavailable = false;
  explicit operator bool() const { return error.empty(); }
};
struct Done {};

struct Person {
  std::int64_t id = 0;
  std::string fingerprint;  // the key's SHA-256 fingerprint as the ssh door shows it
  std::string name;         // empty until chosen
  rating::Rating rating;
  std::int64_t games = 0;        // rated games
  std::int64_t last_played = 0;  // Unix seconds of the latest result; 0 before any
};

enum class Winner { First, Second, Draw };

// A finished game as the server reports it: two people known by their
// fingerprints, or one person and a computer level.
struct GameResult {
  std::string id;      // unique, made by the server; a retry repeats it
  std::string first;   // fingerprint
  std::string second;  // fingerprint; empty against the computer
  std::string level;   // the computer level's name; empty between people
  Winner winner = Winner::First;
  bool rated = true;
  std::int64_t time = 0;  // Unix seconds
};

// What recording did, and each side's rating after it with the change it
// brought (a computer level's rating never changes).
struct Recorded {
  enum class How { Written, AlreadyThere, Journalled } how = How::Written;
  double first_rating = 0, first_change = 0;
  double second_rating = 0, second_change = 0;
};

// A result as kept, in the order results were written.
struct StoredResult {
  GameResult game;
  Recorded change;
};

struct Level {
  std::string name;
  rating::Rating rating;
};

enum class Naming { Set, Taken };

// One of a person's keys (keys.cpp): a person may hold several, one a
// device, linked into one name, rating and history.
struct Key {
  std::string fingerprint;
  std::string kind;            // as its door named it ("ssh ssh-ed25519", "web ecdsa-p256"); "" before it said
  std::int64_t last_seen = 0;  // Unix seconds of its last arrival; 0: not since it was kept
};

// What linking a key to a person did. The person that stays is the one
// with rated games (both with rated games cannot be made one: a rating is
// the history of one person's games), else the one the link was offered by.
struct Linked {
  enum class How { Linked, Already, BothRated } how = How::Linked;
  std::int64_t person = 0;  // the one person both keys now belong to
};

// A game the server kept (games.cpp): its row is made when it begins and
// completed when it ends; its recording is a file in the data folder.
struct KeptGame {
  std::string id;        // made by the server: letters, digits and '-', at most 64
  std::string kind;      // "quick", "room" or "computer"
  bool open = true;      // false: seen by its two players only (a room)
  std::string keys[2];   // the players' fingerprints; "" for a guest or the computer
  std::string names[2];  // as shown when it began
  double before[2] = {};  // ratings when it began (a level's own; 0 for a guest)
  // Read back only: a rated game's ratings after it, from its result (0: none).
  double after[2] = {};
  bool rated = false;     // read back only: its result is written
  int winner = 0;         // 1 or 2; 0: none (going, or stopped)
  std::string how;        // "" while going, then "topped out", "forfeit" or "stopped"
  int rounds = 0;
  std::int64_t started = 0;  // Unix seconds
  std::int64_t seconds = 0;  // its length
  std::int64_t bytes = 0;    // the recording's size
  std::string file;          // the recording, from the data folder ("games/ID.rec"); "": none kept
};

class Store {
 public:
  virtual ~Store() = default;

  // The person with this key, made (1500 / 350 / 0.06, no name) on first sight.
  virtual Got<Person> PersonFor(const std::string& fingerprint) = 0;
  // A display name, unique on the server without regard to case.
  virtual Got<Naming> SetName(std::int64_t person, const std::string& name) = 0;

  // Records results in one transaction, in their order, each once by its
  // id: one result, or every result that finished while the last write was
  // on its way (a commit waits on the disk; many results can share it).
  virtual Got<std::vector<Recorded>> RecordAll(std::span<const GameResult> results) = 0;
  Got<Recorded> Record(const GameResult& result) {
    Got<std::vector<Recorded>> all = RecordAll({&result, 1});
    if (!all) return Got<Recorded>::No(all.error, all.unavailable);
    return all.value.at(0);
  }

  // A computer level's rating, as measured by the ladder benchmark.
  virtual Got<Done> SetLevel(const Level& level) = 0;
  virtual Got<std::vector<Level>> Levels() = 0;

  // The leaderboard: people with at least one rated game, highest rating
  // first (the earlier comer first on a tie). Place is 1-based; 0 for a
  // person not on the board.
  virtual Got<std::vector<Person>> Top(int count) = 0;
  virtual Got<std::int64_t> Place(std::int64_t person) = 0;

  // Everyone, in leaderboard order, those without rated games last.
  virtual Got<std::vector<Person>> People() = 0;
  // Every result in the order written (for audits, exports and tests).
  virtual Got<std::vector<StoredResult>> Results() = 0;
  // The ids of the rated results between these two people, either of them
  // first, played at or after since (Unix seconds): how often a pair was
  // rated lately (by id, so results on their way are not counted twice).
  virtual Got<std::vector<std::string>> RatedBetween(std::int64_t one, std::int64_t two, std::int64_t since) = 0;

  // Writes what waits in the journal; how many results still wait.
  virtual Got<std::int64_t> Flush() { return {}; }

  // ---- Kept games (games.cpp) ----------------------------------------------------------
  // The game's row, made or replaced as a whole by its id.
  virtual Got<Done> KeepGame(const KeptGame& game) = 0;
  // One game by id; an empty id in the answer when there is none.
  virtual Got<KeptGame> GameById(const std::string& id) = 0;
  // A person's games (by key), latest first; skip of them left out first.
  virtual Got<std::vector<KeptGame>> GamesOf(const std::string& key, int count, int skip) = 0;
  // Open finished games begun since then, highest mean rating first.
  virtual Got<std::vector<KeptGame>> BestGames(std::int64_t since, int count, int skip) = 0;
  // Every game with a recording, oldest first (for the keeper).
  virtual Got<std::vector<KeptGame>> RecordedGames() = 0;
  // The game's recording is gone: its row says so.
  virtual Got<Done> DropRecording(const std::string& id) = 0;

  // ---- Keys (keys.cpp) -----------------------------------------------------------------
  // The key arrived (its person made if new): its kind and when.
  virtual Got<Done> SawKey(const std::string& fingerprint, const std::string& kind, std::int64_t time) = 0;
  // A person's keys, the latest seen first.
  virtual Got<std::vector<Key>> KeysOf(std::int64_t person) = 0;
  // The key's person and this one become one person, in one transaction:
  // every key, name and result of the one that goes is the other's.
  virtual Got<Linked> Link(std::int64_t person, const std::string& fingerprint) = 0;
  // The key is the person's no more (it comes back as a new person); a
  // refusal for a key not theirs or their last.
  virtual Got<Done> Unlink(std::int64_t person, const std::string& fingerprint) = 0;
};

struct Options {
  std::string data_dir;  // the server's data folder: the SQLite file, or the journal
  std::string ratings;   // empty: SQLite; else a postgresql:// connection string
  // One line a notable event (a journalled result, an outage, a return).
  std::function<void(std::string_view)> log;
};

struct Opened {
  std::unique_ptr<Store> store;
  std::string error;  // one line, no secrets in it
};

// Opens (and creates or migrates) the store. Refuses, changing nothing, a
// data folder that is missing or read-only and a database of a newer schema.
Opened Open(const Options& options);

// A display name a person may take: printable ASCII, 3 to 16 characters,
// no space at either end.
bool ValidName(std::string_view name);

// The people as CSV, one line each under the header
// name,rating,deviation,volatility,games,last played. A name that a
// spreadsheet would take for a formula (starting = + - @, tab or CR) is
// written with a leading apostrophe; every name is quoted.
std::string PeopleCsv(const std::vector<Person>& people);
// Writes PeopleCsv of everyone to path, whole or not at all; an error line or "".
std::string ExportCsv(Store& store, const std::string& path);

// A connection string with its password replaced by ***, fit for a log.
std::string Redacted(std::string_view connection);

}  // namespace store
