// A person's keys in the store, the same tests on SQLite and PostgreSQL:
// keys linked into one person (one name, one rating, one history, whichever
// key plays), who stays when two people become one, what cannot be linked,
// keys removed but never the last, and a database of the schema before keys
// brought up to date.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "store/backends.h"
#include "store/sql.h"

namespace {

using storetest::Backend;
using storetest::Kind;

class KeysTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    backend_ = std::make_unique<Backend>(GetParam());
    if (backend_->Missing()) GTEST_SKIP() << "no PostgreSQL cluster: BRICKDUEL_TEST_PG is not set";
    Reopen();
  }
  void Reopen() {
    opened_ = {};
    opened_ = backend_->Open();
    ASSERT_TRUE(opened_.store) << opened_.error;
  }
  store::Store& S() { return *opened_.store; }
  store::Person P(const std::string& key) {
    store::Got<store::Person> got = S().PersonFor(key);
    EXPECT_TRUE(got) << got.error;
    return got.value;
  }
  void Name(const std::string& key, const std::string& name) {
    store::Got<store::Naming> named = S().SetName(P(key).id, name);
    ASSERT_TRUE(named) << named.error;
    ASSERT_EQ(named.value, store::Naming::Set);
  }
  void Play(const std::string& id, const std::string& one, const std::string& two, store::Winner winner) {
    store::Got<store::Recorded> got = S().Record({id, one, two, "", winner, true, 1800000000});
    ASSERT_TRUE(got) << got.error;
  }
  store::Linked Link(const std::string& offeredBy, const std::string& joining) {
    store::Got<store::Linked> got = S().Link(P(offeredBy).id, joining);
    EXPECT_TRUE(got) << got.error;
    return got.value;
  }
  std::vector<std::string> KeysOf(const std::string& key) {
    store::Got<std::vector<store::Key>> got = S().KeysOf(P(key).id);
    EXPECT_TRUE(got) << got.error;
    std::vector<std::string> keys;
    for (const store::Key& k : got.value) keys.push_back(k.fingerprint);
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  std::unique_ptr<Backend> backend_;
  store::Opened opened_;
};

TEST_P(KeysTest, AKeyIsSeenWithItsKindAndTime) {
  ASSERT_TRUE(S().SawKey("SHA256:ann", "ssh ssh-ed25519", 1800000000));
  ASSERT_TRUE(S().SawKey("SHA256:ann", "", 1800000500));  // a kind not said keeps the one known
  store::Got<std::vector<store::Key>> keys = S().KeysOf(P("SHA256:ann").id);
  ASSERT_TRUE(keys) << keys.error;
  ASSERT_EQ(keys.value.size(), 1u);
  EXPECT_EQ(keys.value[0].fingerprint, "SHA256:ann");
  EXPECT_EQ(keys.value[0].kind, "ssh ssh-ed25519");
  EXPECT_EQ(keys.value[0].last_seen, 1800000500);
}

TEST_P(KeysTest, ALinkedKeyIsThePersonItJoinedWithOneRatingAndOneHistory) {
  Name("SHA256:ann", "ann");
  Play("g1", "SHA256:ann", "SHA256:bo", store::Winner::First);
  const std::int64_t ann = P("SHA256:ann").id;
  P("SHA256:phone");  // arrived once, before linking
  const store::Linked linked = Link("SHA256:ann", "SHA256:phone");
  EXPECT_EQ(linked.how, store::Linked::How::Linked);
  EXPECT_EQ(linked.person, ann);
  EXPECT_EQ(P("SHA256:phone").id, ann);
  EXPECT_EQ(P("SHA256:phone").name, "ann");
  EXPECT_EQ(KeysOf("SHA256:phone"), (std::vector<std::string>{"SHA256:ann", "SHA256:phone"}));

  // Either key plays for the one rating.
  Play("g2", "SHA256:phone", "SHA256:bo", store::Winner::First);
  EXPECT_EQ(P("SHA256:ann").games, 2);
  EXPECT_GT(P("SHA256:ann").rating.rating, 1500);
  store::Got<std::vector<store::Person>> top = S().Top(10);
  ASSERT_TRUE(top) << top.error;
  EXPECT_EQ(top.value.size(), 2u);  // ann and bo

  // One batch with both keys in two games (two devices, two matches) moves the one row twice.
  const double before = P("SHA256:ann").rating.rating;
  const store::GameResult both[] = {{"g3", "SHA256:ann", "SHA256:cy", "", store::Winner::First, true, 1800000100},
                                    {"g4", "SHA256:phone", "SHA256:dee", "", store::Winner::First, true, 1800000100}};
  store::Got<std::vector<store::Recorded>> got = S().RecordAll(both);
  ASSERT_TRUE(got) << got.error;
  EXPECT_EQ(P("SHA256:ann").games, 4);
  EXPECT_NEAR(P("SHA256:ann").rating.rating, got.value[1].first_rating, 1e-9);
  EXPECT_GT(got.value[1].first_rating, got.value[0].first_rating);
  EXPECT_GT(got.value[0].first_rating, before);

  // A person's two keys cannot play each other.
  store::Got<store::Recorded> self = S().Record({"g5", "SHA256:ann", "SHA256:phone", "", store::Winner::First, true, 1});
  EXPECT_FALSE(self);
  EXPECT_EQ(P("SHA256:ann").games, 4);
}

