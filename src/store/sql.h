// Inside the store: a database connection reduced to running one statement
// with parameters, the few ways the two SQL dialects differ, and the store
// built on them. Statements use $1, $2 ... for parameters in both.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "store/store.h"

namespace store {

using Value = std::variant<std::monostate, std::int64_t, double, std::string>;
using Row = std::vector<Value>;

std::int64_t IntOf(const Value& value);
double RealOf(const Value& value);
std::string TextOf(const Value& value);

enum class Failure { None, Unique, Unavailable, Other };

struct Reply {
  std::vector<Row> rows;
  std::int64_t changed = 0;  // rows an INSERT, UPDATE or DELETE touched
  Failure failure = Failure::None;
  std::string error;
  explicit operator bool() const { return failure == Failure::None; }
};

struct Statement {
  std::string sql;
  std::vector<Value> params;
};

class Db {
 public:
  virtual ~Db() = default;
  virtual Reply Run(std::string_view sql, std::span<const Value> params = {}) = 0;
  // The statements in order, in one exchange where the database allows;
  // after the first failure the rest are not run (their replies say so).
  virtual std::vector<Reply> RunAll(std::span<const Statement> statements);
  // Where the data is, for messages (no secrets).
  virtual std::string Where() const = 0;
};

// Every difference between the two dialects, kept here.
struct Dialect {
  const char* name;
  const char* identity;        // an id column the database numbers itself
  const char* begin_write;     // a transaction that will write
  const char* table_exists;    // $1: a table's name -> one row of a count
  const char* migration_lock;  // keeps two servers from migrating at once; may be ""
  const char* row_lock;        // after a SELECT: its rows locked until the transaction ends; may be ""
};
extern const Dialect kSqlite;
extern const Dialect kPostgres;

// The schema this program writes and reads, as migrations.
inline constexpr int kSchemaVersion = 3;

// Checks the schema version and brings an older schema up to date; an
// error line when the database is newer than this program, or unreadable.
std::string Migrate(Db& db, const Dialect& dialect);

// Why a result cannot be recorded as given, or "".
std::string InvalidResult(const GameResult& game);

// Kept games over a database (games.cpp), the SQL store's part for them.
Got<Done> KeepGameIn(Db& db, const KeptGame& game);
Got<std::vector<KeptGame>> GamesIn(Db& db, std::string_view where, std::span<const Value> params);
Got<Done> DropRecordingIn(Db& db, const std::string& id);
bool ValidGameId(std::string_view id);

// Keys over a database (keys.cpp). A key's person is found through the
// keys table; people.fingerprint stays one of the person's keys.
Got<Done> SawKeyIn(Db& db, const std::string& fingerprint, const std::string& kind, std::int64_t time);
Got<std::vector<Key>> KeysIn(Db& db, std::int64_t person);
Got<Linked> LinkIn(Db& db, const Dialect& dialect, std::int64_t person, const std::string& fingerprint);
Got<Done> UnlinkIn(Db& db, const Dialect& dialect, std::int64_t person, const std::string& fingerprint);
// The statements that make a key's person when the key is new (its people
// row and its keys row), and the query of a key's person's id.
std::vector<Statement> MakePersonIfNew(const std::string& fingerprint);
inline constexpr const char* kPersonOfKey = "(SELECT person FROM keys WHERE fingerprint = $1)";
// The fingerprints of every key of $1's person ($1 itself when it is no one's yet).
inline constexpr const char* kKeysOfPerson =
    "(SELECT CAST($1 AS TEXT) UNION SELECT k2.fingerprint FROM keys k1 JOIN keys k2 ON k2.person = k1.person"
    " WHERE k1.fingerprint = $1)";

std::unique_ptr<Store> MakeSqlStore(std::unique_ptr<Db> db, const Dialect& dialect);

// The two connections; an error line when they cannot be opened.
struct OpenedDb {
  std::unique_ptr<Db> db;
  std::string error;
};
OpenedDb OpenSqlite(const std::string& path);
OpenedDb OpenPostgres(const std::string& connection);

// After Migrate: the settings that change the file (WAL), made only once
// the schema is known to be ours.
std::string TuneSqlite(Db& db);

}  // namespace store

namespace store {

// The passwords a connection string carries (as written and decoded), and
// a message with each of them replaced by ***.
std::vector<std::string> SecretsOf(std::string_view connection);
std::string Scrubbed(std::string message, std::string_view connection);

}  // namespace store
