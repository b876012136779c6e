// Rated games through the lobby with real match processes (the game's own
// match on the detached terminal backend) and a real SQLite store: two
// people known by key quick-match, one leaves and forfeits, the result is
// written once, the winner sees the change; a person who leaves the
// computer loses to its level.
#include <gtest/gtest.h>

#include <poll.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "net/socket.h"
#include "platform/terminal/terminal.h"
#include "server/lobby.h"
#include "server/lobby_fixture.h"
#include "server/ratings.h"
#include "store/backends.h"

namespace {

using lobbytest::Screen;

struct Hall {
  storetest::Backend Backend{storetest::Kind::Sqlite};
  std::unique_ptr<server::Ratings> Rated;
  server::Limits Bounds;
  std::unique_ptr<server::Lobby> Lobby;
  std::vector<std::unique_ptr<Screen>> Screens;

  Hall() {
    std::string error;
    Rated = server::Ratings::Open(Backend.Folder(), "", error);
    EXPECT_TRUE(Rated) << error;
    Bounds.MaxMatches = 4;
    Bounds.AwayForfeitMs = 300;
    Lobby = std::make_unique<server::Lobby>(Bounds, terminal::StartDetached);
    Lobby->UseRatings(Rated.get());
  }
  ~Hall() {
    Lobby->Stop("bye");
    Lobby->KillMatches();
    for (int i = 0; i < 100 && Lobby->MatchesLeft(); ++i) Pump(10);
  }
  Screen* Arrive(const std::string& key, const std::string& name) {
    Screens.push_back(std::make_unique<Screen>());
    std::string refusal;
    EXPECT_TRUE(Lobby->Arrive(*Screens.back(), {key, "10.0.0." + std::to_string(Screens.size()), "test"}, refusal));
    Lobby->Keys(*Screens.back(), name + "\r");
    return Screens.back().get();
  }
  // One turn of the server's loop: the matches' channels and the writer's answers.
  void Pump(int waitMs) {
    std::vector<pollfd> fds;
    Lobby->Watch(fds);
    const size_t matches = fds.size();
    Rated->Watch(fds);
    poll(fds.data(), fds.size(), waitMs);
    const uint64_t now = net::MonotonicMs();
    Lobby->Serve(fds.data(), matches, now);
    Rated->Serve(fds.data() + matches, fds.size() - matches, now);
    Lobby->Reap(now);
  }
  bool Until(const std::function<bool()>& done, int seconds) {
    for (int turn = 0; turn < seconds * 20; ++turn) {
      if (done()) return true;
      Pump(50);
    }
    return done();
  }
  store::Person Person(const std::string& key) {
    std::lock_guard<std::mutex> hold(Rated->StoreLock());
    return Rated->Store().PersonFor(key).value;
  }
  size_t Results() {
    std::lock_guard<std::mutex> hold(Rated->StoreLock());
    return Rated->Store().Results().value.size();
  }
};

TEST(RatedPlay, AQuickMatchLeftAndForfeitedIsRatedOnceAndTheWinnerSeesTheChange) {
  Hall hall;
  Screen* ann = hall.Arrive("SHA256:ann", "Annie");
  Screen* bo = hall.Arrive("SHA256:bo", "Bojan");
  hall.Lobby->Keys(*ann, "q");
  hall.Lobby->Keys(*bo, "q");
  // The match's first page carries both players' ratings.
  ASSERT_TRUE(hall.Until([&] { return ann->Says("Annie 1500 \xF1" "350  v  Bojan 1500 \xF1" "350"); }, 20)) << ann->Text();
  hall.Lobby->Keys(*bo, "\x03");  // Bojan leaves; after the away time he forfeits
  ASSERT_TRUE(hall.Until([&] { return ann->Says("(+"); }, 20)) << ann->Text();
  ASSERT_TRUE(hall.Rated->Settle(5000));
  EXPECT_EQ(hall.Results(), 1u);
  EXPECT_GT(hall.Person("SHA256:ann").rating.rating, 1500);
  EXPECT_LT(hall.Person("SHA256:bo").rating.rating, 1500);
  // Back in the lobby, the header has the new rating.
  ASSERT_TRUE(hall.Until([&] { return ann->Says("Quick match"); }, 20)) << ann->Text();
  EXPECT_FALSE(ann->Says("Your rating 1500")) << ann->Text();
  EXPECT_EQ(hall.Results(), 1u);
}

TEST(RatedPlay, APersonWhoLeavesTheComputerLosesToItsLevel) {
  Hall hall;
  Screen* ann = hall.Arrive("SHA256:ann", "Annie");
  hall.Lobby->Keys(*ann, "c");
  hall.Lobby->Keys(*ann, "b");  // Easy, the ladder's second level
  const std::string easy = std::to_string(static_cast<int>(server::LevelStanding(bot::Level::Easy).rating));
  ASSERT_TRUE(hall.Until([&] { return ann->Says("Annie 1500 \xF1" "350  v  Computer (easy) " + easy); }, 20)) << ann->Text();
  hall.Lobby->Keys(*ann, "\x03");
  ASSERT_TRUE(hall.Until([&] { return hall.Results() == 1; }, 20));
  EXPECT_LT(hall.Person("SHA256:ann").rating.rating, 1500);
}

// Quick match pairs people of close ratings: a strong player waiting is
// not given a weak one at once, but the next strong one.
TEST(RatedPlay, QuickMatchPairsCloseRatingsFirst) {
  Hall hall;
  {
    std::lock_guard<std::mutex> hold(hall.Rated->StoreLock());
    int id = 0;
    for (const char* winner : {"SHA256:ann", "SHA256:cy"}) {
      for (int game = 0; game < 8; ++game) {
        store::GameResult result;
        result.id = "setup-" + std::to_string(++id);
        result.first = winner;
        result.second = std::string(winner) + "-sparring";
        ASSERT_TRUE(hall.Rated->Store().Record(result));
      }
    }
    for (int game = 0; game < 8; ++game) {
      store::GameResult result;
      result.id = "setup-" + std::to_string(++id);
      result.first = "SHA256:bo-sparring";
      result.second = "SHA256:bo";
      ASSERT_TRUE(hall.Rated->Store().Record(result));
    }
  }
  Screen* ann = hall.Arrive("SHA256:ann", "Annie");
  Screen* bo = hall.Arrive("SHA256:bo", "Bojan");
  Screen* cy = hall.Arrive("SHA256:cy", "Cyrus");
  hall.Lobby->Keys(*ann, "q");
  hall.Lobby->Keys(*bo, "q");
  EXPECT_TRUE(bo->Says("Waiting for an opponent")) << "a rating far from the only one waiting waits too";
  hall.Lobby->Keys(*cy, "q");
  ASSERT_TRUE(hall.Until([&] { return ann->Says("Cyrus") && cy->Says("Annie"); }, 20)) << ann->Text();
  EXPECT_TRUE(bo->Says("Waiting for an opponent")) << bo->Text();
}

TEST(RatedPlay, ARoomBetweenFriendsIsNotRated) {
  Hall hall;
  Screen* ann = hall.Arrive("SHA256:ann", "Annie");
  Screen* bo = hall.Arrive("SHA256:bo", "Bojan");
  hall.Lobby->Keys(*ann, "r\r");  // opens a room
  std::string text = ann->Text();
  const size_t at = text.find("Your room's code:");
  ASSERT_NE(at, std::string::npos) << text;
  std::string code;
  for (size_t i = text.find('\n', at); i < text.size() && code.size() < 6; ++i) {
    if (std::isalnum(static_cast<unsigned char>(text[i]))) code.push_back(text[i]);
  }
  hall.Lobby->Keys(*bo, "r" + code + "\r");
  ASSERT_TRUE(hall.Until([&] { return !ann->Says("Your room's code") && !ann->Says("Quick match"); }, 20)) << ann->Text();
  hall.Lobby->Keys(*bo, "\x03");
  ASSERT_TRUE(hall.Until([&] { return ann->Says("win by forfeit"); }, 20)) << ann->Text();
  ASSERT_TRUE(hall.Rated->Settle(5000));
  EXPECT_EQ(hall.Results(), 0u);
  EXPECT_FALSE(ann->Says("(+")) << ann->Text();
}

}  // namespace