TEST_P(KeysTest, WhoStaysIsTheOneWithRatedGamesAndANameFollows) {
  // The offering key is new and nameless; the joining one has games: the joining person stays.
  Play("g1", "SHA256:old", "SHA256:bo", store::Winner::Second);
  const store::Person old = P("SHA256:old");
  P("SHA256:laptop");
  Name("SHA256:laptop", "lapper");
  EXPECT_EQ(Link("SHA256:laptop", "SHA256:old").person, old.id);
  EXPECT_EQ(P("SHA256:laptop").id, old.id);
  EXPECT_EQ(P("SHA256:laptop").games, 1);
  EXPECT_EQ(P("SHA256:old").name, "lapper");  // the one that stays had none
  EXPECT_EQ(backend_->Query("SELECT count(*) FROM people WHERE lower(name) = 'lapper'"), "1");

  // Both with rated games: refused, nothing changed.
  Play("g2", "SHA256:cy", "SHA256:dee", store::Winner::First);
  EXPECT_EQ(Link("SHA256:cy", "SHA256:old").how, store::Linked::How::BothRated);
  EXPECT_NE(P("SHA256:cy").id, P("SHA256:old").id);
  // Already one person.
  EXPECT_EQ(Link("SHA256:old", "SHA256:laptop").how, store::Linked::How::Already);
  EXPECT_EQ(Link("SHA256:old", "SHA256:old").how, store::Linked::How::Already);
  // A person who is not there.
  EXPECT_FALSE(S().Link(999999, "SHA256:zed"));
}

TEST_P(KeysTest, AKeyIsRemovedButNeverTheLastAndComesBackAsANewPerson) {
  Name("SHA256:ann", "ann");
  Play("g1", "SHA256:ann", "SHA256:bo", store::Winner::First);
  const store::Person ann = P("SHA256:ann");
  Link("SHA256:ann", "SHA256:phone");
  EXPECT_FALSE(S().Unlink(ann.id, "SHA256:bo"));  // not theirs
  // The first key goes: the person keeps their name, rating and results through the other.
  ASSERT_TRUE(S().Unlink(ann.id, "SHA256:ann"));
  EXPECT_EQ(KeysOf("SHA256:phone"), std::vector<std::string>{"SHA256:phone"});
  store::Got<store::Done> last = S().Unlink(ann.id, "SHA256:phone");
  EXPECT_FALSE(last);
  EXPECT_NE(last.error.find("last key"), std::string::npos) << last.error;
  EXPECT_EQ(P("SHA256:phone").id, ann.id);
  EXPECT_EQ(P("SHA256:phone").games, 1);
  store::Got<std::vector<store::StoredResult>> results = S().Results();
  ASSERT_TRUE(results) << results.error;
  ASSERT_EQ(results.value.size(), 1u);
  EXPECT_EQ(results.value[0].game.first, "SHA256:phone");
  // The removed key is somebody new.
  const store::Person again = P("SHA256:ann");
  EXPECT_NE(again.id, ann.id);
  EXPECT_EQ(again.name, "");
  EXPECT_EQ(again.games, 0);
}

TEST_P(KeysTest, APersonsKeptGamesAreEveryKeysGames) {
  store::KeptGame game;
  game.id = "s1-1";
  game.kind = "quick";
  game.keys[0] = "SHA256:phone";
  game.keys[1] = "SHA256:bo";
  game.names[0] = "ann";
  game.names[1] = "bo";
  game.started = 1800000000;
  ASSERT_TRUE(S().KeepGame(game));
  game.id = "s1-2";
  game.keys[0] = "SHA256:ann";
  game.started = 1800000100;
  ASSERT_TRUE(S().KeepGame(game));
  store::Got<std::vector<store::KeptGame>> before = S().GamesOf("SHA256:ann", 10, 0);
  ASSERT_TRUE(before) << before.error;
  EXPECT_EQ(before.value.size(), 1u);
  Link("SHA256:ann", "SHA256:phone");
  for (const char* key : {"SHA256:ann", "SHA256:phone"}) {
    store::Got<std::vector<store::KeptGame>> games = S().GamesOf(key, 10, 0);
    ASSERT_TRUE(games) << games.error;
    ASSERT_EQ(games.value.size(), 2u) << key;
    EXPECT_EQ(games.value[0].id, "s1-2");
  }
}

TEST_P(KeysTest, AnOlderDatabaseGainsEveryPersonsKey) {
  Name("SHA256:ann", "ann");
  Play("g1", "SHA256:ann", "SHA256:bo", store::Winner::First);
  const store::Person ann = P("SHA256:ann");
  opened_ = {};
  ASSERT_EQ(backend_->Sql("DROP TABLE keys"), "");
  ASSERT_EQ(backend_->Sql("UPDATE schema_version SET version = 2"), "");
  Reopen();
  EXPECT_EQ(backend_->Query("SELECT version FROM schema_version"), std::to_string(store::kSchemaVersion));
  EXPECT_EQ(backend_->Query("SELECT count(*) FROM keys"), "2");
  EXPECT_EQ(P("SHA256:ann").id, ann.id);
  EXPECT_EQ(P("SHA256:ann").name, "ann");
  EXPECT_EQ(P("SHA256:ann").games, 1);
  EXPECT_EQ(KeysOf("SHA256:ann"), std::vector<std::string>{"SHA256:ann"});
}

INSTANTIATE_TEST_SUITE_P(Both, KeysTest, ::testing::Values(Kind::Sqlite, Kind::Postgres),
                         [](const ::testing::TestParamInfo<Kind>& info) { return storetest::NameOf(info.param); });

}  // namespace
