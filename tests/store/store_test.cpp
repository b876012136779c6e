// The store's contract, the same tests on SQLite and on PostgreSQL: people
// and names, a result recorded once with both ratings moved as Glicko-2
// says, the computer's fixed levels, unrated games, refusals that leave no
// trace, the leaderboard, the CSV export, and a newer schema refused
// untouched.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "store/backends.h"
#include "store/sql.h"

namespace {

using storetest::Backend;
using storetest::Kind;

// The prefix "SHA256:" is added here, so tests pass bare names. An empty second stays empty
// instead of becoming a bare prefix: that marks a game against the computer, and the caller then
// fills in level. The result is rated unless the caller clears the flag.
store::GameResult Game(std::string id, std::string first, std::string second, store::Winner winner,
                       std::int64_t time = 1800000000) {
  return {std::move(id), "SHA256:" + first, second.empty() ? "" : "SHA256:" + second, "", winner, true, time};
}

// Each test gets a new fixture, and so its own Backend, for the kind of database the parameter
// names. Tests may therefore reuse ids such as "alice" freely.
class StoreTest : public ::testing::TestWithParam<Kind> {
 protected:
  // GTEST_SKIP returns from SetUp at once, so no store is opened, and gtest then leaves out the
  // test's body as well.
  void SetUp() override {
    backend_ = std::make_unique<Backend>(GetParam());
    if (backend_->Missing()) GTEST_SKIP() << "no PostgreSQL cluster: BRICKDUEL_TEST_PG is not set";
    Reopen();
  }
  void Reopen() {
    // Lets go of the old store before the next one opens. Assigning the new one directly would
    // have both alive at once, which is not what a restart looks like.
    opened_ = {};
    opened_ = backend_->Open();
    ASSERT_TRUE(opened_.store) << opened_.error;
  }
  store::Store& S() { return *opened_.store; }
  // Looking a person up also creates them at the starting rating if the fingerprint is new. A test
  // that checks that nobody was made must therefore ask People() and not this helper.
  store::Person P(const std::string& name) {
    store::Got<store::Person> got = S().PersonFor("SHA256:" + name);
    EXPECT_TRUE(got) << got.error;
    return got.value;
  }

