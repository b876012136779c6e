// The server's ratings on real databases: which games are rated, a rated
// result written once with both ratings moved (on SQLite and PostgreSQL),
// a forfeit as the leaver's loss, the lobby's name, header and leaderboard
// from the store, a PostgreSQL outage bridged, a writer killed mid-stream
// losing and doubling nothing, the server's refusals of its data folder and
// --export-ratings (a read-only folder: the store's own tests, as an ordinary user).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "net/socket.h"
#include "server/lobby_fixture.h"
#include "server/ratings.h"
#include "store/backends.h"

namespace {

using storetest::Backend;
using storetest::Kind;
using storetest::Scratch;

// Builds the two sides of a match between people, indexed 1 and 2 as sides are numbered. An empty
// key means a side with no known person: a guest, or the computer once the caller also sets
// Computer for that side. Private and the levels keep their defaults.
server::RatedSides People(const std::string& one, const std::string& two) {
  server::RatedSides sides;
  sides.Keys[1] = one;
  sides.Keys[2] = two;
  return sides;
}

// Both arguments are side numbers, with 0 for nobody, so Won(2, 1) is side 1 leaving and side 2
// winning, and Won(0) is a match stopped with no winner.
server::MatchResult Won(int winner, int forfeited = 0) {
  server::MatchResult result;
  result.Winner = static_cast<uint8_t>(winner);
  result.Forfeited = static_cast<uint8_t>(forfeited);
  result.Rounds = 3;
  return result;
}

// Runs RatedGame over a table of matches. Its return value says whether the match counts, and the
// stored form of the game is compared just for those that do.
TEST(RatedGame, WhichGamesCountAndWhoWon) {
  server::RatedSides computer = People("SHA256:ann", "");
  computer.Computer[2] = true;
  computer.Levels[2] = bot::Level::Hard;
  // No level is set for side 1 here, so the "normal" expected for this case below is the default
  // level.
  server::RatedSides computerFirst = People("", "SHA256:ann");
  computerFirst.Computer[1] = true;
  server::RatedSides room = People("SHA256:ann", "SHA256:bo");
  room.Private = true;
  server::RatedSides twoComputers;
  twoComputers.Computer[1] = twoComputers.Computer[2] = true;
  struct Case {
    const char* what;
    server::RatedSides sides;
    server::MatchResult result;
    bool rated;
    // The winner is told by place in the stored game, not by match side. With the computer on side
    // 1 the person is still stored as first, so Won(1), the computer's win, becomes
    // Winner::Second.
    store::Winner winner;
    const char* first;
    const char* level;
  } cases[] = {
      {"quick match", People("SHA256:ann", "SHA256:bo"), Won(2), true, store::Winner::Second, "SHA256:ann", ""},
      {"a leaver forfeits", People("SHA256:ann", "SHA256:bo"), Won(2, 1), true, store::Winner::Second, "SHA256:ann", ""},
      {"the computer", computer, Won(1), true, store::Winner::First, "SHA256:ann", "hard"},
      {"the computer on side 1", computerFirst, Won(1), true, store::Winner::Second, "SHA256:ann", "normal"},
      {"a private room", room, Won(1), false, {}, "", ""},
      {"a guest", People("SHA256:ann", ""), Won(1), false, {}, "", ""},
      {"two computers", twoComputers, Won(1), false, {}, "", ""},
      {"stopped, no winner", People("SHA256:ann", "SHA256:bo"), Won(0), false, {}, "", ""},
  };
  for (const Case& c : cases) {
    store::GameResult game;
    ASSERT_EQ(server::RatedGame(c.sides, c.result, game), c.rated) << c.what;
    // What RatedGame leaves in game for an unrated match is not part of the check, so the empty
    // columns of those rows are never compared.
    if (!c.rated) continue;
    EXPECT_EQ(game.winner, c.winner) << c.what;
    EXPECT_EQ(game.first, c.first) << c.what;
    EXPECT_EQ(game.level, c.level) << c.what;
  }
}

// Opens the ratings on the backend's folder and database. A failure is reported with EXPECT, as
// ASSERT cannot be used in a function that returns a value; the caller gets null and must check
// it.
std::unique_ptr<server::Ratings> OpenRatings(const Backend& backend) {
  store::Options options = backend.Options();
  std::string error;
  std::unique_ptr<server::Ratings> ratings = server::Ratings::Open(options.data_dir, options.ratings, error);
  EXPECT_TRUE(ratings != nullptr) << error;
  return ratings;
}

// The writer's answers, taken as the server's loop takes them.
std::vector<server::RatingWritten> Answers(server::Ratings& ratings) {
  // Waits at most 100 ms for the writer to signal its descriptor, then takes what there is, which
  // may be nothing. Callers that need a certain answer call this in a loop.
  pollfd ready{ratings.Descriptor(), POLLIN, 0};
  poll(&ready, 1, 100);
  return ratings.Answers();
}

// Runs each test below once on each kind of database. backend_ is declared before ratings_, so the
// ratings are destroyed first, while their database and folder are still there; keep that order.
class RatedOn : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    // A skip in SetUp also skips the test's body, so the tests may use ratings_ without a null
    // check.
    if (backend_.Missing()) GTEST_SKIP() << "no PostgreSQL: BRICKDUEL_TEST_PG is not set";
    ratings_ = OpenRatings(backend_);
    ASSERT_TRUE(ratings_);
  }
  // Reads the store without taking StoreLock, so the tests call it when no result is waiting to be
  // written: after Settle, or before the first Ended.
  store::Person Person(const std::string& key) { return ratings_->Store().PersonFor(key).value; }
  Backend backend_{GetParam()};
  std::unique_ptr<server::Ratings> ratings_;
};

