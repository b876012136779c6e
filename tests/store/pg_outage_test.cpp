// A PostgreSQL that goes away while the server runs: results keep being
// acknowledged, wait in the journal in order, and are written once each
// when it is back; a journal left by a crash is written at the next start
// without doubling what it held; no password reaches a message.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "store/backends.h"
#include "store/journal.h"

namespace {

using storetest::Backend;
using storetest::Kind;
using storetest::Scratch;

store::GameResult Game(std::string id, std::string first, std::string second) {
  return {std::move(id), "SHA256:" + first, "SHA256:" + second, "", store::Winner::First, true, 1800000000};
}

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> IdsOf(store::Store& s) {
  std::vector<std::string> ids;
  for (const store::StoredResult& kept : s.Results().value) ids.push_back(kept.game.id);
  return ids;
}

TEST(PgOutage, ResultsWaitInTheJournalAndAreWrittenOnceWhenItIsBack) {
  if (storetest::ClusterConnection().empty()) GTEST_SKIP() << "no PostgreSQL: BRICKDUEL_TEST_PG is not set";
  // A cluster of this test's own, as it is stopped and started.
  storetest::OwnCluster own;
  ASSERT_TRUE(own.Made);
  const std::string& cluster = own.Dir;

  Scratch data;
  std::vector<std::string> log;
  store::Options options;
  options.data_dir = data.path;
  // The cluster trusts local connections, so the password is only there to
  // be kept out of every line.
  options.ratings = "postgresql://brickduel:hunter2@/postgres?host=" + cluster;
  options.log = [&](std::string_view line) { log.emplace_back(line); };
  store::Opened opened = store::Open(options);
  ASSERT_TRUE(opened.store) << opened.error;
  store::Store& s = *opened.store;
  ASSERT_TRUE(s.Record(Game("o1", "alice", "bob")));

  ASSERT_EQ(storetest::Cluster("stop", cluster), 0);
  for (const char* id : {"o2", "o3"}) {
    store::Got<store::Recorded> got = s.Record(Game(id, "bob", "carol"));
    ASSERT_TRUE(got) << got.error;
    EXPECT_EQ(got.value.how, store::Recorded::How::Journalled);
  }
  const std::string journal = data.path + "/ratings.journal";
  const std::string waiting = Read(journal);
  EXPECT_EQ(std::count(waiting.begin(), waiting.end(), '\n'), 2);
  store::Got<std::vector<store::StoredResult>> away = s.Results();
  EXPECT_FALSE(away);
  EXPECT_TRUE(away.unavailable) << away.error;
  EXPECT_EQ(away.error.find("hunter2"), std::string::npos) << away.error;
  EXPECT_EQ(s.Flush().value, 2);
  ASSERT_EQ(log.size(), 1u);  // one line for the outage, not one a result
  EXPECT_NE(log[0].find("ratings.journal"), std::string::npos) << log[0];

  ASSERT_EQ(storetest::Cluster("start", cluster), 0);
  store::Got<std::int64_t> left = s.Flush();
  ASSERT_TRUE(left) << left.error;
  EXPECT_EQ(left.value, 0);
  EXPECT_EQ(IdsOf(s), (std::vector<std::string>{"o1", "o2", "o3"}));
  EXPECT_EQ(s.PersonFor("SHA256:bob").value.games, 3);
  EXPECT_EQ(s.PersonFor("SHA256:carol").value.games, 2);
  EXPECT_EQ(Read(journal), "");
  EXPECT_EQ(s.Flush().value, 0);
  EXPECT_EQ(IdsOf(s).size(), 3u);
  for (const std::string& line : log) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

// Killed after writing the journal's results but before emptying it, and
// while appending one more: at the next start the half line is cut off,
// the results already written are found there, the new one is written.
TEST(PgOutage, JournalLeftByACrashIsWrittenOnceAtStart) {
  Backend backend(Kind::Postgres);
  if (backend.Missing()) GTEST_SKIP() << "no PostgreSQL: BRICKDUEL_TEST_PG is not set";
  {
    store::Opened opened = backend.Open();
    ASSERT_TRUE(opened.store) << opened.error;
    ASSERT_TRUE(opened.store->Record(Game("j1", "alice", "bob")));
    ASSERT_TRUE(opened.store->Record(Game("j2", "bob", "alice")));
  }
  const std::string journal = backend.Folder() + "/ratings.journal";
  // One the database will refuse (its level is unknown): set aside, not
  // retried for ever, and the rest still written.
  store::GameResult refused = Game("jx", "erin", "");
  refused.second.clear();
  refused.level = "no-such-level";
  std::ofstream(journal) << store::JournalLine(Game("j1", "alice", "bob"))
                         << store::JournalLine(Game("j2", "bob", "alice")) << store::JournalLine(refused)
                         << store::JournalLine(Game("j3", "carol", "alice"))
                         << store::JournalLine(Game("j4", "dave", "alice")).substr(0, 20);
  store::Options options = backend.Options();
  std::vector<std::string> log;
  options.log = [&](std::string_view line) { log.emplace_back(line); };
  store::Opened opened = store::Open(options);
  ASSERT_TRUE(opened.store) << opened.error;
  EXPECT_EQ(IdsOf(*opened.store), (std::vector<std::string>{"j1", "j2", "j3"}));
  EXPECT_EQ(opened.store->PersonFor("SHA256:alice").value.games, 3);
  EXPECT_EQ(Read(journal), "");
  EXPECT_NE(Read(journal + ".rejected").find(store::JournalLine(refused)), std::string::npos);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.find("jx") != std::string::npos; }), 1);
}

