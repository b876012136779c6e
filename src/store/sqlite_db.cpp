// The SQLite connection: one file in the server's data folder, statements
// prepared once and kept, foreign keys on, a busy timeout so a reader in
// another process (an export) never fails a write.
#include <sqlite3.h>

#include <map>
#include <string>

#include "store/sql.h"

namespace store {
namespace {

// Owns one connection and the statements compiled on it. Run fetches a statement through Prepared,
// binds the values, steps it to the end while RowOf copies out each row, then resets it for the
// next caller; failures from compiling or stepping go through Fail into the Reply.
class SqliteDb final : public Db {
 public:
  SqliteDb(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  // Statements go first: sqlite3_close refuses with SQLITE_BUSY and leaves the connection open
  // while one is unfinalized.
  ~SqliteDb() override {
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }

  Reply Run(std::string_view sql, std::span<const Value> params) override {
    Reply reply;
    sqlite3_stmt* statement = Prepared(sql, &reply);
    if (!statement) return reply;
    for (std::size_t i = 0; i < params.size(); ++i) {
      // SQLite treats $1 as a name and numbers parameters by first appearance: in a query that
      // mentions $2 before $1, $2 has index 1. Hence the lookup by name; index 0 means the query
      // doesn't use that value, which is skipped.
      const std::string name = "$" + std::to_string(i + 1);
      const int index = sqlite3_bind_parameter_index(statement, name.c_str());
      if (index > 0) Bind(statement, index, params[i]);
    }
    int status;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) reply.rows.push_back(RowOf(statement));
    if (status != SQLITE_DONE) Fail(&reply, status);
    reply.changed = sqlite3_changes64(db_);
    // The statement stays cached, so it must be reset before it can be bound again, and an
    // unfinished read would keep its lock. Clearing turns old values into NULL, so none leaks into
    // the next run.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return reply;
  }

  std::string Where() const override { return path_; }

 private:
  sqlite3_stmt* Prepared(std::string_view sql, Reply* reply) {
    auto found = statements_.find(sql);
    if (found != statements_.end()) return found->second;
    sqlite3_stmt* statement = nullptr;
    // Only the first statement in the text is compiled, so each Run takes one. A failed compile
    // isn't cached and is tried afresh next time.
    const int status = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
    if (status != SQLITE_OK) {
      Fail(reply, status);
      return nullptr;
    }
    statements_.emplace(std::string(sql), statement);
    return statement;
  }

  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's value needn't outlive the call.
  static void Bind(sqlite3_stmt* statement, int index, const Value& value) {
    if (auto* i = std::get_if<std::int64_t>(&value)) sqlite3_bind_int64(statement, index, *i);
    else if (auto* d = std::get_if<double>(&value)) sqlite3_bind_double(statement, index, *d);
    else if (auto* s = std::get_if<std::string>(&value))
      sqlite3_bind_text(statement, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    else sqlite3_bind_null(statement, index);
  }

  static Row RowOf(sqlite3_stmt* statement) {
    Row row;
    for (int c = 0, n = sqlite3_column_count(statement); c < n; ++c) {
      switch (sqlite3_column_type(statement, c)) {
        case SQLITE_INTEGER: row.emplace_back(std::int64_t{sqlite3_column_int64(statement, c)}); break;
        case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(statement, c)); break;
        case SQLITE_NULL: row.emplace_back(); break;
        // Text and blobs both become strings, with an explicit length so embedded zero bytes
        // survive.
        default:
          row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)),
                                       sqlite3_column_bytes(statement, c)));
      }
    }
    return row;
  }

  // Reads the connection's latest error, so call it before anything else uses the connection.
  void Fail(Reply* reply, int status) {
    const int extended = sqlite3_extended_errcode(db_);
    // A full disk, a failing or locked file: the database cannot take the
    // write now but may later (the journal keeps results meanwhile), as
    // against a refusal of what was asked.
    const int primary = extended & 0xFF;
    // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT, 517, gives 5,
    // SQLITE_BUSY, and so counts as Unavailable.
    const bool later = primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_BUSY ||
                       primary == SQLITE_LOCKED || primary == SQLITE_CANTOPEN || primary == SQLITE_NOMEM ||
                       primary == SQLITE_READONLY;
    // Uniqueness needs the full code, since other constraints share primary code 19: a foreign key
    // violation, 787, ends as Other.
    reply->failure = extended == SQLITE_CONSTRAINT_UNIQUE || extended == SQLITE_CONSTRAINT_PRIMARYKEY ? Failure::Unique
                     : later                                                                      ? Failure::Unavailable
                                                                                                  : Failure::Other;
    reply->error = sqlite3_errmsg(db_);
    if (reply->error.empty()) reply->error = sqlite3_errstr(status);
  }

  sqlite3* db_;
  std::string path_;
  // The transparent comparison lets find take a string_view without building a string. Entries
  // stay until destruction, one per distinct text, so varying values belong in params.
  std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
};

}  // namespace

OpenedDb OpenSqlite(const std::string& path) {
  sqlite3* db = nullptr;
  const int status = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (status != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and must be closed
    // after the message is copied.
    std::string error = path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(status));
    sqlite3_close(db);
    return {nullptr, error};
  }
  // SQLite may quietly open an unwritable file read-only despite the flags, so success alone
  // doesn't prove that writes will work.
  if (sqlite3_db_readonly(db, "main") == 1) {
    sqlite3_close(db);
    return {nullptr, path + ": the ratings database is read-only"};
  }
  sqlite3_extended_result_codes(db, 1);
  // Waits up to 5000 ms for a lock; after that the call fails as busy, which Fail reports as
  // Unavailable.
  sqlite3_busy_timeout(db, 5000);
  // The object owns the connection from here, so the error return below closes it too.
  auto opened = std::make_unique<SqliteDb>(db, path);
  // SQLite keeps this setting per connection, so it must be made at every open.
  Reply keys = opened->Run("PRAGMA foreign_keys = ON", {});
  if (!keys) return {nullptr, path + ": " + keys.error};
  return {std::move(opened), ""};
}

// WAL mode persists in the file, but synchronous belongs to the connection. Stops at the first
// failure and returns its message, or an empty string on success.
std::string TuneSqlite(Db& db) {
  // WAL: readers never block the writer. synchronous = FULL: a result is on
  // the disk before it is acknowledged, so not even a power cut loses one.
  for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL"}) {
    Reply done = db.Run(pragma);
    if (!done) return db.Where() + ": " + done.error;
  }
  return "";
}

}  // namespace store
