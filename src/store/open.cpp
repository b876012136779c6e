// Opening the store: the data folder checked first (there, a folder, ours
// to write), then the database chosen, its schema checked and brought up to
// date, and with PostgreSQL the journal put in front of it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "store/journal.h"
#include "store/sql.h"

namespace store {
namespace {

std::string FolderProblem(const std::string& dir) {
  if (dir.empty()) return "ratings: no data folder given";
  struct stat info;
  if (::stat(dir.c_str(), &info) != 0)
    return "ratings: the data folder " + dir + (errno == ENOENT ? " does not exist" : ": " + std::string(std::strerror(errno)));
  if (!S_ISDIR(info.st_mode)) return "ratings: " + dir + " is not a folder";
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return "ratings: the data folder " + dir + " is read-only (" + std::strerror(errno) + ")";
  return "";
}

std::string Inside(const std::string& dir, const char* name) {
  return dir.ends_with('/') ? dir + name : dir + '/' + name;
}

Opened Refused(std::string error) { return {nullptr, std::move(error)}; }

// The journal stands in front of SQLite too: a full disk keeps results
// there (or, with no room even for it, the server keeps them) until
// there is space again.
Opened OpenSqliteStore(const std::string& dir, const std::function<void(std::string_view)>& log) {
  OpenedDb opened = OpenSqlite(Inside(dir, "ratings.sqlite3"));
  if (!opened.db) return Refused("ratings: " + opened.error);
  if (std::string error = Migrate(*opened.db, kSqlite); !error.empty()) return Refused("ratings: " + error);
  if (std::string error = TuneSqlite(*opened.db); !error.empty()) return Refused("ratings: " + error);
  std::string error;
  std::unique_ptr<Journal> journal = Journal::Open(Inside(dir, "ratings.journal"), log, &error);
  if (!journal) return Refused("ratings: " + error);
  std::unique_ptr<Store> store = MakeJournalStore(MakeSqlStore(std::move(opened.db), kSqlite), std::move(journal), log, true);
  store->Flush();
  return {std::move(store), ""};
}

Opened OpenPostgresStore(const Options& options, const std::function<void(std::string_view)>& log) {
  if (!options.ratings.starts_with("postgresql://") && !options.ratings.starts_with("postgres://"))
    return Refused("ratings: the ratings database must be a postgresql:// connection string");
  OpenedDb opened = OpenPostgres(options.ratings);
  if (!opened.db) return Refused("ratings: " + opened.error);
  if (std::string error = Migrate(*opened.db, kPostgres); !error.empty()) return Refused("ratings: " + error);
  std::string error;
  std::unique_ptr<Journal> journal = Journal::Open(Inside(options.data_dir, "ratings.journal"), log, &error);
  if (!journal) return Refused("ratings: " + error);
  std::unique_ptr<Store> store = MakeJournalStore(MakeSqlStore(std::move(opened.db), kPostgres), std::move(journal), log);
  store->Flush();  // what an earlier run could not write
  return {std::move(store), ""};
}

}  // namespace

Opened Open(const Options& options) {
  std::function<void(std::string_view)> log = options.log;
  if (!log) log = [](std::string_view line) { std::cerr << line << '\n'; };
  if (std::string problem = FolderProblem(options.data_dir); !problem.empty()) return Refused(problem);
  if (options.ratings.empty()) return OpenSqliteStore(options.data_dir, log);
  return OpenPostgresStore(options, log);
}

}  // namespace store
