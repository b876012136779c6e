// The storage tests' real databases: scratch folders, fresh SQLite files
// and fresh PostgreSQL databases made and dropped through libpq.
#include "store/backends.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace storetest {
namespace fs = std::filesystem;

Scratch::Scratch() {
  std::string pattern = (fs::temp_directory_path() / "brickduel-store.XXXXXX").string();
  // mkdtemp fills in the X's inside the buffer it is given, so the pattern has to be a writable
  // string.
  path = ::mkdtemp(pattern.data());
}

Scratch::~Scratch() {
  std::error_code ignored;
  // A test may have taken permissions off the folder, and remove_all needs the owner's back to
  // empty it. The error code keeps both calls from throwing out of the destructor.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path, ignored);
}

std::string NameOf(Kind kind) { return kind == Kind::Sqlite ? "SQLite" : "PostgreSQL"; }

std::string ClusterConnection() {
  const char* connection = std::getenv("BRICKDUEL_TEST_PG");
  return connection ? connection : "";
}

std::string ConnectionTo(const std::string& base, const std::string& database) {
  const std::size_t slash = base.find('/', base.find("://") + 3);
  const std::size_t query = base.find('?', slash);
  return base.substr(0, slash + 1) + database + (query == std::string::npos ? "" : base.substr(query));
}

namespace {

// Runs one statement on a connection of its own; "" or the error.
std::string PgRun(const std::string& connection, const std::string& sql, std::string* first = nullptr) {
  PGconn* conn = PQconnectdb(connection.c_str());
  std::string error;
  if (PQstatus(conn) != CONNECTION_OK) {
    error = PQerrorMessage(conn);
  } else {
    PGresult* result = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    // A query without rows also succeeds, and then *first keeps what the caller put there.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) error = PQerrorMessage(conn);
    else if (first && PQntuples(result) > 0) *first = PQgetvalue(result, 0, 0);
    PQclear(result);
  }
  // Needed after a failed connect too; the message was copied because it is freed here.
  PQfinish(conn);
  return error;
}

std::string SqliteRun(const std::string& path, const std::string& sql, std::string* first = nullptr) {
  sqlite3* db = nullptr;
  std::string error;
  // Without the create flag a missing file is an error, not a new empty database.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    error = db ? sqlite3_errmsg(db) : "cannot open";
  } else {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      error = sqlite3_errmsg(db);
    } else {
      int status = sqlite3_step(statement);
      if (status == SQLITE_ROW && first) {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        *first = text ? reinterpret_cast<const char*>(text) : "";
      }
      if (status != SQLITE_ROW && status != SQLITE_DONE) error = sqlite3_errmsg(db);
    }
    // The statement goes before the connection, since sqlite3_close refuses while one is open; a
    // null statement is fine.
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return error;
}

std::string UniqueDatabaseName() {
  static std::atomic<int> counter;
  std::random_device device;
  // The process id separates parallel test programs, the counter the databases within one, and the
  // random part leftovers under a reused id.
  return "t" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" + std::to_string(device() % 100000);
}

}  // namespace

Backend::Backend(Kind kind) : kind_(kind) {
  if (kind_ != Kind::Postgres) return;
  admin_ = ClusterConnection();
  if (admin_.empty()) return;
  database_ = UniqueDatabaseName();
  // connection_ is set only once the database exists, so an empty one tells the destructor there
  // is nothing to drop.
  if (PgRun(admin_, "CREATE DATABASE " + database_ + " TEMPLATE template0").empty())
    connection_ = ConnectionTo(admin_, database_);
}

Backend::~Backend() {
  // Sent over admin_ because a session cannot drop its own database; FORCE ends sessions still
  // connected to it.
  if (!connection_.empty()) PgRun(admin_, "DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
}

store::Options Backend::Options() const {
  store::Options options;
  options.data_dir = folder_.path;
  options.ratings = connection_;
  options.log = [](std::string_view) {};
  return options;
}

std::string Backend::Sql(const std::string& sql) const {
  return kind_ == Kind::Postgres ? PgRun(connection_, sql) : SqliteRun(folder_.path + "/ratings.sqlite3", sql);
}

std::string Backend::Query(const std::string& sql) const {
  std::string first;
  // No rows and an empty value both come back as "".
  const std::string error = kind_ == Kind::Postgres ? PgRun(connection_, sql, &first)
                                                     : SqliteRun(folder_.path + "/ratings.sqlite3", sql, &first);
  return error.empty() ? first : "error: " + error;
}

int Cluster(const std::string& action, const std::string& dir) {
  const std::string command = "bash '" STORE_PG_SCRIPT "' " + action + " '" + dir + "' >/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

int AsOrdinaryUser(const std::function<int()>& fn) {
  const pid_t child = ::fork();
  if (child == 0) {
    // The group must change first: after setuid the process may no longer change it. This happens
    // in a child because the change cannot be undone.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
    ::_exit(fn());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Only the low eight bits of fn's result survive, so 256 would arrive as 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::vector<std::pair<std::string, std::string>> Contents(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    files.emplace_back(entry.path().filename().string(), bytes.str());
  }
  // Directory order is unspecified; sorting lets two snapshots be compared directly.
  std::sort(files.begin(), files.end());
  return files;
}

OwnCluster::OwnCluster() : Dir(Parent.path + "/pg") {
  ::chmod(Parent.path.c_str(), 0755);
  Made = Cluster("fresh", Dir) == 0;
}

// Runs before Parent's destructor deletes the folder around the cluster.
OwnCluster::~OwnCluster() { Cluster("remove", Dir); }

}  // namespace storetest
