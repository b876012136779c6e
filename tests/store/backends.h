// The storage tests' databases, real ones: a fresh SQLite file in a
// scratch folder, or a fresh database in the throwaway PostgreSQL cluster
// whose connection string BRICKDUEL_TEST_PG names (ctest's store_pg
// fixture starts it). Each test gets its own, so tests run side by side.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "store/store.h"

namespace storetest {

// A scratch folder, removed with everything in it at the end.
struct Scratch {
  Scratch();
  ~Scratch();
  std::string path;
};

enum class Kind { Sqlite, Postgres };
std::string NameOf(Kind kind);
inline void PrintTo(Kind kind, std::ostream* out) { *out << NameOf(kind); }

// The cluster's connection string, or "" when no cluster was started.
std::string ClusterConnection();
// The same cluster, another database.
std::string ConnectionTo(const std::string& base, const std::string& database);

class Backend {
 public:
  explicit Backend(Kind kind);
  ~Backend();
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  bool Missing() const { return kind_ == Kind::Postgres && connection_.empty(); }
  store::Options Options() const;
  store::Opened Open() const { return store::Open(Options()); }
  // Runs SQL on the database behind the store's back; "" or the error.
  std::string Sql(const std::string& sql) const;
  // The first column of the first row of a query, as text.
  std::string Query(const std::string& sql) const;
  const std::string& Folder() const { return folder_.path; }
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
  Scratch folder_;
  std::string admin_;       // PostgreSQL: the cluster's own database
  std::string database_;    // PostgreSQL: this test's database
  std::string connection_;  // PostgreSQL: to this test's database
};

// Runs the cluster script (fresh|start|stop|remove DIR); its exit status.
int Cluster(const std::string& action, const std::string& dir);

// A cluster of a test's own, for a test that stops and starts it: made
// fresh in a scratch folder the cluster's user can reach, removed at the end.
struct OwnCluster {
  OwnCluster();
  ~OwnCluster();
  OwnCluster(const OwnCluster&) = delete;
  OwnCluster& operator=(const OwnCluster&) = delete;
  bool Made = false;  // the script made it
  Scratch Parent;
  std::string Dir;
};

// Runs fn in a child process as an ordinary user (nobody when the test is
// root, since root writes into read-only folders); its exit status.
int AsOrdinaryUser(const std::function<int()>& fn);

// Every file in a folder with its bytes, to see that nothing changed.
std::vector<std::pair<std::string, std::string>> Contents(const std::string& folder);

}  // namespace storetest
