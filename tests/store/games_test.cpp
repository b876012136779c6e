// Kept games in the store, the same tests on SQLite and on PostgreSQL: a
// game's row made when it begins and completed when it ends, a rated game's
// ratings after it read from its result, a person's games latest first,
// the best recent open games (rooms never among them), ids checked, and a
// database of the schema before kept games brought up to date.
#include <gtest/gtest.h>

#include <memory>

#include "store/backends.h"
#include "store/sql.h"

namespace {

using storetest::Backend;
using storetest::Kind;

// Builds a game as it stands when it begins: no winner, no ending and no length are set, so those
// fields keep their defaults. An empty name makes a side without a key, shown as a guest in the
// first place and as the computer in the second: Going("a-2", "alice", "", ...) has keys[1] empty
// and names[1] "Computer (normal)".
store::KeptGame Going(const std::string& id, const std::string& one, const std::string& two, double r1, double r2,
                      std::int64_t started) {
  store::KeptGame game;
  game.id = id;
  game.kind = "quick";
  game.keys[0] = one.empty() ? "" : "SHA256:" + one;
  game.keys[1] = two.empty() ? "" : "SHA256:" + two;
  game.names[0] = one.empty() ? "Guest 1" : one;
  game.names[1] = two.empty() ? "Computer (normal)" : two;
  game.before[0] = r1;
  game.before[1] = r2;
  game.started = started;
  game.file = "games/" + id + ".rec";
  return game;
}

// Takes the game by value, so the one passed in stays as it began. The id is unchanged, which is
// what lets a second Keep complete the row the first one made.
store::KeptGame Over(store::KeptGame game, int winner, const std::string& how, int rounds, std::int64_t seconds,
                     std::int64_t bytes) {
  game.winner = winner;
  game.how = how;
  game.rounds = rounds;
  game.seconds = seconds;
  game.bytes = bytes;
  return game;
}

class GamesTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    backend_ = std::make_unique<Backend>(GetParam());
    // Skipping here leaves opened_ without a store; googletest then doesn't run the test's body,
    // so S() is not reached.
    if (backend_->Missing()) GTEST_SKIP() << "no PostgreSQL cluster: BRICKDUEL_TEST_PG is not set";
    Reopen();
  }
  void Reopen() {
    // The old store is let go before the next is opened. With the second assignment alone, both
    // would be open on the same database for a moment, as its right side runs first.
    opened_ = {};
    opened_ = backend_->Open();
    ASSERT_TRUE(opened_.store) << opened_.error;
  }
  // Needs an open store: after opened_ is emptied, Reopen must come before the next call.
  store::Store& S() { return *opened_.store; }
  void Keep(const store::KeptGame& game) {
    store::Got<store::Done> kept = S().KeepGame(game);
    ASSERT_TRUE(kept) << kept.error;
  }
  std::vector<std::string> Ids(const store::Got<std::vector<store::KeptGame>>& got) {
    // An EXPECT, since the ASSERT macros return without a value and can't be used in a function
    // that returns one.
    EXPECT_TRUE(got) << got.error;
    std::vector<std::string> ids;
    for (const store::KeptGame& game : got.value) ids.push_back(game.id);
    return ids;
  }

  // Declared before opened_, so it is destroyed after it: the store closes before its database and
  // folder are removed.
  std::unique_ptr<Backend> backend_;
  store::Opened opened_;
};

TEST_P(GamesTest, ARowFromTheStartCompletedAtTheEndWithItsRatingsAfter) {
  const store::KeptGame begun = Going("s1-1", "alice", "bob", 1500, 1600, 1800000000);
  Keep(begun);
  store::Got<store::KeptGame> found = S().GameById("s1-1");
  ASSERT_TRUE(found) << found.error;
  // An empty how marks a game still going.
  EXPECT_EQ(found.value.how, "");
  EXPECT_EQ(found.value.winner, 0);
  EXPECT_FALSE(found.value.rated);

  Keep(Over(begun, 2, "topped out", 3, 95, 12345));
  // The rated result under the same id: the ratings after come from it.
  ASSERT_TRUE(S().Record({"s1-1", "SHA256:alice", "SHA256:bob", "", store::Winner::Second, true, 1800000095}));
  found = S().GameById("s1-1");
  ASSERT_TRUE(found) << found.error;
  const store::KeptGame& g = found.value;
  EXPECT_EQ(g.kind, "quick");
  EXPECT_TRUE(g.open);
  EXPECT_EQ(g.keys[0], "SHA256:alice");
  EXPECT_EQ(g.keys[1], "SHA256:bob");
  EXPECT_EQ(g.names[0], "alice");
  EXPECT_DOUBLE_EQ(g.before[0], 1500);
  EXPECT_DOUBLE_EQ(g.before[1], 1600);
  EXPECT_EQ(g.winner, 2);
  EXPECT_EQ(g.how, "topped out");
  EXPECT_EQ(g.rounds, 3);
  EXPECT_EQ(g.started, 1800000000);
  EXPECT_EQ(g.seconds, 95);
  EXPECT_EQ(g.bytes, 12345);
  EXPECT_EQ(g.file, "games/s1-1.rec");
  ASSERT_TRUE(g.rated);
  EXPECT_LT(g.after[0], 1500);  // alice lost (people start at 1500)
  // Bob's 1600 is only what the kept game was told. His result moves him from the starting 1500,
  // so that is the number to compare with.
  EXPECT_GT(g.after[1], 1500);

  // Against the computer the result calls the person first, whatever side.
  store::KeptGame computer = Going("s1-2", "", "carol", 1450, 1500, 1800000100);
  computer.keys[0].clear();
  computer.names[0] = "Computer (normal)";
  Keep(Over(computer, 2, "topped out", 2, 60, 100));
  // The level has to be known before a result against it is recorded, or the result is refused.
  ASSERT_TRUE(S().SetLevel({"normal", {1450, 50, 0.06}}));
  // Carol is second in the kept game (winner 2) but first in the result (First won), so the
  // ratings after must be swapped on reading: the level's 1450 goes to after[0], carol's to
  // after[1].
  ASSERT_TRUE(S().Record({"s1-2", "SHA256:carol", "", "normal", store::Winner::First, true, 1800000160}));
  found = S().GameById("s1-2");
  ASSERT_TRUE(found && found.value.rated);
  EXPECT_DOUBLE_EQ(found.value.after[0], 1450);  // a level never moves
  EXPECT_GT(found.value.after[1], 1500);
}