// Follows one result the whole way: Ended hands it over, Settle waits for the writing, Answers
// brings back the match number, and Change gives the text for each side.
TEST_P(RatedOn, AResultLandsOnceWithBothRatingsMovedAndTheChangeShown) {
  std::vector<int> written;
  ratings_->Ended(7, People("SHA256:ann", "SHA256:bo"), Won(1));
  ratings_->Ended(7, People("SHA256:ann", "SHA256:bo"), Won(1));  // the match said it twice
  ASSERT_TRUE(ratings_->Settle(10000));
  for (const server::RatingWritten& answer : Answers(*ratings_)) written.push_back(answer.Match);
  // Two calls to Ended for match 7 must give one answer, not two.
  EXPECT_EQ(written, std::vector<int>{7});
  store::Got<std::vector<store::StoredResult>> results = ratings_->Store().Results();
  ASSERT_TRUE(results) << results.error;
  ASSERT_EQ(results.value.size(), 1u);
  // IdOf turns the server's match number into the id the result is stored under, which is how a
  // row is traced back to its match.
  EXPECT_EQ(results.value[0].game.id, ratings_->IdOf(7));
  const store::Person ann = Person("SHA256:ann"), bo = Person("SHA256:bo");
  EXPECT_GT(ann.rating.rating, 1500);
  EXPECT_LT(bo.rating.rating, 1500);
  // A first game also makes the rating more certain, so the deviation must fall below the starting
  // 350.
  EXPECT_LT(ann.rating.deviation, 350);
  EXPECT_EQ(ann.games, 1);
  EXPECT_EQ(bo.games, 1);
  // The second argument is the side: side 1 won and is shown a gain, side 2 a loss.
  const std::string up = ratings_->Change(7, 1), down = ratings_->Change(7, 2);
  EXPECT_NE(up.find("(+"), std::string::npos) << up;
  EXPECT_NE(down.find("(-"), std::string::npos) << down;
}

