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
    Reply reply;
    const bool ending = sql == "COMMIT" || sql == "ROLLBACK";
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      // A transaction on a lost connection is gone: nothing runs until the
      // caller ends it, and only a ROLLBACK ends it well.
      if (in_transaction_ && !sql.starts_with("BEGIN")) {
        if (ending) in_transaction_ = false;
        if (sql == "ROLLBACK") return reply;
        reply.failure = Failure::Unavailable;
        reply.error = Where() + ": the connection was lost";
        return reply;
      }
      in_transaction_ = false;
      if (std::string error = Connect(); !error.empty()) {
        reply.failure = Failure::Unavailable;
        reply.error = error;
        return reply;
      }
    }
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
    texts.reserve(params.size());
    for (const Value& value : params) {
      if (std::holds_alternative<std::monostate>(value)) {
        texts.emplace_back();
        pointers.push_back(nullptr);
      } else {
        texts.push_back(Text(value));
        pointers.push_back(texts.back().c_str());
      }
    }
    const std::string statement(sql);
    PGresult* result = PQexecParams(conn_, statement.c_str(), static_cast<int>(params.size()), nullptr,
                                    pointers.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    if (sql.starts_with("BEGIN")) in_transaction_ = status == PGRES_COMMAND_OK;
    if (ending) in_transaction_ = false;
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
    PQclear(result);
    return reply;
  }

  std::string Where() const override { return "PostgreSQL " + Redacted(connection_); }

 private:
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
    reply->error = Where() + ": " + Scrubbed(OneLine(PQerrorMessage(conn_)), connection_);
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
