// A server killed at any moment never loses or doubles a result: the test
// writer records a stream of results and is killed with SIGKILL at random
// points (some before its first result, inside the schema's creation),
// then run again over the whole stream. Every result is there exactly
// once, every acknowledged one among them, and each rating is what
// replaying the kept results in order gives, to the last bit: no update
// was applied twice or without its result.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>

#include "store/backends.h"

namespace {

using storetest::Backend;
using storetest::Kind;

constexpr int kResults = 400;
constexpr int kKills = 4;

struct Writer {
  pid_t pid = -1;
  FILE* acks = nullptr;
};

Writer StartWriter(const Backend& backend) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const store::Options options = backend.Options();
  const std::string connection = options.ratings.empty() ? "-" : options.ratings;
  const std::string count = std::to_string(kResults);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    ::execl(STORE_WRITER, STORE_WRITER, options.data_dir.c_str(), connection.c_str(), count.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  return {pid, ::fdopen(pipe_fds[0], "r")};
}

// Reads acknowledgements until `count` more arrived (or the writer ended).
void ReadAcks(FILE* acks, int count, std::set<std::string>* acked) {
  char line[64];
  for (int i = 0; (count < 0 || i < count) && std::fgets(line, sizeof line, acks); ++i) {
    std::string text = line;
    if (text.starts_with("ack ")) acked->insert(text.substr(4, text.size() - 5));
  }
}

std::string IdOf(int i) {
  char id[16];
  std::snprintf(id, sizeof id, "r%05d", i);
  return id;
}

// Right after a kill: the results kept are the stream's first m, each once,
// m being what was acknowledged or one more (written, killed before its
// acknowledgement).
void ExpectAckedKept(const Backend& backend, const std::set<std::string>& acked) {
  store::Opened opened = backend.Open();
  ASSERT_TRUE(opened.store) << opened.error;
  store::Got<std::vector<store::StoredResult>> results = opened.store->Results();
  ASSERT_TRUE(results) << results.error;
  const std::size_t m = results.value.size();
  EXPECT_TRUE(m == acked.size() || m == acked.size() + 1) << m << " kept, " << acked.size() << " acknowledged";
  for (std::size_t i = 0; i < m; ++i) EXPECT_EQ(results.value[i].game.id, IdOf(static_cast<int>(i)));
  for (std::size_t i = 0; i < acked.size(); ++i) EXPECT_TRUE(acked.count(IdOf(static_cast<int>(i))));
}

class CrashTest : public ::testing::TestWithParam<Kind> {};

TEST_P(CrashTest, SigkillNeverLosesOrDoublesAResult) {
  Backend backend(GetParam());
  if (backend.Missing()) GTEST_SKIP() << "no PostgreSQL cluster: BRICKDUEL_TEST_PG is not set";
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::set<std::string> acked;

  for (int round = 0; round <= kKills; ++round) {
    Writer run = StartWriter(backend);
    ASSERT_GT(run.pid, 0);
    int status = 0;
    if (round < kKills) {
      // The first kill may land while the schema is being made.
      // Each run acknowledges the stream from its start again; the kill
      // comes among results new to this run.
      const int wait_for =
          round == 0 ? 0
                     : static_cast<int>(acked.size()) + std::uniform_int_distribution<int>(1, kResults / (2 * kKills))(random);
      ReadAcks(run.acks, wait_for, &acked);
      ::usleep(std::uniform_int_distribution<int>(0, round == 0 ? 20000 : 3000)(random));
      ::kill(run.pid, SIGKILL);
      ReadAcks(run.acks, -1, &acked);
      ::waitpid(run.pid, &status, 0);
      ExpectAckedKept(backend, acked);
    } else {
      ReadAcks(run.acks, -1, &acked);
      ::waitpid(run.pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the last run did not finish";
    }
    std::fclose(run.acks);
  }
  EXPECT_EQ(acked.size(), static_cast<std::size_t>(kResults));

  store::Opened opened = backend.Open();
  ASSERT_TRUE(opened.store) << opened.error;
  store::Got<std::vector<store::StoredResult>> results = opened.store->Results();
  ASSERT_TRUE(results) << results.error;
  ASSERT_EQ(results.value.size(), static_cast<std::size_t>(kResults));
  for (int i = 0; i < kResults; ++i) EXPECT_EQ(results.value[i].game.id, IdOf(i));  // each once, in order

  // Replay: the ratings the kept results give, compared exactly.
  std::map<std::string, rating::Rating> ratings;
  std::map<std::string, std::int64_t> games;
  const rating::Rating level{1600, 40, 0.06};
  for (const store::StoredResult& kept : results.value) {
    const store::GameResult& g = kept.game;
    const double score = g.winner == store::Winner::First ? 1 : g.winner == store::Winner::Second ? 0 : 0.5;
    rating::Rating& first = ratings[g.first];
    rating::Rating after = first;
    if (g.rated && g.level.empty()) {
      rating::Rating& second = ratings[g.second];
      const rating::Pair pair = rating::RateGame(first, second, score);
      after = pair.first;
      EXPECT_EQ(kept.change.second_rating, pair.second.rating) << g.id;
      second = pair.second;
    } else if (g.rated) {
      const rating::Game played[] = {{level, score}};
      after = rating::Update(first, played);
    }
    EXPECT_EQ(kept.change.first_rating, after.rating) << g.id;
    first = after;
    if (g.rated) {
      ++games[g.first];
      if (g.level.empty()) ++games[g.second];
    }
  }
  store::Got<std::vector<store::Person>> people = opened.store->People();
  ASSERT_TRUE(people) << people.error;
  ASSERT_EQ(people.value.size(), ratings.size());
  for (const store::Person& person : people.value) {
    EXPECT_EQ(person.rating.rating, ratings[person.fingerprint].rating) << person.fingerprint;
    EXPECT_EQ(person.rating.deviation, ratings[person.fingerprint].deviation) << person.fingerprint;
    EXPECT_EQ(person.rating.volatility, ratings[person.fingerprint].volatility) << person.fingerprint;
    EXPECT_EQ(person.games, games[person.fingerprint]) << person.fingerprint;
  }
}

INSTANTIATE_TEST_SUITE_P(Both, CrashTest, ::testing::Values(Kind::Sqlite, Kind::Postgres),
                         [](const auto& info) { return storetest::NameOf(info.param); });

}  // namespace
