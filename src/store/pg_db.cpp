// The PostgreSQL connection (libpq): parameters sent as text, answers read
// by their column types, and a lost connection told apart from a refusal so
// that the journal can keep results until the database is back. It is
// reconnected only between transactions, never inside one.
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "store/sql.h"

namespace store {
namespace {

// PostgreSQL type oids of the columns read as numbers.
constexpr Oid kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700, kBool = 16;

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\t' || c == '\r') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  std::string squeezed;
  for (char c : text)
    if (!(c == ' ' && !squeezed.empty() && squeezed.back() == ' ')) squeezed += c;
  return squeezed;
}

std::string Text(const Value& value) {
  if (auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  if (auto* d = std::get_if<double>(&value)) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", *d);
    return buffer;
  }
  return std::get<std::string>(value);
}

class PostgresDb final : public Db {
 public:
  explicit PostgresDb(std::string connection) : connection_(std::move(connection)) {}
  ~PostgresDb() override { PQfinish(conn_); }

  // Connects if not connected; an error line when it cannot.
  std::string Connect() {
    if (conn_ && PQstatus(conn_) == CONNECTION_OK) return "";
    PQfinish(conn_);
    // The string's own settings come last and win; a dead host is given up
    // after 5 s unless it says otherwise.
    const char* keys[] = {"connect_timeout", "dbname", nullptr};
    const char* values[] = {"5", connection_.c_str(), nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (PQstatus(conn_) != CONNECTION_OK) {
      std::string error = Where() + ": " + Scrubbed(OneLine(PQerrorMessage(conn_)), connection_);
      PQfinish(conn_);
      conn_ = nullptr;
      return error;
    }
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    return "";
  }

  Reply Run(std::string_view sql, std::span<const Value> params) override {
    if (Reply ready = Ready(sql); !ready || ready.error == kEnded) return Ended(ready);
    const Texts texts(params);
    const std::string statement(sql);
    PGresult* result = PQexecParams(conn_, statement.c_str(), static_cast<int>(params.size()), nullptr,
                                    texts.pointers.data(), nullptr, nullptr, 0);
    Reply reply = Answer(sql, result);
    PQclear(result);
    return reply;
  }

  // The statements sent at once and answered at once (libpq's pipeline):
  // one round trip for the lot. After a failure the rest are not run.
  std::vector<Reply> RunAll(std::span<const Statement> statements) override {
    std::vector<Reply> replies;
    if (statements.empty()) return replies;
    if (Reply ready = Ready(statements.front().sql); !ready || ready.error == kEnded) {
      replies.assign(statements.size(), ready.error == kEnded ? NotRun() : ready);
      replies.front() = Ended(ready);
      return replies;
    }
    if (PQenterPipelineMode(conn_) != 1) return Db::RunAll(statements);
    bool sent = true;
    for (const Statement& statement : statements) {
      const Texts texts(statement.params);
      const std::string sql(statement.sql);
      sent = sent && PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(statement.params.size()), nullptr,
                                       texts.pointers.data(), nullptr, nullptr, 0) == 1;
    }
    sent = sent && PQpipelineSync(conn_) == 1;
    for (const Statement& statement : statements) {
      PGresult* result = sent ? PQgetResult(conn_) : nullptr;
      if (!result) break;
      replies.push_back(PQresultStatus(result) == PGRES_PIPELINE_ABORTED ? NotRun() : Answer(statement.sql, result));
      PQclear(result);
      while ((result = PQgetResult(conn_)) != nullptr) PQclear(result);  // the end of this statement's answer
    }
    PGresult* sync = sent && replies.size() == statements.size() ? PQgetResult(conn_) : nullptr;
    const bool whole = sync && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
    PQclear(sync);
    if (!whole || PQexitPipelineMode(conn_) != 1) {
      // Something broke the exchange: the connection is dropped, and a
      // transaction it held is gone with it.
      Reply lost;
      lost.failure = Failure::Unavailable;
      lost.error = Where() + ": " + Scrubbed(OneLine(PQerrorMessage(conn_)), connection_);
      PQfinish(conn_);
      conn_ = nullptr;
      for (const Statement& statement : statements)
        if (statement.sql.starts_with("BEGIN")) in_transaction_ = true;
      replies.resize(statements.size(), lost);
      for (Reply& reply : replies) if (reply) reply = lost;
    }
    return replies;
  }

  std::string Where() const override { return "PostgreSQL " + Redacted(connection_); }

 private:
  static constexpr const char* kEnded = "(ended)";

