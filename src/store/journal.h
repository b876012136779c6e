// Inside the store: results waiting for a PostgreSQL that went away, kept in
// order in a file of the data folder, one checksummed line each, on the
// disk before Record answers; and the store that puts them in front of the
// database, writing them (each once, by its id) when it is back.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "store/store.h"

namespace store {

class Journal {
 public:
  // Reads what waits in path. A last line cut short by a crash was never
  // acknowledged and is cut off; a damaged line elsewhere is set aside in
  // path.rejected with a log line.
  static std::unique_ptr<Journal> Open(const std::string& path, std::function<void(std::string_view)> log,
                                       std::string* error);
  ~Journal();

  const std::vector<GameResult>& Waiting() const { return waiting_; }
  // Forgets the first count waiting results in memory (the file keeps them
  // until Clear: writing them again changes nothing).
  void Written(std::size_t count);
  // Adds results, on the disk when it returns ""; else an error line and
  // none of them added.
  std::string Append(std::span<const GameResult> results);
  // Empties the file once every result in it is written.
  std::string Clear();
  // Keeps a result the database refused, with the reason, in path.rejected.
  void Reject(const GameResult& result, const std::string& why);
  const std::string& Path() const { return path_; }

 private:
  Journal(std::string path, std::function<void(std::string_view)> log) : path_(std::move(path)), log_(std::move(log)) {}
  std::string OpenForAppend();
  void SetAside(const std::string& line, const std::string& why);

  std::string path_;
  std::function<void(std::string_view)> log_;
  std::vector<GameResult> waiting_;
  int fd_ = -1;
};

// The journal's line for a result and back (false: damaged).
std::string JournalLine(const GameResult& result);
bool ParseJournalLine(std::string_view line, GameResult* result);

// local: the database is a file here (SQLite), never a host that hangs:
// reads go to it even while writes wait.
std::unique_ptr<Store> MakeJournalStore(std::unique_ptr<Store> inner, std::unique_ptr<Journal> journal,
                                        std::function<void(std::string_view)> log, bool local = false);

}  // namespace store
