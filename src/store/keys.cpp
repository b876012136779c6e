// A person's keys: every key has a row naming its person, so one person may
// hold several (a device each). Linking makes two people one in a single
// transaction; a key removed comes back, if ever, as a new person.
// people.fingerprint stays one of the person's own keys throughout.
#include <string>
#include <vector>

#include "store/sql.h"

namespace store {

namespace {

template <class T>
Got<T> Failed(const Reply& reply) {
  return Got<T>::No(reply.error, reply.failure == Failure::Unavailable);
}

// The first failure among the replies, rolled back; "" error when none.
template <class T>
Got<T> FirstFailure(Db& db, const std::vector<Reply>& replies) {
  for (const Reply& reply : replies) {
    if (reply) continue;
    // The first reply answers the statement that begins the transaction; if that failed, there is
    // none to roll back.
    if (&reply != &replies.front()) db.Run("ROLLBACK");
    return Failed<T>(reply);
  }
  return Got<T>{};
}

// For refusals decided after the transaction has begun: the rollback also undoes a person LinkIn
// has just made.
template <class T>
Got<T> Refuse(Db& db, std::string why) {
  db.Run("ROLLBACK");
  return Got<T>::No(std::move(why));
}

// answer is returned only when the COMMIT and every statement before it succeeded; otherwise the
// first failed reply supplies the error.
template <class T>
Got<T> Commit(Db& db, std::vector<Statement> statements, T answer) {
  statements.push_back({"COMMIT", {}});
  const std::vector<Reply> replies = db.RunAll(statements);
  for (const Reply& reply : replies) {
    if (reply) continue;
    db.Run("ROLLBACK");
    return Failed<T>(reply);
  }
  return answer;
}

}  // namespace

// Run these in order: the second statement finds the person the first made. A key linked to
// someone whose people.fingerprint is another key already has its keys row, so NOT EXISTS stops
// the first from making a second person for it.
std::vector<Statement> MakePersonIfNew(const std::string& fingerprint) {
  const rating::Rating fresh;
  return {
      {"INSERT INTO people (fingerprint, rating, deviation, volatility)"
       " SELECT CAST($1 AS TEXT), CAST($2 AS DOUBLE PRECISION), CAST($3 AS DOUBLE PRECISION),"
       " CAST($4 AS DOUBLE PRECISION) WHERE NOT EXISTS (SELECT 1 FROM keys WHERE fingerprint = $1)"
       " ON CONFLICT (fingerprint) DO NOTHING",
       {fingerprint, fresh.rating, fresh.deviation, fresh.volatility}},
      {"INSERT INTO keys (fingerprint, person) SELECT fingerprint, id FROM people WHERE fingerprint = $1"
       " ON CONFLICT (fingerprint) DO NOTHING",
       {fingerprint}},
  };
}

Got<Done> SawKeyIn(Db& db, const std::string& fingerprint, const std::string& kind, std::int64_t time) {
  std::vector<Statement> statements = MakePersonIfNew(fingerprint);
  // Comes last, when the key's row has been made if it was new. An empty kind leaves the stored
  // one, while last_seen is set each time.
  statements.push_back({"UPDATE keys SET kind = CASE WHEN $2 = '' THEN kind ELSE $2 END, last_seen = $3"
                        " WHERE fingerprint = $1",
                        {fingerprint, kind, time}});
  for (const Reply& reply : db.RunAll(statements))
    if (!reply) return Failed<Done>(reply);
  return Done{};
}

Got<std::vector<Key>> KeysIn(Db& db, std::int64_t person) {
  const Value params[] = {person};
  Reply found = db.Run("SELECT fingerprint, kind, last_seen FROM keys WHERE person = $1 ORDER BY last_seen DESC, fingerprint",
                       params);
  if (!found) return Failed<std::vector<Key>>(found);
  Got<std::vector<Key>> got;
  for (const Row& row : found.rows) got.value.push_back({TextOf(row[0]), TextOf(row[1]), IntOf(row[2])});
  return got;
}

// Reads both people in one write transaction, then moves everything from one to the other. Only
// one of them may have played games, and that one stays; when neither has, the offered person
// stays. Callers must go on with the id in the answer, since person itself may have been deleted.
Got<Linked> LinkIn(Db& db, const Dialect& dialect, std::int64_t person, const std::string& fingerprint) {
  std::vector<Statement> opening = {{dialect.begin_write, {}}};
  for (Statement& made : MakePersonIfNew(fingerprint)) opening.push_back(std::move(made));
  // Ordering by id makes concurrent links lock the two rows in the same order, so they don't wait
  // on each other in a circle.
  opening.push_back({std::string("SELECT id, name, games FROM people"
                                 " WHERE id IN ($1, (SELECT person FROM keys WHERE fingerprint = $2)) ORDER BY id") +
                         dialect.row_lock,
                     {person, fingerprint}});
  // Must stay the last statement, with the people query just before it: the replies are picked by
  // position from the end.
  opening.push_back({"SELECT person FROM keys WHERE fingerprint = $1", {fingerprint}});
  const std::vector<Reply> opened = db.RunAll(opening);
  if (Got<Linked> failed = FirstFailure<Linked>(db, opened); !failed) return failed;

  struct Side {
    std::int64_t id = 0;
    Value name;
    std::int64_t games = 0;
    bool found = false;
  } offered, joining;
  const std::vector<Row>& keyRows = opened.back().rows;
  if (keyRows.empty()) return Refuse<Linked>(db, "the key's person was not made");
  joining.id = IntOf(keyRows[0][0]);
  offered.id = person;
  for (const Row& row : opened[opened.size() - 2].rows) {
    // No break after a match: when the key is already this person's, the single row has to fill
    // both sides.
    for (Side* side : {&offered, &joining}) {
      if (IntOf(row[0]) == side->id) *side = {side->id, row[1], IntOf(row[2]), true};
    }
  }
  if (!offered.found) return Refuse<Linked>(db, "no person " + std::to_string(person));
  if (offered.id == joining.id) {
    db.Run("ROLLBACK");
    return Linked{Linked::How::Already, offered.id};
  }
  // Each has a rating of its own and nothing here merges two, so neither is touched.
  if (offered.games > 0 && joining.games > 0) {
    db.Run("ROLLBACK");
    return Linked{Linked::How::BothRated, offered.id};
  }
  // With offered at 0 games and joining at 12, joining stays and offered goes; with 0 and 0,
  // offered stays.
  const Side& stays = joining.games > 0 ? joining : offered;
  const Side& goes = joining.games > 0 ? offered : joining;
  // If the one who stays already has a name, the other's is deleted with its row.
  const bool nameMoves = std::holds_alternative<std::monostate>(stays.name) &&
                         !std::holds_alternative<std::monostate>(goes.name);
  // Keys and results are repointed before the DELETE, so none is left naming a person who is gone.
  std::vector<Statement> work = {
      {"UPDATE keys SET person = $1 WHERE person = $2", {stays.id, goes.id}},
      {"UPDATE results SET first_id = $1 WHERE first_id = $2", {stays.id, goes.id}},
      {"UPDATE results SET second_id = $1 WHERE second_id = $2", {stays.id, goes.id}},
      {"DELETE FROM people WHERE id = $1", {goes.id}},
  };
  // The name is free once its holder is gone.
  if (nameMoves) work.push_back({"UPDATE people SET name = $1 WHERE id = $2", {goes.name, stays.id}});
  return Commit(db, std::move(work), Linked{Linked::How::Linked, stays.id});
}

// The person and their keys are read inside the same write transaction that deletes, so the
// last-key check still holds when the DELETE runs.
Got<Done> UnlinkIn(Db& db, const Dialect& dialect, std::int64_t person, const std::string& fingerprint) {
  const std::vector<Reply> opened =
      db.RunAll(std::vector<Statement>{{dialect.begin_write, {}},
                                       {std::string("SELECT fingerprint FROM people WHERE id = $1") + dialect.row_lock,
                                        {person}},
                                       {"SELECT fingerprint FROM keys WHERE person = $1 ORDER BY fingerprint", {person}}});
  if (Got<Done> failed = FirstFailure<Done>(db, opened); !failed) return failed;
  if (opened[1].rows.empty()) return Refuse<Done>(db, "no person " + std::to_string(person));
  std::string other;
  bool theirs = false;
  // Leaves other as the first remaining key: of a, b and c, removing a gives b, removing b gives
  // a.
  for (const Row& row : opened[2].rows) {
    const std::string key = TextOf(row[0]);
    if (key == fingerprint) theirs = true;
    else if (other.empty()) other = key;
  }
  if (!theirs) return Refuse<Done>(db, "that key is not this person's");
  if (other.empty()) return Refuse<Done>(db, "a person's last key stays");
  std::vector<Statement> work = {{"DELETE FROM keys WHERE fingerprint = $1 AND person = $2", {fingerprint, person}}};
  // The person's own fingerprint stays one of their keys.
  if (TextOf(opened[1].rows[0][0]) == fingerprint)
    work.push_back({"UPDATE people SET fingerprint = $1 WHERE id = $2", {other, person}});
  return Commit(db, std::move(work), Done{});
}

}  // namespace store