  // Parameters as the text libpq sends (NULL for none).
  struct Texts {
    explicit Texts(std::span<const Value> params) {
      texts.reserve(params.size());
      for (const Value& value : params) {
        const bool null = std::holds_alternative<std::monostate>(value);
        texts.push_back(null ? "" : Text(value));
        pointers.push_back(null ? nullptr : texts.back().c_str());
      }
    }
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
  };

  // Connected and able to run sql; else why not. A transaction on a lost
  // connection is gone: nothing runs until the caller ends it (a ROLLBACK
  // then answers kEnded, done), and it is reconnected only after that.
  Reply Ready(std::string_view sql) {
    Reply reply;
    if (conn_ && PQstatus(conn_) == CONNECTION_OK) return reply;
    if (in_transaction_ && !sql.starts_with("BEGIN")) {
      if (sql == "COMMIT" || sql == "ROLLBACK") in_transaction_ = false;
      if (sql == "ROLLBACK") {
        reply.error = kEnded;
        return reply;
      }
      reply.failure = Failure::Unavailable;
      reply.error = Where() + ": the connection was lost";
      return reply;
    }
    in_transaction_ = false;
    if (std::string error = Connect(); !error.empty()) {
      reply.failure = Failure::Unavailable;
      reply.error = error;
    }
    return reply;
  }

  static Reply Ended(Reply reply) {
    if (reply.error == kEnded) reply.error.clear();
    return reply;
  }

  static Reply NotRun() {
    Reply reply;
    reply.failure = Failure::Other;
    reply.error = "not run: an earlier statement failed";
    return reply;
  }

  // One statement's answer, keeping track of the transaction it opens or ends.
  Reply Answer(std::string_view sql, PGresult* result) {
    Reply reply;
    const ExecStatusType status = PQresultStatus(result);
    if (sql.starts_with("BEGIN")) in_transaction_ = status == PGRES_COMMAND_OK;
    if (sql == "COMMIT" || sql == "ROLLBACK") in_transaction_ = false;
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
      Read(result, &reply);
      // A COMMIT of a transaction that had failed answers ROLLBACK.
      if (sql == "COMMIT" && std::strcmp(PQcmdStatus(result), "COMMIT") != 0) {
        reply.failure = Failure::Other;
        reply.error = Where() + ": the transaction was rolled back";
      }
    } else {
      Fail(result, &reply);
    }
    return reply;
  }

  static void Read(PGresult* result, Reply* reply) {
    const char* changed = PQcmdTuples(result);
    reply->changed = *changed ? std::strtoll(changed, nullptr, 10) : 0;
    const int columns = PQnfields(result);
    for (int r = 0, rows = PQntuples(result); r < rows; ++r) {
      Row row;
      for (int c = 0; c < columns; ++c) {
        if (PQgetisnull(result, r, c)) {
          row.emplace_back();
          continue;
        }
        const char* text = PQgetvalue(result, r, c);
        switch (PQftype(result, c)) {
          case kInt8: case kInt4: case kInt2: row.emplace_back(std::int64_t{std::strtoll(text, nullptr, 10)}); break;
          case kFloat8: case kFloat4: case kNumeric: row.emplace_back(std::strtod(text, nullptr)); break;
          case kBool: row.emplace_back(std::int64_t{*text == 't'}); break;
          default: row.emplace_back(std::string(text));
        }
      }
      reply->rows.push_back(std::move(row));
    }
  }

  void Fail(PGresult* result, Reply* reply) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string code = state ? state : "";
    // Class 08: connection exceptions; 57P0x: the server shutting down or
    // starting; no answer at all: the connection is gone.
    const bool lost = !result || PQstatus(conn_) != CONNECTION_OK || code.starts_with("08") ||
                      code == "57P01" || code == "57P02" || code == "57P03";
    reply->failure = lost ? Failure::Unavailable : code == "23505" ? Failure::Unique : Failure::Other;
    const char* message = result ? PQresultErrorMessage(result) : "";
    reply->error = Where() + ": " + Scrubbed(OneLine(*message ? message : PQerrorMessage(conn_)), connection_);
  }

  std::string connection_;
  PGconn* conn_ = nullptr;
  bool in_transaction_ = false;
};

}  // namespace

OpenedDb OpenPostgres(const std::string& connection) {
  auto db = std::make_unique<PostgresDb>(connection);
  if (std::string error = db->Connect(); !error.empty()) return {nullptr, error};
  return {std::move(db), ""};
}

}  // namespace store