// The database ends the server's connection (a restart, an administrator):
// the result in flight waits in the journal, and the next attempt connects
// afresh and writes it.
TEST(PgOutage, ACutConnectionIsMadeAgain) {
  Backend backend(Kind::Postgres);
  if (backend.Missing()) GTEST_SKIP() << "no PostgreSQL: BRICKDUEL_TEST_PG is not set";
  store::Opened opened = backend.Open();
  ASSERT_TRUE(opened.store) << opened.error;
  ASSERT_TRUE(opened.store->Record(Game("k1", "alice", "bob")));
  ASSERT_EQ(backend.Sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                        " WHERE datname = current_database() AND pid <> pg_backend_pid()"),
            "");
  store::Got<store::Recorded> cut = opened.store->Record(Game("k2", "bob", "alice"));
  ASSERT_TRUE(cut) << cut.error;
  EXPECT_EQ(cut.value.how, store::Recorded::How::Journalled);
  store::Got<std::int64_t> left = opened.store->Flush();
  ASSERT_TRUE(left) << left.error;
  EXPECT_EQ(IdsOf(*opened.store), (std::vector<std::string>{"k1", "k2"}));
  EXPECT_EQ(opened.store->Record(Game("k3", "alice", "bob")).value.how, store::Recorded::How::Written);
}

TEST(PgOutage, NoPasswordInAnOpeningError) {
  const std::string base = storetest::ClusterConnection();
  if (base.empty()) GTEST_SKIP() << "no PostgreSQL: BRICKDUEL_TEST_PG is not set";
  Scratch data;
  const std::string host = base.substr(base.find("?host="));
  for (const std::string& connection : {"postgresql://brickduel:s3cr3t%21@/no_such_db" + host,
                                        "postgresql://brickduel@/no_such_db" + host + "&password=s3cr3t!",
                                        "postgresql://brickduel:s3cr3t%zz@/postgres" + host}) {
    store::Options options;
    options.data_dir = data.path;
    options.ratings = connection;
    options.log = [](std::string_view) {};
    store::Opened opened = store::Open(options);
    EXPECT_FALSE(opened.store);
    EXPECT_EQ(opened.error.find("s3cr3t"), std::string::npos) << opened.error;
    EXPECT_NE(opened.error.find("***"), std::string::npos) << opened.error;
    EXPECT_EQ(opened.error.find('\n'), std::string::npos) << opened.error;
  }
}

}  // namespace