TEST_P(RatedOn, AForfeitIsTheLeaversLossAndAnUnratedGameLeavesNoTrace) {
  ratings_->Ended(1, People("SHA256:ann", "SHA256:bo"), Won(2, 1));  // ann left and forfeited
  server::RatedSides room = People("SHA256:ann", "SHA256:bo");
  room.Private = true;
  ratings_->Ended(2, room, Won(1));
  ratings_->Ended(3, People("SHA256:ann", ""), Won(1));
  ASSERT_TRUE(ratings_->Settle(10000));
  // Three matches were handed over, but the private room and the one with a guest must leave no
  // row, so just the forfeit is stored.
  EXPECT_EQ(ratings_->Store().Results().value.size(), 1u);
  EXPECT_LT(Person("SHA256:ann").rating.rating, 1500);
  EXPECT_GT(Person("SHA256:bo").rating.rating, 1500);
}

// A result the store refuses (one key on both sides) is set aside on its
// own, with a line in the data folder's file of refused results; the
// honest result that finished beside it is written, and the refused one's
// players are told it could not be recorded, never shown a change.
TEST_P(RatedOn, ARefusedResultIsSetAsideAloneAndTheOthersAreWritten) {
  // RatedGame looks at who has a key, not whether the two keys differ, so this match reaches the
  // store and is refused there.
  ratings_->Ended(1, People("SHA256:ann", "SHA256:ann"), Won(1));
  ratings_->Ended(2, People("SHA256:cy", "SHA256:bo"), Won(1));
  ASSERT_TRUE(ratings_->Settle(10000));
  // Taken for its effect, not its value: the texts from Change are read below, after the writer's
  // answers have been collected.
  Answers(*ratings_);
  const store::Got<std::vector<store::StoredResult>> results = ratings_->Store().Results();
  ASSERT_TRUE(results) << results.error;
  ASSERT_EQ(results.value.size(), 1u);
  EXPECT_EQ(results.value[0].game.id, ratings_->IdOf(2));
  EXPECT_NE(ratings_->Change(2, 1).find("(+"), std::string::npos) << ratings_->Change(2, 1);
  EXPECT_EQ(ratings_->Change(1, 1), ": the result could not be recorded");
  std::ifstream refused(backend_.Folder() + "/refused-results");
  std::stringstream kept;
  kept << refused.rdbuf();
  // A refused result is one line with tabs between its fields, starting with the id and the two
  // keys, so it can be matched to its game by hand.
  EXPECT_NE(kept.str().find(ratings_->IdOf(1) + "\tSHA256:ann\tSHA256:ann"), std::string::npos) << kept.str();
  EXPECT_EQ(kept.str().find(ratings_->IdOf(2)), std::string::npos) << kept.str();
}

TEST_P(RatedOn, AgainstTheComputerOnlyThePersonMoves) {
  server::RatedSides sides = People("SHA256:ann", "");
  sides.Computer[2] = true;
  sides.Levels[2] = bot::Level::Easy;
  ratings_->Ended(1, sides, Won(1));
  ASSERT_TRUE(ratings_->Settle(10000));
  EXPECT_GT(Person("SHA256:ann").rating.rating, 1500);
  store::Got<std::vector<store::Level>> levels = ratings_->Store().Levels();
  ASSERT_TRUE(levels);
  for (const store::Level& level : levels.value) {
    if (level.name == "easy") {
      // The level must still stand exactly where LevelStanding puts it: the person's win over it
      // moves no rating but their own.
      EXPECT_EQ(level.rating.rating, server::LevelStanding(bot::Level::Easy).rating);
    }
  }
}

