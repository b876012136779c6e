// The store over either database: the same statements for both, each
// result recorded in one transaction that finds an earlier copy of itself
// first, takes both people's rows in a fixed order (so two servers never
// wait on each other in a circle), moves the ratings and adds the row.
#include <algorithm>
#include <string>
#include <utility>

#include "store/sql.h"

namespace store {

std::int64_t IntOf(const Value& value) {
  if (auto* i = std::get_if<std::int64_t>(&value)) return *i;
  if (auto* d = std::get_if<double>(&value)) return static_cast<std::int64_t>(*d);
  if (auto* s = std::get_if<std::string>(&value)) return std::stoll(*s);
  return 0;
}

double RealOf(const Value& value) {
  if (auto* d = std::get_if<double>(&value)) return *d;
  if (auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
  if (auto* s = std::get_if<std::string>(&value)) return std::stod(*s);
  return 0;
}

std::string TextOf(const Value& value) {
  if (auto* s = std::get_if<std::string>(&value)) return *s;
  return "";
}

namespace {

constexpr const char* kPersonColumns = "id, fingerprint, name, rating, deviation, volatility, games, last_played";

Person PersonOf(const Row& row) {
  return {IntOf(row[0]), TextOf(row[1]), TextOf(row[2]), {RealOf(row[3]), RealOf(row[4]), RealOf(row[5])},
          IntOf(row[6]), IntOf(row[7])};
}

const char* WinnerName(Winner winner) {
  return winner == Winner::First ? "first" : winner == Winner::Second ? "second" : "draw";
}

Winner WinnerOf(const std::string& name) {
  return name == "first" ? Winner::First : name == "second" ? Winner::Second : Winner::Draw;
}

template <class T>
Got<T> Failed(const Reply& reply) {
  return Got<T>::No(reply.error, reply.failure == Failure::Unavailable);
}

// The failure of one answer as the failure of another.
template <class T, class U>
Got<T> Passed(const Got<U>& failed) {
  return Got<T>::No(failed.error, failed.unavailable);
}

template <class T>
Got<T> Refused(std::string why) {
  return Got<T>::No(std::move(why));
}

// Printable ASCII without spaces, 1 to limit characters: keys, ids, levels.
bool Token(std::string_view text, std::size_t limit) {
  return !text.empty() && text.size() <= limit &&
         std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 127; });
}

}  // namespace

std::string InvalidResult(const GameResult& game) {
  if (!Token(game.id, 64)) return "a result id must be 1-64 printable characters";
  if (!Token(game.first, 128)) return "result " + game.id + ": the first player's key is missing";
  const bool person = !game.second.empty(), computer = !game.level.empty();
  if (person == computer) return "result " + game.id + ": the second player must be a person or a computer level";
  if (person && !Token(game.second, 128)) return "result " + game.id + ": the second player's key is malformed";
  if (computer && !Token(game.level, 32)) return "result " + game.id + ": the computer level's name is malformed";
  if (game.first == game.second) return "result " + game.id + ": a person cannot play themself";
  return "";
}

namespace {

struct Side {
  std::int64_t id = 0;
  rating::Rating rating;
};

class SqlStore final : public Store {
 public:
  SqlStore(std::unique_ptr<Db> db, const Dialect& dialect) : db_(std::move(db)), dialect_(dialect) {}

  Got<Person> PersonFor(const std::string& fingerprint) override {
    if (!Token(fingerprint, 128)) return Refused<Person>("a key's fingerprint must be 1-128 printable characters");
    const rating::Rating fresh;
    const Value made[] = {fingerprint, fresh.rating, fresh.deviation, fresh.volatility};
    Reply insert = db_->Run(
        "INSERT INTO people (fingerprint, rating, deviation, volatility) VALUES ($1, $2, $3, $4)"
        " ON CONFLICT (fingerprint) DO NOTHING",
        made);
    if (!insert) return Failed<Person>(insert);
    const Value key[] = {fingerprint};
    Reply found = db_->Run(std::string("SELECT ") + kPersonColumns + " FROM people WHERE fingerprint = $1", key);
    if (!found) return Failed<Person>(found);
    if (found.rows.empty()) return Refused<Person>("the person just made is not there");
    return {PersonOf(found.rows[0])};
  }

  Got<Naming> SetName(std::int64_t person, const std::string& name) override {
    if (!ValidName(name)) return Refused<Naming>("a name is 3-16 printable characters, no space at either end");
    const Value params[] = {name, person};
    Reply set = db_->Run("UPDATE people SET name = $1 WHERE id = $2", params);
    if (set.failure == Failure::Unique) return {Naming::Taken};
    if (!set) return Failed<Naming>(set);
    if (set.changed == 0) return Refused<Naming>("no person " + std::to_string(person));
    return {Naming::Set};
  }