  // Declared before opened_, so destroyed after it: the store closes while its backend still
  // exists.
  std::unique_ptr<Backend> backend_;
  store::Opened opened_;
};

TEST_P(StoreTest, PeopleAreKnownByKeyAndNamedOnce) {
  const store::Person alice = P("alice");
  EXPECT_GT(alice.id, 0);
  EXPECT_EQ(alice.fingerprint, "SHA256:alice");
  EXPECT_EQ(alice.name, "");
  // The starting values of Glicko-2: rating 1500, deviation 350, volatility 0.06.
  EXPECT_DOUBLE_EQ(alice.rating.rating, 1500);
  EXPECT_DOUBLE_EQ(alice.rating.deviation, 350);
  EXPECT_DOUBLE_EQ(alice.rating.volatility, 0.06);
  EXPECT_EQ(alice.games, 0);
  // A second lookup finds the same row and does not make another person.
  EXPECT_EQ(P("alice").id, alice.id);
  const store::Person bob = P("bob");
  EXPECT_NE(bob.id, alice.id);

  EXPECT_EQ(S().SetName(alice.id, "Alice").value, store::Naming::Set);
  // Names are unique without regard to case, so "ALICE" collides with "Alice". Taken is an
  // ordinary answer carried in the value, unlike the malformed names below, which come back as
  // errors.
  EXPECT_EQ(S().SetName(bob.id, "ALICE").value, store::Naming::Taken);
  EXPECT_EQ(S().SetName(bob.id, "Bob = B").value, store::Naming::Set);
  // Setting one's own name again must not count as a collision with oneself.
  EXPECT_EQ(S().SetName(alice.id, "Alice").value, store::Naming::Set);
  EXPECT_EQ(P("alice").name, "Alice");
  EXPECT_EQ(P("bob").name, "Bob = B");

  // In turn: too short, 17 characters, a leading space, a trailing space, a control character, a
  // byte outside ASCII, and empty.
  for (const char* bad : {"ab", "seventeen chars!!", " Lead", "Trail ", "tab\there", "caf\xc3\xa9", ""})
    EXPECT_FALSE(S().SetName(alice.id, bad)) << bad;
  // An id beyond both people's, so that no row has it.
  EXPECT_FALSE(S().SetName(alice.id + bob.id + 100, "Nobody"));
  EXPECT_FALSE(S().PersonFor(""));
  EXPECT_FALSE(S().PersonFor("two words"));
  EXPECT_EQ(P("alice").name, "Alice");
}

TEST_P(StoreTest, ResultMovesBothRatingsOnceAndARetryChangesNothing) {
  const store::GameResult game = Game("g1", "alice", "bob", store::Winner::First, 1800000123);
  store::Got<store::Recorded> got = S().Record(game);
  ASSERT_TRUE(got) << got.error;
  // Two default ratings and a score of 1.0, a win for the first. The expected values come from the
  // rating code itself, so this checks what the store feeds it and keeps, not the formula. In
  // numbers, 1500 and 1500 become about 1662.21 and 1337.79.
  const rating::Pair expected = rating::RateGame({}, {}, 1.0);
  EXPECT_EQ(got.value.how, store::Recorded::How::Written);
  EXPECT_DOUBLE_EQ(got.value.first_rating, expected.first.rating);
  EXPECT_DOUBLE_EQ(got.value.first_change, expected.first.rating - 1500);
  EXPECT_DOUBLE_EQ(got.value.second_rating, expected.second.rating);
  EXPECT_DOUBLE_EQ(got.value.second_change, expected.second.rating - 1500);
  EXPECT_GT(got.value.first_change, 0);
  EXPECT_LT(got.value.second_change, 0);

  // Run once after the first write and again after the retry. Were the retry applied a second
  // time, games would be 2 and the ratings would have moved further.
  auto check_people = [&] {
    const store::Person alice = P("alice"), bob = P("bob");
    EXPECT_DOUBLE_EQ(alice.rating.rating, expected.first.rating);
    EXPECT_DOUBLE_EQ(alice.rating.deviation, expected.first.deviation);
    EXPECT_DOUBLE_EQ(alice.rating.volatility, expected.first.volatility);
    EXPECT_DOUBLE_EQ(bob.rating.rating, expected.second.rating);
    EXPECT_EQ(alice.games, 1);
    EXPECT_EQ(bob.games, 1);
    EXPECT_EQ(alice.last_played, 1800000123);
  };
  check_people();

  // A retry, even after a restart, finds the result and reports it again.
  Reopen();
  // The same id as before is what makes this a retry. The store object is new by now, so the
  // changes it reports must have been kept in the database with the result.
  store::Got<store::Recorded> again = S().Record(game);
  ASSERT_TRUE(again) << again.error;
  EXPECT_EQ(again.value.how, store::Recorded::How::AlreadyThere);
  EXPECT_DOUBLE_EQ(again.value.first_change, got.value.first_change);
  EXPECT_DOUBLE_EQ(again.value.second_change, got.value.second_change);
  check_people();

  store::Got<std::vector<store::StoredResult>> results = S().Results();
  ASSERT_TRUE(results) << results.error;
  // One row, not two: the retry added nothing.
  ASSERT_EQ(results.value.size(), 1u);
  const store::GameResult& kept = results.value[0].game;
  EXPECT_EQ(kept.id, "g1");
  EXPECT_EQ(kept.first, "SHA256:alice");
  EXPECT_EQ(kept.second, "SHA256:bob");
  EXPECT_EQ(kept.level, "");
  EXPECT_EQ(kept.winner, store::Winner::First);
  EXPECT_TRUE(kept.rated);
  EXPECT_EQ(kept.time, 1800000123);
  // Read past the store, straight from the database; Query gives its answer as text.
  EXPECT_EQ(backend_->Query("SELECT version FROM schema_version"), std::to_string(store::kSchemaVersion));
}

TEST_P(StoreTest, ComputerLevelsKeepTheirRatings) {
  ASSERT_TRUE(S().SetLevel({"level3", {1400, 30, 0}}));
  ASSERT_TRUE(S().SetLevel({"level5", {1800, 40, 0}}));
  // Setting a level that exists replaces its values, hence two levels below and not three.
  ASSERT_TRUE(S().SetLevel({"level3", {1450, 35, 0}}));  // measured again
  store::Got<std::vector<store::Level>> levels = S().Levels();
  ASSERT_TRUE(levels) << levels.error;
  ASSERT_EQ(levels.value.size(), 2u);
  EXPECT_EQ(levels.value[0].name, "level3");
  EXPECT_DOUBLE_EQ(levels.value[0].rating.rating, 1450);
  EXPECT_DOUBLE_EQ(levels.value[0].rating.deviation, 35);

  store::GameResult game = Game("c1", "alice", "", store::Winner::First);
  // With second empty, the level is the opponent. A result needs exactly one of the two.
  game.level = "level5";
  store::Got<store::Recorded> got = S().Record(game);
  ASSERT_TRUE(got) << got.error;
  // The level as the opponent, and a score of 1.0 for alice's win. Glicko-2 uses only the
  // opponent's rating and deviation, so the volatility of 0 given to SetLevel and the 0.06 here
  // lead to the same result.
  const rating::Game played[] = {{{1800, 40, 0.06}, 1.0}};
  const rating::Rating expected = rating::Update({}, played);
  EXPECT_DOUBLE_EQ(got.value.first_rating, expected.rating);
  EXPECT_DOUBLE_EQ(P("alice").rating.rating, expected.rating);
  // The computer's side reports the level's own rating and no change: playing a level never moves
  // it, as the next look at Levels confirms.
  EXPECT_DOUBLE_EQ(got.value.second_rating, 1800);
  EXPECT_DOUBLE_EQ(got.value.second_change, 0);
  EXPECT_DOUBLE_EQ(S().Levels().value[1].rating.rating, 1800);
  EXPECT_EQ(S().Results().value.at(0).game.level, "level5");

  // A level that does not exist: refused, and the newcomer it named was
  // not made either (one transaction).
  game = Game("c2", "carol", "", store::Winner::Second);
  game.level = "level9";
  EXPECT_FALSE(S().Record(game));
  EXPECT_EQ(S().Results().value.size(), 1u);
  // Only alice. Asking for carol through P would have created her and hidden what is being
  // checked.
  EXPECT_EQ(S().People().value.size(), 1u);
}

TEST_P(StoreTest, UnratedGamesAreKeptWithoutMovingRatings) {
  store::GameResult game = Game("u1", "alice", "bob", store::Winner::Draw, 1800000500);
  game.rated = false;
  store::Got<store::Recorded> got = S().Record(game);
  ASSERT_TRUE(got) << got.error;
  // A draw between two equal ratings would leave both at 1500 even if it were rated. The deviation
  // and the count of games below tell the cases apart: a rated game brings 350 down to about 290.
  EXPECT_DOUBLE_EQ(got.value.first_change, 0);
  EXPECT_DOUBLE_EQ(got.value.second_change, 0);
  const store::Person alice = P("alice");
  EXPECT_DOUBLE_EQ(alice.rating.rating, 1500);
  EXPECT_DOUBLE_EQ(alice.rating.deviation, 350);
  // games counts rated games only, while last_played moves on for unrated ones too.
  EXPECT_EQ(alice.games, 0);
  EXPECT_EQ(alice.last_played, 1800000500);
  const store::StoredResult kept = S().Results().value.at(0);
  EXPECT_FALSE(kept.game.rated);
  EXPECT_EQ(kept.game.winner, store::Winner::Draw);
}

// A pair's rated games lately, either of them first: what the server's
// rule on farming counts; kept across a restart, as the results are.
TEST_P(StoreTest, RatedGamesBetweenAPairSinceATime) {
  const std::int64_t t = 1800000000;
  std::vector<store::GameResult> games = {
      Game("p1", "alice", "bob", store::Winner::First, t),
      Game("p2", "bob", "alice", store::Winner::First, t + 100),
      Game("p3", "alice", "carol", store::Winner::First, t + 200),
      Game("p4", "alice", "bob", store::Winner::Second, t + 300),
      Game("p5", "alice", "", store::Winner::First, t + 400),
  };
  // p4 is between the right pair but unrated, so it must not be counted; p5 is against the
  // computer and belongs to no pair.
  games[3].rated = false;
  games[4].level = "Normal";
  // The level has to exist before the batch is recorded, since a result naming an unknown level is
  // refused along with its whole batch.
  ASSERT_TRUE(S().SetLevel({"Normal", {1500, 100, 0.06}}));
  ASSERT_TRUE(S().RecordAll(games));
  const std::int64_t alice = P("alice").id, bob = P("bob").id, carol = P("carol").id;
  Reopen();
  struct Case {
    std::int64_t One, Two, Since, Count;
  };
  // The start time is inclusive. From t, alice and bob have p1 (at t) and p2 (at t + 100), in
  // either order of asking; from t + 1 only p2 is left, and from t + 101 nothing, as p4 is
  // unrated. Alice and carol have p3, and bob and carol never met.
  for (const Case& c : std::vector<Case>{{alice, bob, t, 2}, {bob, alice, t, 2}, {alice, bob, t + 1, 1},
                                         {alice, bob, t + 101, 0}, {alice, carol, 0, 1}, {bob, carol, 0, 0}}) {
    store::Got<std::vector<std::string>> got = S().RatedBetween(c.One, c.Two, c.Since);
    ASSERT_TRUE(got) << got.error;
    EXPECT_EQ(static_cast<std::int64_t>(got.value.size()), c.Count) << c.One << " " << c.Two << " since " << c.Since;
  }
  // The ids come back, the earlier game first.
  EXPECT_EQ(S().RatedBetween(alice, bob, t).value, (std::vector<std::string>{"p1", "p2"}));
}

TEST_P(StoreTest, MalformedResultsAreRefusedWithoutATrace) {
  // Names a person and a level as the opponent at once, the opposite mistake to m3's neither.
  store::GameResult both = Game("m4", "alice", "bob", store::Winner::First);
  both.level = "level1";
  const store::GameResult cases[] = {
      Game("", "alice", "bob", store::Winner::First),
      Game("an id", "alice", "bob", store::Winner::First),
      {"m2", "", "SHA256:bob", "", store::Winner::First, true, 1},
      Game("m3", "alice", "", store::Winner::First),  // neither a person nor a level
      both,
      Game("m5", "alice", "alice", store::Winner::First),
      {"m6", "SHA256:a\nb", "SHA256:bob", "", store::Winner::First, true, 1},
  };
  for (const store::GameResult& game : cases) {
    store::Got<store::Recorded> got = S().Record(game);
    EXPECT_FALSE(got) << game.id;
    // Errors must stay on one line even when the input does not: m6's fingerprint holds a newline,
    // which must not reach the message as it is.
    EXPECT_EQ(got.error.find('\n'), std::string::npos) << got.error;
  }
  EXPECT_TRUE(S().Results().value.empty());
  // Several cases name a well-formed person beside the bad part, so this also shows that checking
  // comes before anyone is created.
  EXPECT_TRUE(S().People().value.empty());
}

TEST_P(StoreTest, LeaderboardTopAndOwnPlace) {
  // a beats b, c beats d, a beats c; e and f play nobody rated; g beats h
  // and i beats j from the same start, so g and i tie (g came first).
  int n = 0;
  // The counter gives every game a fresh id; a repeated one would be taken for a retry and move
  // nothing. The winner is passed as first, so Winner::First fits every call.
  auto play = [&](const char* winner, const char* loser, bool rated = true) {
    store::GameResult game = Game("l" + std::to_string(++n), winner, loser, store::Winner::First);
    game.rated = rated;
    ASSERT_TRUE(S().Record(game));
  };
  play("a", "b");
  play("c", "d");
  play("a", "c");
  play("e", "f", false);
  play("g", "h");
  play("i", "j");
  P("idle");

  store::Got<std::vector<store::Person>> all = S().Top(100);
  ASSERT_TRUE(all) << all.error;
  ASSERT_EQ(all.value.size(), 8u);  // not e, f (unrated only) nor idle
  // Higher ratings come first, and equal ratings go by the lower id, the person who was known
  // earlier.
  for (std::size_t i = 1; i < all.value.size(); ++i) {
    const store::Person &above = all.value[i - 1], &below = all.value[i];
    EXPECT_TRUE(above.rating.rating > below.rating.rating ||
                (above.rating.rating == below.rating.rating && above.id < below.id));
  }
  EXPECT_EQ(all.value[0].fingerprint, "SHA256:a");
  // Place counts from 1 and must agree with the order of Top for everyone listed.
  for (std::size_t i = 0; i < all.value.size(); ++i)
    EXPECT_EQ(S().Place(all.value[i].id).value, static_cast<std::int64_t>(i + 1)) << all.value[i].fingerprint;
  const store::Person g = P("g"), i = P("i");
  EXPECT_DOUBLE_EQ(g.rating.rating, i.rating.rating);
  // A tie does not share a place: i stands directly below g.
  EXPECT_EQ(S().Place(i.id).value, S().Place(g.id).value + 1);
  // Place 0 means no place, for those who have played no rated game.
  for (const char* nobody : {"e", "f", "idle"}) EXPECT_EQ(S().Place(P(nobody).id).value, 0) << nobody;

  store::Got<std::vector<store::Person>> top = S().Top(3);
  ASSERT_EQ(top.value.size(), 3u);
  EXPECT_EQ(top.value[2].id, all.value[2].id);
  // Ten players, a to j, and idle: people without a place are still people.
  EXPECT_EQ(S().People().value.size(), 11u);
}

TEST_P(StoreTest, ExportWritesEveryoneAsSafeCsv) {
  ASSERT_TRUE(S().Record(Game("e1", "alice", "bob", store::Winner::First, 1800000000)));
  ASSERT_TRUE(S().SetName(P("alice").id, "=HYPERLINK(1)").value == store::Naming::Set);
  ASSERT_TRUE(S().SetName(P("bob").id, "Bob \"B\"").value == store::Naming::Set);
  // Created by the lookup alone, with no name and no games, which gives the last row its empty
  // name and empty date.
  P("carol");
  const std::string path = backend_->Folder() + "/ratings.csv";
  ASSERT_EQ(store::ExportCsv(S(), path), "");
  std::ifstream in(path);
  std::stringstream csv;
  csv << in.rdbuf();
  // The apostrophe before = makes a spreadsheet take the name as text, and quotes inside a name
  // are doubled. Rows do not go by rating: bob at 1337.79 stands above carol at 1500.
  EXPECT_EQ(csv.str(),
            "name,rating,deviation,volatility,games,last played\n"
            "\"'=HYPERLINK(1)\",1662.21,290.23,0.060000,1,2027-01-15T08:00:00Z\n"
            "\"Bob \"\"B\"\"\",1337.79,290.23,0.060000,1,2027-01-15T08:00:00Z\n"
            "\"\",1500.00,350.00,0.060000,0,\n");
  EXPECT_NE(store::ExportCsv(S(), backend_->Folder() + "/missing/ratings.csv"), "");
}

TEST_P(StoreTest, NewerSchemaIsRefusedUntouched) {
  ASSERT_TRUE(S().Record(Game("n1", "alice", "bob", store::Winner::First)));
  // Closed before the version is changed, so that the snapshot below is taken with no store open
  // and only the refused opening lies between it and the comparison.
  opened_ = {};
  ASSERT_EQ(backend_->Sql("UPDATE schema_version SET version = 99"), "");
  const auto before = storetest::Contents(backend_->Folder());
  store::Opened refused = backend_->Open();
  EXPECT_FALSE(refused.store);
  EXPECT_NE(refused.error.find("schema version 99"), std::string::npos) << refused.error;
  EXPECT_EQ(refused.error.find('\n'), std::string::npos);
  EXPECT_EQ(storetest::Contents(backend_->Folder()), before);
  // Asked of the database too, as a folder's contents cannot speak for rows kept by a PostgreSQL
  // server.
  EXPECT_EQ(backend_->Query("SELECT version FROM schema_version"), "99");
  EXPECT_EQ(backend_->Query("SELECT count(*) FROM results"), "1");
}

// A data folder the server cannot use: one line, nothing made in it.
TEST_P(StoreTest, UnusableDataFolderIsRefused) {
  opened_ = {};
  const std::string folder = backend_->Folder();
  const std::string file = folder + "/plain-file";
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // used as a folder.
  std::ofstream(file) << "x";
  store::Options options = backend_->Options();
  for (const std::string& where : {folder + "/missing", file}) {
    options.data_dir = where;
    store::Opened refused = store::Open(options);
    EXPECT_FALSE(refused.store) << where;
    EXPECT_NE(refused.error, "");
    EXPECT_EQ(refused.error.find('\n'), std::string::npos);
  }
  // Read-only: tried as an ordinary user, as root writes anywhere.
  const auto before = storetest::Contents(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  options.data_dir = folder;
  // The outcome comes back as a number: 0 for the refusal expected, 1 if the store opened, 2 if
  // the message lacks "read-only" or runs over a line.
  const int status = storetest::AsOrdinaryUser([&] {
    store::Opened refused = store::Open(options);
    if (refused.store) return 1;
    return refused.error.find("read-only") != std::string::npos && refused.error.find('\n') == std::string::npos
               ? 0
               : 2;
  });
  ::chmod(folder.c_str(), 0700);
  // Checked only after the folder is writable again, so a failure here does not leave it locked.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(storetest::Contents(folder), before);
}


// SQLite's file: in WAL mode, and a connection that enforces foreign keys.
TEST(SqliteFile, WalAndForeignKeys) {
  Backend backend(Kind::Sqlite);
  {
    // The inner scope closes the store first. WAL mode is recorded in the database file, so a
    // later connection still sees it.
    store::Opened opened = backend.Open();
    ASSERT_TRUE(opened.store) << opened.error;
  }
  EXPECT_EQ(backend.Query("PRAGMA journal_mode"), "wal");
  // SQLite switches foreign keys on per connection, not per file, so this has to be tried on a
  // connection made by OpenSqlite itself.
  store::OpenedDb db = store::OpenSqlite(backend.Folder() + "/ratings.sqlite3");
  ASSERT_TRUE(db.db) << db.error;
  // Neither person 12345 nor the level 'nolevel' exists in this new database.
  store::Reply dangling = db.db->Run(
      "INSERT INTO results (id, first_id, winner, rated, first_rating, first_change, second_rating,"
      " second_change, played, level) VALUES ('x', 12345, 'first', 1, 0, 0, 0, 0, 0, 'nolevel')");
  EXPECT_FALSE(dangling);
  EXPECT_NE(dangling.error.find("FOREIGN KEY"), std::string::npos) << dangling.error;
}

}  // namespace

namespace {

// Many results in one transaction come out exactly as one at a time: the
// same person in several, a repeat within the batch, one already written.
TEST_P(StoreTest, ABatchIsTheSameAsOneAtATime) {
  ASSERT_TRUE(S().SetLevel({"level2", {1300, 30, 0}}));
  std::vector<store::GameResult> games = {
      Game("b1", "alice", "bob", store::Winner::First, 1800000001),
      Game("b2", "bob", "carol", store::Winner::Draw, 1800000002),
      Game("b3", "carol", "alice", store::Winner::Second, 1800000003),
      Game("b4", "dave", "", store::Winner::Second, 1800000004),
      Game("b2", "bob", "carol", store::Winner::Draw, 1800000002),
      Game("b5", "alice", "dave", store::Winner::First, 1800000005),
  };
  games[3].level = "level2";
  games[5].rated = false;
  // Written before the batch, so that b1 is already there when the batch reaches it.
  ASSERT_TRUE(S().Record(games[0]));

  // The yardstick is SQLite one at a time, whichever database is under test, so PostgreSQL has to
  // agree with it as well.
  storetest::Backend single(Kind::Sqlite);
  store::Opened one = single.Open();
  ASSERT_TRUE(one.store) << one.error;
  ASSERT_TRUE(one.store->SetLevel({"level2", {1300, 30, 0}}));
  std::vector<store::Recorded> expected;
  for (const store::GameResult& game : games) expected.push_back(one.store->Record(game).value);

  store::Got<std::vector<store::Recorded>> got = S().RecordAll(games);
  ASSERT_TRUE(got) << got.error;
  ASSERT_EQ(got.value.size(), games.size());
  for (std::size_t i = 0; i < games.size(); ++i) {
    // Index 0 is b1, written beforehand, and index 4 is the second b2. This is not compared with
    // expected, because the single store met b1 for the first time and reports it as Written.
    EXPECT_EQ(got.value[i].how, i == 0 || i == 4 ? store::Recorded::How::AlreadyThere : store::Recorded::How::Written) << i;
    // Exact equality, not nearly equal: batching must do the same arithmetic in the same order.
    EXPECT_EQ(got.value[i].first_rating, expected[i].first_rating) << i;
    EXPECT_EQ(got.value[i].second_change, expected[i].second_change) << i;
  }
  std::vector<store::Person> batch = S().People().value, alone = one.store->People().value;
  ASSERT_EQ(batch.size(), alone.size());
  for (std::size_t i = 0; i < batch.size(); ++i) {
    EXPECT_EQ(batch[i].fingerprint, alone[i].fingerprint);
    EXPECT_EQ(batch[i].rating.rating, alone[i].rating.rating) << batch[i].fingerprint;
    EXPECT_EQ(batch[i].rating.deviation, alone[i].rating.deviation) << batch[i].fingerprint;
    EXPECT_EQ(batch[i].games, alone[i].games) << batch[i].fingerprint;
    EXPECT_EQ(batch[i].last_played, alone[i].last_played) << batch[i].fingerprint;
  }
  // Six entries, but b2 appears twice: b1 to b5.
  EXPECT_EQ(S().Results().value.size(), 5u);

  // A batch with one result the database refuses is refused whole.
  std::vector<store::GameResult> spoiled = {Game("b6", "erin", "frank", store::Winner::First),
                                            Game("b7", "erin", "", store::Winner::First)};
  spoiled[1].level = "no-such-level";
  EXPECT_FALSE(S().RecordAll(spoiled));
  EXPECT_EQ(S().Results().value.size(), 5u);
  // alice, bob, carol and dave; neither erin nor frank remains.
  EXPECT_EQ(S().People().value.size(), 4u);
}

// Runs every StoreTest once for each database, with the database's name in the test's name.
INSTANTIATE_TEST_SUITE_P(Both, StoreTest, ::testing::Values(Kind::Sqlite, Kind::Postgres),
                         [](const auto& info) { return storetest::NameOf(info.param); });

}  // namespace
