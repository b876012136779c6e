// The store over either database: the same statements for both, each
// result recorded in one transaction that finds an earlier copy of itself
// first, takes both people's rows in a fixed order (so two servers never
// wait on each other in a circle), moves the ratings and adds the row.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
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

std::vector<Reply> Db::RunAll(std::span<const Statement> statements) {
  std::vector<Reply> replies;
  for (const Statement& statement : statements) {
    if (!replies.empty() && !replies.back()) {
      Reply skipped;
      skipped.failure = Failure::Other;
      skipped.error = "not run: an earlier statement failed";
      replies.push_back(skipped);
    } else {
      replies.push_back(Run(statement.sql, statement.params));
    }
  }
  return replies;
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
    std::vector<Statement> asked = MakePersonIfNew(fingerprint);
    asked.push_back({std::string("SELECT ") + kPersonColumns + " FROM people WHERE id = " + kPersonOfKey, {fingerprint}});
    const std::vector<Reply> replies = db_->RunAll(asked);
    for (const Reply& reply : replies)
      if (!reply) return Failed<Person>(reply);
    if (replies.back().rows.empty()) return Refused<Person>("the person just made is not there");
    return {PersonOf(replies.back().rows[0])};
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

  Got<std::vector<Recorded>> RecordAll(std::span<const GameResult> games) override {
    for (const GameResult& game : games)
      if (std::string why = InvalidResult(game); !why.empty()) return Refused<std::vector<Recorded>>(why);
    if (games.empty()) return {};
    Got<std::vector<Recorded>> got = RecordInTransaction(games);
    // One was written by another server meanwhile: now it is found there.
    if (got.error == kDuplicate) got = RecordInTransaction(games);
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

  Got<std::vector<std::string>> RatedBetween(std::int64_t one, std::int64_t two, std::int64_t since) override {
    const Value pair[] = {one, two, since};
    Reply found = db_->Run(
        "SELECT id FROM results WHERE rated = 1 AND played >= $3"
        " AND ((first_id = $1 AND second_id = $2) OR (first_id = $2 AND second_id = $1)) ORDER BY seq",
        pair);
    if (!found) return Failed<std::vector<std::string>>(found);
    std::vector<std::string> ids;
    for (const Row& row : found.rows) ids.push_back(TextOf(row.at(0)));
    return ids;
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

  Got<Done> KeepGame(const KeptGame& game) override { return KeepGameIn(*db_, game); }

  Got<KeptGame> GameById(const std::string& id) override {
    if (!ValidGameId(id)) return Got<KeptGame>{};
    const Value params[] = {id};
    Got<std::vector<KeptGame>> found = GamesIn(*db_, "WHERE g.id = $1", params);
    if (!found) return Passed<KeptGame>(found);
    return found.value.empty() ? Got<KeptGame>{} : Got<KeptGame>{found.value[0]};
  }

  // Every game of the key's person, whichever of their keys played it.
  Got<std::vector<KeptGame>> GamesOf(const std::string& key, int count, int skip) override {
    const Value params[] = {key, std::int64_t{std::max(count, 0)}, std::int64_t{std::max(skip, 0)}};
    return GamesIn(*db_, "WHERE g.first_key IN " + std::string(kKeysOfPerson) + " OR g.second_key IN " + kKeysOfPerson +
                   " ORDER BY g.started DESC, g.id DESC LIMIT $2 OFFSET $3", params);
  }

  Got<std::vector<KeptGame>> BestGames(std::int64_t since, int count, int skip) override {
    const Value params[] = {since, std::int64_t{std::max(count, 0)}, std::int64_t{std::max(skip, 0)}};
    return GamesIn(*db_, "WHERE g.open = 1 AND g.how <> '' AND g.file <> '' AND g.started >= $1"
                   " ORDER BY g.first_before + g.second_before DESC, g.started DESC, g.id LIMIT $2 OFFSET $3", params);
  }

  Got<std::vector<KeptGame>> RecordedGames() override {
    return GamesIn(*db_, "WHERE g.file <> '' ORDER BY g.started, g.id", {});
  }

  Got<Done> DropRecording(const std::string& id) override { return DropRecordingIn(*db_, id); }

  Got<Done> SawKey(const std::string& fingerprint, const std::string& kind, std::int64_t time) override {
    if (!Token(fingerprint, 128)) return Refused<Done>("a key's fingerprint must be 1-128 printable characters");
    return SawKeyIn(*db_, fingerprint, kind, time);
  }
  Got<std::vector<Key>> KeysOf(std::int64_t person) override { return KeysIn(*db_, person); }
  Got<Linked> Link(std::int64_t person, const std::string& fingerprint) override {
    if (!Token(fingerprint, 128)) return Refused<Linked>("a key's fingerprint must be 1-128 printable characters");
    return LinkIn(*db_, dialect_, person, fingerprint);
  }
  Got<Done> Unlink(std::int64_t person, const std::string& fingerprint) override {
    return UnlinkIn(*db_, dialect_, person, fingerprint);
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

  static Statement LookFor(const std::string& id) {
    return {"SELECT first_rating, first_change, second_rating, second_change FROM results WHERE id = $1", {id}};
  }

  // "$from, $from+1, ..." for count parameters.
  static std::string Places(std::size_t from, std::size_t count) {
    std::string list;
    for (std::size_t i = 0; i < count; ++i) list += (i ? ", $" : "$") + std::to_string(from + i);
    return list;
  }

  // The keys' people's rows, locked until the transaction ends, in the
  // order of their ids (so two servers never wait on each other in a
  // circle); then which key is whose.
  std::vector<Statement> Take(const std::set<std::string>& keys) const {
    std::vector<Value> params(keys.begin(), keys.end());
    const std::string list = Places(1, keys.size());
    return {{"SELECT id, rating, deviation, volatility FROM people"
             " WHERE id IN (SELECT person FROM keys WHERE fingerprint IN (" + list + ")) ORDER BY id" +
                 dialect_.row_lock,
             params},
            {"SELECT fingerprint, person FROM keys WHERE fingerprint IN (" + list + ")", params}};
  }

  static Statement LevelOf(const std::string& name) {
    return {"SELECT rating, deviation FROM levels WHERE name = $1", {name}};
  }

  static Statement Move(std::int64_t id, const rating::Rating& after, std::int64_t rated_games, std::int64_t time) {
    return {"UPDATE people SET rating = $1, deviation = $2, volatility = $3, games = games + $4,"
            " last_played = CASE WHEN last_played IS NULL OR last_played < $5 THEN $5 ELSE last_played END"
            " WHERE id = $6",
            {after.rating, after.deviation, after.volatility, rated_games, time, id}};
  }

  template <class T>
  Got<T> Abandon(Got<T> why) {
    db_->Run("ROLLBACK");
    return why;
  }

  // What the first exchange of a batch finds: each result's earlier copy
  // (if any), every person's row (now locked) by id with each key's
  // person (two keys may be one person's), and every level's rating.
  struct Taken {
    std::vector<std::optional<Recorded>> earlier;
    std::map<std::int64_t, Side> people;
    std::map<std::string, std::int64_t> personOf;
    std::map<std::string, rating::Rating> levels;
  };

  // What the batch changes, and the statements that keep it.
  struct Worked {
    std::vector<Recorded> changes;
    std::vector<Statement> statements;
  };

  // The transaction begun, earlier copies looked for and every person's row
  // taken (made first for a new key).
  Got<Taken> Begin(std::span<const GameResult> games) {
    std::set<std::string> keys, levels;
    for (const GameResult& game : games) {
      keys.insert(game.first);
      if (!game.second.empty()) keys.insert(game.second);
      if (!game.level.empty()) levels.insert(game.level);
    }
    std::vector<Statement> opening = {{dialect_.begin_write, {}}};
    for (const GameResult& game : games) opening.push_back(LookFor(game.id));
    for (const std::string& key : keys)
      for (Statement& made : MakePersonIfNew(key)) opening.push_back(std::move(made));
    const std::size_t taking = opening.size();
    for (Statement& take : Take(keys)) opening.push_back(std::move(take));
    for (const std::string& level : levels) opening.push_back(LevelOf(level));
    const std::vector<Reply> opened = db_->RunAll(opening);
    if (!opened[0]) return Failed<Taken>(opened[0]);
    for (const Reply& reply : opened)
      if (!reply) return Abandon(Failed<Taken>(reply));

    Taken taken;
    std::size_t at = 1;
    for (std::size_t i = 0; i < games.size(); ++i, ++at)
      taken.earlier.push_back(opened[at].rows.empty() ? std::nullopt : std::optional(ChangeOf(opened[at].rows[0], 0)));
    at = taking;
    for (const Row& row : opened[at++].rows) taken.people[IntOf(row[0])] = {IntOf(row[0]), {RealOf(row[1]), RealOf(row[2]), RealOf(row[3])}};
    for (const Row& row : opened[at++].rows) taken.personOf[TextOf(row[0])] = IntOf(row[1]);
    for (const std::string& level : levels) {
      const Reply& found = opened[at++];
      // A level's rating is fixed; its volatility plays no part.
      if (!found.rows.empty()) taken.levels[level] = {RealOf(found.rows[0][0]), RealOf(found.rows[0][1]), 0.06};
    }
    return taken;
  }

  // The ratings worked out result by result, in order; each person's row
  // is moved once, to where the batch leaves it.
  static Got<Worked> Work(std::span<const GameResult> games, Taken& taken) {
    Worked worked;
    std::map<std::string, Recorded> written;  // by id, for a repeat within the batch
    std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> moved;  // person -> rated games, latest time
    for (std::size_t i = 0; i < games.size(); ++i) {
      const GameResult& game = games[i];
      if (taken.earlier[i]) {
        worked.changes.push_back(*taken.earlier[i]);
        continue;
      }
      if (auto repeat = written.find(game.id); repeat != written.end()) {
        worked.changes.push_back(repeat->second);
        worked.changes.back().how = Recorded::How::AlreadyThere;
        continue;
      }
      const bool person = !game.second.empty();
      if (!person && !taken.levels.count(game.level)) return Refused<Worked>("no computer level named " + game.level);
      const auto firstId = taken.personOf.find(game.first);
      const auto secondId = person ? taken.personOf.find(game.second) : taken.personOf.end();
      if (firstId == taken.personOf.end() || (person && secondId == taken.personOf.end()))
        return Refused<Worked>("result " + game.id + ": a player's key has no person");
      if (person && firstId->second == secondId->second)
        return Refused<Worked>("result " + game.id + ": both keys are one person's, who cannot play themself");
      Side& first = taken.people[firstId->second];
      Side* second = person ? &taken.people[secondId->second] : nullptr;
      const Recorded change =
          Rate(game, &first.rating, second ? &second->rating : nullptr, second ? second->rating : taken.levels[game.level]);
      for (const Side* side : {&first, second}) {
        if (!side) continue;
        auto& [rated, latest] = moved[side->id];
        rated += game.rated ? 1 : 0;
        latest = std::max(latest, game.time);
      }
      worked.statements.push_back(
          {"INSERT INTO results (id, first_id, second_id, level, winner, rated, first_rating, first_change,"
           " second_rating, second_change, played) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)",
           {game.id, first.id, second ? Value{second->id} : Value{}, second ? Value{} : Value{game.level},
            std::string(WinnerName(game.winner)), std::int64_t{game.rated ? 1 : 0}, change.first_rating,
            change.first_change, change.second_rating, change.second_change, game.time}});
      written[game.id] = change;
      worked.changes.push_back(change);
    }
    for (const auto& [id, counts] : moved) {
      const Side& side = taken.people[id];
      worked.statements.insert(worked.statements.begin(), Move(side.id, side.rating, counts.first, counts.second));
    }
    return worked;
  }

  // Two exchanges with the database for any number of results: Begin, then
  // what Work found to keep, and the commit.
  Got<std::vector<Recorded>> RecordInTransaction(std::span<const GameResult> games) {
    using Answer = Got<std::vector<Recorded>>;
    Got<Taken> taken = Begin(games);
    if (!taken) return Passed<std::vector<Recorded>>(taken);
    Got<Worked> worked = Work(games, taken.value);
    if (!worked) return Abandon(Passed<std::vector<Recorded>>(worked));
    if (worked.value.statements.empty()) return Abandon(Answer(worked.value.changes));
    worked.value.statements.push_back({"COMMIT", {}});
    for (const Reply& reply : db_->RunAll(worked.value.statements)) {
      if (reply.failure == Failure::Unique) return Abandon(Refused<std::vector<Recorded>>(kDuplicate));
      if (!reply) return Abandon(Failed<std::vector<Recorded>>(reply));
    }
    return Answer(worked.value.changes);
  }

  // One game's effect on the ratings: first (and second, for a person)
  // updated in place; a level's rating never moves. second is the
  // opponent's rating before the game, taken by value as second_person
  // may point at it.
  static Recorded Rate(const GameResult& game, rating::Rating* first, rating::Rating* second_person,
                       rating::Rating second) {
    const double score = game.winner == Winner::First ? 1.0 : game.winner == Winner::Second ? 0.0 : 0.5;
    const rating::Rating first_before = *first;
    rating::Rating second_after = second;
    if (game.rated && second_person) {
      const rating::Pair pair = rating::RateGame(first_before, second, score);
      *first = pair.first;
      second_after = *second_person = pair.second;
    } else if (game.rated) {
      const rating::Game played[] = {{second, score}};
      *first = rating::Update(first_before, played);
    }
    Recorded change;
    change.how = Recorded::How::Written;
    change.first_rating = first->rating;
    change.first_change = first->rating - first_before.rating;
    change.second_rating = second_after.rating;
    change.second_change = second_after.rating - second.rating;
    return change;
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