  Got<Recorded> Record(const GameResult& game) override {
    if (std::string why = InvalidResult(game); !why.empty()) return Refused<Recorded>(why);
    Reply begun = db_->Run(dialect_.begin_write);
    if (!begun) return Failed<Recorded>(begun);
    Got<Recorded> got = RecordInTransaction(game);
    if (!got || got.value.how == Recorded::How::AlreadyThere) {
      db_->Run("ROLLBACK");
      // Written by someone else meanwhile: then it is there now.
      if (got.error == kDuplicate) return Existing(game.id);
      return got;
    }
    Reply committed = db_->Run("COMMIT");
    if (!committed) return Failed<Recorded>(committed);
    return got;
  }

  Got<Done> SetLevel(const Level& level) override {
    if (!Token(level.name, 32)) return Refused<Done>("a level's name must be 1-32 printable characters");
    const Value params[] = {level.name, level.rating.rating, level.rating.deviation};
    Reply set = db_->Run(
        "INSERT INTO levels (name, rating, deviation) VALUES ($1, $2, $3)"
        " ON CONFLICT (name) DO UPDATE SET rating = excluded.rating, deviation = excluded.deviation",
        params);
    if (!set) return Failed<Done>(set);
    return {};
  }

  Got<std::vector<Level>> Levels() override {
    Reply found = db_->Run("SELECT name, rating, deviation FROM levels ORDER BY rating, name");
    if (!found) return Failed<std::vector<Level>>(found);
    Got<std::vector<Level>> got;
    for (const Row& row : found.rows) got.value.push_back({TextOf(row[0]), {RealOf(row[1]), RealOf(row[2]), 0}});
    return got;
  }

  Got<std::vector<Person>> Top(int count) override {
    const Value limit[] = {std::int64_t{std::max(count, 0)}};
    return People(std::string("SELECT ") + kPersonColumns +
                      " FROM people WHERE games > 0 ORDER BY rating DESC, id LIMIT $1",
                  limit);
  }

  Got<std::int64_t> Place(std::int64_t person) override {
    const Value id[] = {person};
    Reply found = db_->Run(
        "SELECT count(*) FROM people o, people me WHERE me.id = $1 AND me.games > 0 AND o.games > 0"
        " AND (o.rating > me.rating OR (o.rating = me.rating AND o.id <= me.id))",
        id);
    if (!found) return Failed<std::int64_t>(found);
    return {IntOf(found.rows.at(0).at(0))};
  }

  Got<std::vector<Person>> People() override {
    return People(std::string("SELECT ") + kPersonColumns +
                      " FROM people ORDER BY CASE WHEN games > 0 THEN 0 ELSE 1 END, rating DESC, id",
                  {});
  }

  Got<std::vector<StoredResult>> Results() override {
    Reply found = db_->Run(
        "SELECT r.id, a.fingerprint, b.fingerprint, r.level, r.winner, r.rated, r.played,"
        " r.first_rating, r.first_change, r.second_rating, r.second_change"
        " FROM results r JOIN people a ON a.id = r.first_id LEFT JOIN people b ON b.id = r.second_id"
        " ORDER BY r.seq");
    if (!found) return Failed<std::vector<StoredResult>>(found);
    Got<std::vector<StoredResult>> got;
    for (const Row& row : found.rows) {
      StoredResult result;
      result.game = {TextOf(row[0]), TextOf(row[1]), TextOf(row[2]), TextOf(row[3]),
                     WinnerOf(TextOf(row[4])), IntOf(row[5]) != 0, IntOf(row[6])};
      result.change = ChangeOf(row, 7);
      got.value.push_back(std::move(result));
    }
    return got;
  }

 private:
  static constexpr const char* kDuplicate = "duplicate result";

  static Recorded ChangeOf(const Row& row, std::size_t from) {
    Recorded change;
    change.how = Recorded::How::AlreadyThere;
    change.first_rating = RealOf(row[from]);
    change.first_change = RealOf(row[from + 1]);
    change.second_rating = RealOf(row[from + 2]);
    change.second_change = RealOf(row[from + 3]);
    return change;
  }

  Got<std::vector<Person>> People(const std::string& sql, std::span<const Value> params) {
    Reply found = db_->Run(sql, params);
    if (!found) return Failed<std::vector<Person>>(found);
    Got<std::vector<Person>> got;
    for (const Row& row : found.rows) got.value.push_back(PersonOf(row));
    return got;
  }

  // The result's changes if it is already recorded; how = Written if not.
  Got<Recorded> Existing(const std::string& id) {
    const Value key[] = {id};
    Reply found = db_->Run(
        "SELECT first_rating, first_change, second_rating, second_change FROM results WHERE id = $1", key);
    if (!found) return Failed<Recorded>(found);
    if (found.rows.empty()) return {};
    return {ChangeOf(found.rows[0], 0)};
  }

