// Kept games: one row a game the server recorded, made when it begins and
// replaced when it ends. Ratings after a rated game are not copied here:
// they are its result's, found by the same id.
#include <algorithm>
#include <string>

#include "store/sql.h"

namespace store {

namespace {

// GameOf reads these nineteen columns by position, so a column added, dropped or moved here must
// be matched there. The left joins keep a game that has no result; its last three columns are then
// null. The trailing space matters, as GamesIn appends its clause directly.
constexpr const char* kColumns =
    "SELECT g.id, g.kind, g.open, g.first_key, g.second_key, g.first_name, g.second_name,"
    " g.first_before, g.second_before, g.winner, g.how, g.rounds, g.started, g.seconds, g.bytes, g.file,"
    " r.first_rating, r.second_rating, p.fingerprint"
    " FROM games g LEFT JOIN results r ON r.id = g.id LEFT JOIN people p ON p.id = r.first_id ";

// An absent key goes in as NULL, not as an empty string.
Value Nullable(const std::string& text) { return text.empty() ? Value{} : Value{text}; }

KeptGame GameOf(const Row& row) {
  KeptGame game;
  game.id = TextOf(row[0]);
  game.kind = TextOf(row[1]);
  game.open = IntOf(row[2]) != 0;
  game.keys[0] = TextOf(row[3]);
  game.keys[1] = TextOf(row[4]);
  game.names[0] = TextOf(row[5]);
  game.names[1] = TextOf(row[6]);
  game.before[0] = RealOf(row[7]);
  game.before[1] = RealOf(row[8]);
  game.winner = static_cast<int>(IntOf(row[9]));
  game.how = TextOf(row[10]);
  game.rounds = static_cast<int>(IntOf(row[11]));
  game.started = IntOf(row[12]);
  game.seconds = IntOf(row[13]);
  game.bytes = IntOf(row[14]);
  game.file = TextOf(row[15]);
  // first_rating is null when no result row joined, and then rated and after keep their defaults.
  if (!std::holds_alternative<std::monostate>(row[16])) {
    // The result calls the person first; against the computer that may be side 2.
    const bool swapped = TextOf(row[18]) != game.keys[0];
    game.rated = true;
    game.after[swapped ? 1 : 0] = RealOf(row[16]);
    game.after[swapped ? 0 : 1] = RealOf(row[17]);
  }
  return game;
}

}  // namespace

// Letters are compared by range, so the locale has no say and capitals fail: "ab-12" passes,
// "Ab-12" does not, nor does an empty id or one of 65 characters.
bool ValidGameId(std::string_view id) {
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// The upsert replaces every column but the id, so a second call must pass the whole game again,
// not just what changed.
Got<Done> KeepGameIn(Db& db, const KeptGame& game) {
  if (!ValidGameId(game.id)) return Got<Done>::No("a game's id must be 1-64 small letters, digits or '-'");
  if (game.winner < 0 || game.winner > 2) return Got<Done>::No("game " + game.id + ": no such winner");
  // The order here is the order of $1 to $16. The flag and the ints are widened to 64 bits to
  // match Value's integer type.
  const Value params[] = {game.id,         game.kind,          std::int64_t{game.open ? 1 : 0},
                          Nullable(game.keys[0]), Nullable(game.keys[1]), game.names[0],
                          game.names[1],   game.before[0],     game.before[1],
                          std::int64_t{game.winner}, game.how, std::int64_t{game.rounds},
                          game.started,    game.seconds,       game.bytes,
                          game.file};
  Reply kept = db.Run(
      "INSERT INTO games (id, kind, open, first_key, second_key, first_name, second_name, first_before,"
      " second_before, winner, how, rounds, started, seconds, bytes, file)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16)"
      " ON CONFLICT (id) DO UPDATE SET kind = excluded.kind, open = excluded.open,"
      " first_key = excluded.first_key, second_key = excluded.second_key, first_name = excluded.first_name,"
      " second_name = excluded.second_name, first_before = excluded.first_before,"
      " second_before = excluded.second_before, winner = excluded.winner, how = excluded.how,"
      " rounds = excluded.rounds, started = excluded.started, seconds = excluded.seconds,"
      " bytes = excluded.bytes, file = excluded.file",
      params);
  // The unavailable flag lets a caller tell a database that is away from one that refused the
  // statement.
  if (!kept) return Got<Done>::No(kept.error, kept.failure == Failure::Unavailable);
  return {};
}

// where is pasted into the SQL as it stands, so it may use the aliases g, r and p, but values
// belong in params.
Got<std::vector<KeptGame>> GamesIn(Db& db, std::string_view where, std::span<const Value> params) {
  Reply found = db.Run(std::string(kColumns) + std::string(where), params);
  if (!found) return Got<std::vector<KeptGame>>::No(found.error, found.failure == Failure::Unavailable);
  Got<std::vector<KeptGame>> got;
  for (const Row& row : found.rows) got.value.push_back(GameOf(row));
  return got;
}

// The row stays, with its players and outcome; only the file name and size are cleared.
Got<Done> DropRecordingIn(Db& db, const std::string& id) {
  const Value params[] = {id};
  Reply dropped = db.Run("UPDATE games SET file = '', bytes = 0 WHERE id = $1", params);
  if (!dropped) return Got<Done>::No(dropped.error, dropped.failure == Failure::Unavailable);
  return {};
}

}  // namespace store