// Plays the server's loop by hand around a lobby: names typed by visitors go to the store, a
// result is written, and the answers are passed to the lobby before its pages are read again.
TEST_P(RatedOn, TheLobbyKeepsNamesInTheStoreAndShowsRatingsAndTheBoard) {
  lobbytest::LobbyFixture f;
  // The lobby gets a plain pointer. The fixture f is local to the test, so it is gone before
  // ratings_ is destroyed.
  f.Hall->UseRatings(ratings_.get());
  lobbytest::Screen* ann = f.Arrive("SHA256:ann");
  ASSERT_NE(ann, nullptr);
  f.Keys(ann, "Annie\r");
  EXPECT_EQ(Person("SHA256:ann").name, "Annie");
  // The literal is split after \xF1 because a hex escape takes in all the hex digits that follow,
  // and would swallow the 350.
  EXPECT_TRUE(ann->Says("Your rating 1500 \xF1" "350")) << ann->Text();
  lobbytest::Screen* other = f.Arrive("SHA256:zed");
  f.Keys(other, "annie\r");  // taken, whatever its case
  EXPECT_TRUE(other->Says("that name is taken")) << other->Text();
  // The refused name is still in the entry field: five backspaces remove the five letters of
  // "annie" before the new name is typed.
  f.Keys(other, "\x08\x08\x08\x08\x08Zed\r");

  ratings_->Ended(1, People("SHA256:ann", "SHA256:zed"), Won(1));
  ASSERT_TRUE(ratings_->Settle(10000));
  // The lobby learns of written results through this call, which the server's loop would make;
  // Settle alone does not tell it.
  f.Hall->Written(Answers(*ratings_), net::MonotonicMs());
  // A visitor coming back finds the name and the new rating.
  lobbytest::Screen* again = f.Arrive("SHA256:ann", "10.0.0.2");
  EXPECT_TRUE(again->Says("Welcome, Annie")) << again->Text();
  // Matches the start of the number, so any rating in the 1600s passes. A first win over an equal
  // newcomer lifts 1500 that far.
  EXPECT_TRUE(again->Says("Your rating 16")) << again->Text();
  f.Keys(again, "L");
  EXPECT_TRUE(again->Says("the leaderboard")) << again->Text();
  EXPECT_TRUE(again->Says("1.   Annie")) << again->Text();
  EXPECT_TRUE(again->Says("2.   Zed")) << again->Text();
  EXPECT_TRUE(again->Says("Your place: 1")) << again->Text();
  f.Keys(again, "\x1b");
  EXPECT_TRUE(again->Says("Leaderboard")) << again->Text();
  // A guest sees the board and how to be on it.
  lobbytest::Screen* guest = f.Arrive("", "10.0.0.3");
  f.Keys(guest, "L");
  EXPECT_TRUE(guest->Says("Come with a key to be rated: by ssh, or the page over https")) << guest->Text();
  EXPECT_FALSE(guest->Says("Your rating")) << guest->Text();
}

// The lambda puts the database's name into the test's name, so a failure shows which of the two it
// came from.
INSTANTIATE_TEST_SUITE_P(Both, RatedOn, ::testing::Values(Kind::Sqlite, Kind::Postgres),
                         [](const auto& info) { return storetest::NameOf(info.param); });

TEST(RatedOutage, PostgresStoppedTwoGamesPlayedStartedBothFoundOnce) {
  if (storetest::ClusterConnection().empty()) GTEST_SKIP() << "no PostgreSQL: BRICKDUEL_TEST_PG is not set";
  // A cluster of this test's own, since it is stopped and started below and a shared one would
  // fail the tests that use it.
  storetest::OwnCluster own;
  ASSERT_TRUE(own.Made);
  const std::string& cluster = own.Dir;
  Scratch data;
  std::string error;
  // A folder as the host makes the PostgreSQL client connect through the Unix socket in it, with
  // no network port.
  auto ratings = server::Ratings::Open(data.path, "postgresql://brickduel@/postgres?host=" + cluster, error);
  ASSERT_TRUE(ratings) << error;

  // Stopped after Open has succeeded, so the outage hits a server that is already running, not one
  // starting up.
  ASSERT_EQ(storetest::Cluster("stop", cluster), 0);
  ratings->Ended(1, People("SHA256:ann", "SHA256:bo"), Won(1));
  ratings->Ended(2, People("SHA256:bo", "SHA256:ann"), Won(1));
  // Settle succeeds with the database down: a result safe in the journal counts as settled, though
  // it is in no table yet.
  ASSERT_TRUE(ratings->Settle(20000));  // kept in the journal, the loop never waiting
  Answers(*ratings);
  EXPECT_NE(ratings->Change(1, 1).find("database is back"), std::string::npos);
  ASSERT_EQ(storetest::Cluster("start", cluster), 0);

  // The writer tries the journal again by itself.
  std::set<std::string> ids;
  size_t rows = 0;
  // Up to 200 turns of 100 ms, so about 20 seconds for the writer to find the database again.
  for (int wait = 0; wait < 200 && rows < 2; ++wait) {
    usleep(100000);
    // Taken after the sleep and released at the end of each turn, so the writer can have the store
    // in between; held across the whole loop it would keep the writer out.
    std::lock_guard<std::mutex> hold(ratings->StoreLock());
    store::Got<std::vector<store::StoredResult>> results = ratings->Store().Results();
    // A read that fails means the database is not reachable yet, so it is tried again, not counted
    // as a failure.
    if (!results) continue;
    rows = results.value.size();
    ids.clear();
    for (const store::StoredResult& r : results.value) ids.insert(r.game.id);
  }
  // The row count and the set of ids are both needed: one result written twice would give two rows
  // but a single id.
  EXPECT_EQ(rows, 2u);
  EXPECT_EQ(ids, (std::set<std::string>{ratings->IdOf(1), ratings->IdOf(2)}));
  std::lock_guard<std::mutex> hold(ratings->StoreLock());
  // Ann played in both matches, once on each side, so two games show that each was counted once.
  EXPECT_EQ(ratings->Store().PersonFor("SHA256:ann").value.games, 2);
}