TEST_P(GamesTest, APersonsGamesLatestFirstAndTheBestOpenOnes) {
  Keep(Over(Going("a-1", "alice", "bob", 1500, 1500, 1000), 1, "topped out", 2, 60, 10));
  Keep(Over(Going("a-2", "alice", "", 1500, 0, 2000), 0, "stopped", 1, 5, 10));
  Keep(Over(Going("a-3", "bob", "carol", 1900, 1800, 3000), 1, "forfeit", 4, 200, 10));
  store::KeptGame room = Over(Going("a-4", "alice", "carol", 2500, 2500, 4000), 1, "topped out", 2, 60, 10);
  room.kind = "room";
  room.open = false;
  Keep(room);
  Keep(Going("a-5", "dave", "erin", 2600, 2600, 5000));  // still going: not among the best
  store::KeptGame lost = Over(Going("a-6", "frank", "gina", 2700, 2700, 6000), 1, "topped out", 2, 60, 0);
  lost.file.clear();  // its recording is gone
  Keep(lost);

  // The room game counts among a person's own games, though not among the best.
  EXPECT_EQ(Ids(S().GamesOf("SHA256:alice", 10, 0)), (std::vector<std::string>{"a-4", "a-2", "a-1"}));
  // A limit of 1 after skipping 1: a-4 is passed over and a-2 is next.
  EXPECT_EQ(Ids(S().GamesOf("SHA256:alice", 1, 1)), (std::vector<std::string>{"a-2"}));
  EXPECT_EQ(Ids(S().GamesOf("SHA256:nobody", 10, 0)), (std::vector<std::string>{}));
  EXPECT_EQ(Ids(S().BestGames(0, 10, 0)), (std::vector<std::string>{"a-3", "a-1", "a-2"}));
  // The first argument is the earliest start allowed: 1500 leaves out a-1, begun at 1000, and
  // keeps a-2, begun at 2000.
  EXPECT_EQ(Ids(S().BestGames(1500, 10, 0)), (std::vector<std::string>{"a-3", "a-2"}));
  EXPECT_EQ(Ids(S().BestGames(0, 1, 1)), (std::vector<std::string>{"a-1"}));
  // Rooms and games still going are listed here too; only a-6, whose file is empty, is absent.
  EXPECT_EQ(Ids(S().RecordedGames()), (std::vector<std::string>{"a-1", "a-2", "a-3", "a-4", "a-5"}));

  // The row outlives its recording: only the file and the byte count are cleared.
  ASSERT_TRUE(S().DropRecording("a-1"));
  store::Got<store::KeptGame> dropped = S().GameById("a-1");
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped.value.file, "");
  EXPECT_EQ(dropped.value.bytes, 0);
}

TEST_P(GamesTest, IdsOutsideTheirAlphabetAreNeitherKeptNorLookedUp) {
  for (const char* id : {"", "../x", "A-1", "a b", "a/b", "a.rec"}) {
    store::KeptGame game = Going(id, "alice", "bob", 1500, 1500, 1);
    EXPECT_FALSE(S().KeepGame(game)) << id;
    store::Got<store::KeptGame> found = S().GameById(id);
    // Looking up a bad id is no error: it succeeds with an empty game, while keeping one fails.
    ASSERT_TRUE(found) << found.error;
    EXPECT_EQ(found.value.id, "") << id;
  }
  EXPECT_EQ(backend_->Query("SELECT count(*) FROM games"), "0");
}

TEST_P(GamesTest, AnOlderDatabaseGainsKeptGamesAndKeepsItsResults) {
  ASSERT_TRUE(S().Record({"old-1", "SHA256:alice", "SHA256:bob", "", store::Winner::First, true, 1800000000}));
  // The store is closed before its tables are changed behind its back, and the next opening is
  // what brings the schema up to date.
  opened_ = {};
  ASSERT_EQ(backend_->Sql("DROP TABLE games"), "");
  ASSERT_EQ(backend_->Sql("DROP TABLE keys"), "");  // a later step's
  ASSERT_EQ(backend_->Sql("UPDATE schema_version SET version = 1"), "");
  Reopen();
  EXPECT_EQ(backend_->Query("SELECT version FROM schema_version"), std::to_string(store::kSchemaVersion));
  EXPECT_EQ(backend_->Query("SELECT count(*) FROM results"), "1");
  // Shows that the new table takes rows, not only that the version number moved.
  Keep(Going("new-1", "alice", "bob", 1500, 1500, 1800000100));
  EXPECT_EQ(backend_->Query("SELECT count(*) FROM games"), "1");
}

INSTANTIATE_TEST_SUITE_P(Both, GamesTest, ::testing::Values(Kind::Sqlite, Kind::Postgres),
                         [](const ::testing::TestParamInfo<Kind>& info) { return storetest::NameOf(info.param); });

}  // namespace