  // The person's row, made if new, locked until the transaction ends.
  Got<Side> Take(const std::string& fingerprint) {
    const rating::Rating fresh;
    const Value params[] = {fingerprint, fresh.rating, fresh.deviation, fresh.volatility};
    Reply taken = db_->Run(
        "INSERT INTO people (fingerprint, rating, deviation, volatility) VALUES ($1, $2, $3, $4)"
        " ON CONFLICT (fingerprint) DO UPDATE SET fingerprint = excluded.fingerprint"
        " RETURNING id, rating, deviation, volatility",
        params);
    if (!taken) return Failed<Side>(taken);
    const Row& row = taken.rows.at(0);
    return {Side{IntOf(row[0]), {RealOf(row[1]), RealOf(row[2]), RealOf(row[3])}}};
  }

  Got<Side> LevelSide(const std::string& name) {
    const Value key[] = {name};
    Reply found = db_->Run("SELECT rating, deviation FROM levels WHERE name = $1", key);
    if (!found) return Failed<Side>(found);
    if (found.rows.empty()) return Refused<Side>("no computer level named " + name);
    // A level's rating is fixed; its volatility plays no part.
    return {Side{0, {RealOf(found.rows[0][0]), RealOf(found.rows[0][1]), 0.06}}};
  }

  Reply Move(const Side& before, const rating::Rating& after, bool rated, std::int64_t time) {
    const Value params[] = {after.rating, after.deviation, after.volatility, std::int64_t{rated ? 1 : 0}, time,
                            before.id};
    return db_->Run(
        "UPDATE people SET rating = $1, deviation = $2, volatility = $3, games = games + $4,"
        " last_played = CASE WHEN last_played IS NULL OR last_played < $5 THEN $5 ELSE last_played END"
        " WHERE id = $6",
        params);
  }

  Got<Recorded> RecordInTransaction(const GameResult& game) {
    Got<Recorded> existing = Existing(game.id);
    if (!existing || existing.value.how == Recorded::How::AlreadyThere) return existing;

    const bool person = !game.second.empty();
    Got<Side> first, second;
    if (person && game.second < game.first) {
      second = Take(game.second);
      if (second) first = Take(game.first);
    } else {
      first = Take(game.first);
      if (first) second = person ? Take(game.second) : LevelSide(game.level);
    }
    if (!first) return Passed<Recorded>(first);
    if (!second) return Passed<Recorded>(second);

    const double score = game.winner == Winner::First ? 1.0 : game.winner == Winner::Second ? 0.0 : 0.5;
    rating::Rating first_after = first.value.rating, second_after = second.value.rating;
    if (game.rated) {
      if (person) {
        const rating::Pair pair = rating::RateGame(first.value.rating, second.value.rating, score);
        first_after = pair.first;
        second_after = pair.second;
      } else {
        const rating::Game played[] = {{second.value.rating, score}};
        first_after = rating::Update(first.value.rating, played);
      }
    }
    Reply moved = Move(first.value, first_after, game.rated, game.time);
    if (moved && person) moved = Move(second.value, second_after, game.rated, game.time);
    if (!moved) return Failed<Recorded>(moved);

    Recorded change;
    change.first_rating = first_after.rating;
    change.first_change = first_after.rating - first.value.rating.rating;
    change.second_rating = second_after.rating;
    change.second_change = second_after.rating - second.value.rating.rating;
    const Value row[] = {game.id,
                         first.value.id,
                         person ? Value{second.value.id} : Value{},
                         person ? Value{} : Value{game.level},
                         std::string(WinnerName(game.winner)),
                         std::int64_t{game.rated ? 1 : 0},
                         change.first_rating,
                         change.first_change,
                         change.second_rating,
                         change.second_change,
                         game.time};
    Reply added = db_->Run(
        "INSERT INTO results (id, first_id, second_id, level, winner, rated, first_rating, first_change,"
        " second_rating, second_change, played) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)",
        row);
    if (added.failure == Failure::Unique) return Refused<Recorded>(kDuplicate);
    if (!added) return Failed<Recorded>(added);
    return {change};
  }

  std::unique_ptr<Db> db_;
  const Dialect& dialect_;
};

}  // namespace

std::unique_ptr<Store> MakeSqlStore(std::unique_ptr<Db> db, const Dialect& dialect) {
  return std::make_unique<SqlStore>(std::move(db), dialect);
}

bool ValidName(std::string_view name) {
  return name.size() >= 3 && name.size() <= 16 && name.front() != ' ' && name.back() != ' ' &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= ' ' && c < 127; });
}

}  // namespace store