// A full disk (a file size limit of one byte, which any write passes: the
// database's and the journal's both fail): the players are told the
// result could not be recorded yet and the server keeps it; with space
// again it is written, once.
TEST(RatedDiskFull, AResultTheDiskCannotTakeIsKeptAndWrittenOnceThereIsSpace) {
  Scratch data;
  std::string error;
  auto ratings = server::Ratings::Open(data.path, "", error);
  ASSERT_TRUE(ratings) << error;
  // A first result is written while there is space, so match 2 is the second row when the results
  // are read at the end.
  ratings->Ended(1, People("SHA256:ann", "SHA256:bo"), Won(1));
  ASSERT_TRUE(ratings->Settle(10000));
  Answers(*ratings);

  // Passing the file size limit raises SIGXFSZ, which ends the process by default. Ignored, it
  // lets the write fail with an error that the code can handle.
  signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit full = before;
  // Lowers the soft limit alone. The hard limit stays as it was, so an ordinary user can raise the
  // soft one again afterwards.
  full.rlim_cur = 1;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
  ratings->Ended(2, People("SHA256:ann", "SHA256:bo"), Won(1));
  // Change is empty until there is something to tell the player. Each turn waits up to 100 ms, so
  // this gives up after about 10 seconds.
  for (int wait = 0; wait < 100 && ratings->Change(2, 1).empty(); ++wait) Answers(*ratings);
  const std::string told = ratings->Change(2, 1);
  // The result is in neither the database nor the journal, so Settle must run out its 500 ms and
  // say so.
  EXPECT_FALSE(ratings->Settle(500));
  // The limit holds for the whole process, test output to a file included, so it is lifted before
  // the text saved in told is compared.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  EXPECT_EQ(told, ": the result could not be recorded yet; the server keeps it to write later");

  ASSERT_TRUE(ratings->Settle(20000));
  // The text changes from the promise to write later to the rating change once the writer's new
  // answer is taken, so the loop waits for the gain itself.
  for (int wait = 0; wait < 100 && ratings->Change(2, 1).find("(+") == std::string::npos; ++wait) Answers(*ratings);
  EXPECT_NE(ratings->Change(2, 1).find("(+"), std::string::npos) << ratings->Change(2, 1);
  std::lock_guard<std::mutex> hold(ratings->StoreLock());
  const store::Got<std::vector<store::StoredResult>> results = ratings->Store().Results();
  ASSERT_TRUE(results) << results.error;
  ASSERT_EQ(results.value.size(), 2u);
  EXPECT_EQ(results.value[1].game.id, ratings->IdOf(2));
  EXPECT_EQ(ratings->Store().PersonFor("SHA256:ann").value.games, 2);
}

// Starts rated_writer on dir; its standard output to read.
pid_t StartWriter(const std::string& dir, int count, int& out) {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(ends[1], STDOUT_FILENO);
    close(ends[0]);
    close(ends[1]);
    execl(RATED_WRITER, RATED_WRITER, dir.c_str(), std::to_string(count).c_str(), static_cast<char*>(nullptr));
    // Reached when execl fails. _exit leaves without running the parent's exit handlers or
    // flushing its copied output buffers in the child.
    _exit(127);
  }
  // The parent must drop its copy of the writing end, or reading would never reach the end of the
  // stream when the writer dies.
  close(ends[1]);
  out = ends[0];
  return pid;
}

TEST(RatedCrash, AWriterKilledMidStreamLosesNothingAcknowledgedAndDoublesNothing) {
  Scratch data;
  std::vector<std::string> acknowledged;
  // Each run goes on in the same folder, so the second and third writers start from what a killed
  // one left behind.
  for (int run = 0; run < 3; ++run) {
    int out = -1;
    const pid_t pid = StartWriter(data.path, 100000, out);
    ASSERT_GT(pid, 0);
    std::string text;
    const size_t before = acknowledged.size();
    char buffer[4096];
    // Killed once 150 more results were acknowledged, writes surely under way.
    while (acknowledged.size() < before + 150) {
      const ssize_t n = read(out, buffer, sizeof buffer);
      ASSERT_GT(n, 0) << "the writer ended early";
      text.append(buffer, static_cast<size_t>(n));
      // Takes whole lines and leaves the rest for the next read: "a\nb\nc" gives a and b and keeps
      // c. An id cut off by the kill is thus never counted as acknowledged.
      for (size_t end; (end = text.find('\n')) != std::string::npos; text.erase(0, end + 1))
        acknowledged.push_back(text.substr(0, end));
    }
    kill(pid, SIGKILL);
    // Waiting makes sure the killed writer is gone, with its files and locks released, before the
    // next run or the check opens the folder.
    waitpid(pid, nullptr, 0);
    close(out);
  }
  store::Options options;
  options.data_dir = data.path;
  store::Opened opened = store::Open(options);
  ASSERT_TRUE(opened.store) << opened.error;
  store::Got<std::vector<store::StoredResult>> results = opened.store->Results();
  ASSERT_TRUE(results);
  std::set<std::string> kept;
  for (const store::StoredResult& r : results.value) kept.insert(r.game.id);
  // The ids are gathered in a set, so a repeated one would make it smaller than the number of
  // rows.
  EXPECT_EQ(kept.size(), results.value.size()) << "a result written twice";
  // Checked in this direction alone: the store may hold more than was read here, as a result can
  // be written just before the kill with its line still unread.
  for (const std::string& id : acknowledged) EXPECT_EQ(kept.count(id), 1u) << id << " acknowledged, then lost";
  // Each result moved both ratings once: the games counted match the rows.
  EXPECT_EQ(opened.store->PersonFor("SHA256:alice").value.games, static_cast<int64_t>(results.value.size()));
  EXPECT_EQ(opened.store->PersonFor("SHA256:bob").value.games, static_cast<int64_t>(results.value.size()));
}

// ---- The server's command line -------------------------------------------------------------

struct Ran {
  // The raw status from waitpid, not an exit code; Code takes it apart.
  int status = -1;
  std::string err;
};

// Runs the real program with these arguments and returns how it ended and what it wrote to
// standard error. The child writes to a file, not a pipe, so the text can be read again and again
// while waiting.
Ran Server(const std::vector<std::string>& args) {
  // A file of its own in /tmp, as this may run as an ordinary user.
  char name[] = "/tmp/rated-test-err-XXXXXX";
  const int fd = mkstemp(name);
  const std::string err = name;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(BRICKDUEL_BIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    execv(BRICKDUEL_BIN, argv.data());
    _exit(127);
  }
  Ran run;
  // A server that started serving was not refused: stopped at once.
  for (int waited = 0; waited < 300; ++waited) {
    // Looks without blocking, so the loop can also watch the output for a server that started and
    // will not end by itself.
    if (waitpid(pid, &run.status, WNOHANG) == pid) break;
    usleep(20000);
    std::ifstream in(err);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find("serving on") != std::string::npos) {
      kill(pid, SIGTERM);
      waitpid(pid, &run.status, 0);
      break;
    }
  }
  // Read once more after the child has ended, as its last lines may have come after the loop's
  // last look.
  std::ifstream in(err);
  std::stringstream text;
  text << in.rdbuf();
  run.err = text.str();
  close(fd);
  unlink(name);
  return run;
}

// Gives -1 for a process ended by a signal, so a crash cannot pass for the exit code 1 of a
// refusal.
int Code(const Ran& run) { return WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1; }

TEST(RatedServer, RefusesADataFolderItCannotUseWithOneLineChangingNothing) {
  Scratch scratch;
  const std::string missing = scratch.path + "/missing";
  // Port 0 lets the system choose a free port, so these runs cannot collide with another server.
  Ran run = Server({"--serve", "127.0.0.1:0", "--data", missing});
  EXPECT_EQ(Code(run), 1) << run.err;
  EXPECT_NE(run.err.find("does not exist"), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  struct stat info;
  EXPECT_NE(stat(missing.c_str(), &info), 0) << "the folder was made";

  // A database of a newer schema than this program knows.
  Backend newer(Kind::Sqlite);
  { ASSERT_TRUE(newer.Open().store); }
  // Sql returns the error text, so an empty string means the change was made.
  ASSERT_EQ(newer.Sql("UPDATE schema_version SET version = 99"), "");
  // Taken after the version is changed and before the server runs, so any difference found
  // afterwards is the server's doing.
  const auto before = storetest::Contents(newer.Folder());
  run = Server({"--serve", "127.0.0.1:0", "--data", newer.Folder()});
  EXPECT_EQ(Code(run), 1) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(storetest::Contents(newer.Folder()), before);
}

TEST(RatedServer, ExportRatingsWritesANewFileAndNeverReplacesOne) {
  Backend backend(Kind::Sqlite);
  {
    std::unique_ptr<server::Ratings> ratings = OpenRatings(backend);
    ASSERT_TRUE(ratings);
    std::string why;
    // The names work on the same store and lock as the ratings, through pointers, so they must not
    // outlive them; declared later in this block, they are destroyed first.
    server::Names names(&ratings->Store(), &ratings->StoreLock());
    ASSERT_TRUE(names.Pick("SHA256:ann", "Annie", why)) << why;
    ratings->Ended(1, People("SHA256:ann", "SHA256:bo"), Won(1));
    // The result has to be settled and the block closed before the export, which opens the same
    // folder from another process.
    ASSERT_TRUE(ratings->Settle(10000));
  }
  const std::string csv = backend.Folder() + "/out.csv";
  Ran run = Server({"--serve", "127.0.0.1:0", "--data", backend.Folder(), "--export-ratings", csv});
  ASSERT_EQ(Code(run), 0) << run.err;
  EXPECT_EQ(run.err.find("serving on"), std::string::npos) << run.err;
  std::ifstream in(csv);
  std::string header, first;
  std::getline(in, header);
  std::getline(in, first);
  EXPECT_EQ(header, "name,rating,deviation,volatility,games,last played");
  // rfind from position 0 tests for a prefix: the winner's row comes first, with the name in
  // quotes and a rating in the 1600s.
  EXPECT_EQ(first.rfind("\"Annie\",16", 0), 0u) << first;

  // The same command again: the file now exists, so the export must fail and leave its first line
  // as it was.
  run = Server({"--serve", "127.0.0.1:0", "--data", backend.Folder(), "--export-ratings", csv});
  EXPECT_EQ(Code(run), 1) << run.err;
  EXPECT_NE(run.err.find("exists"), std::string::npos) << run.err;
  std::ifstream again(csv);
  std::string kept;
  std::getline(again, kept);
  EXPECT_EQ(kept, header);
}

}  // namespace
