// A lobby with real match processes (the game's own match on the detached
// terminal backend) and a real SQLite store, turned by hand as the
// server's loop turns it: for the tests of rated play, of leaving and
// coming back, and of many sessions churning through matches.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/socket.h"
#include "platform/terminal/terminal.h"
#include "server/lobby.h"
#include "server/lobby_fixture.h"
#include "server/ratings.h"
#include "store/backends.h"

namespace lobbytest {

inline server::Limits HallBounds() {
  server::Limits bounds;
  bounds.MaxMatches = 4;
  bounds.AwayForfeitMs = 300;
  bounds.MinRatedSeconds = 0;  // the tests' forfeits come within seconds, and count
  return bounds;
}

struct Hall {
  storetest::Backend Backend{storetest::Kind::Sqlite};
  std::unique_ptr<server::Ratings> Rated;
  server::Limits Bounds;
  std::unique_ptr<server::Lobby> Lobby;
  // Every session the test made stays here to its end, so a lobby that
  // kept one it was told had gone is caught by the sanitizer.
  std::vector<std::unique_ptr<Screen>> Screens;

  explicit Hall(const server::Limits& bounds = HallBounds()) : Bounds(bounds) {
    std::string error;
    Rated = server::Ratings::Open(Backend.Folder(), "", error);
    EXPECT_TRUE(Rated) << error;
    Lobby = std::make_unique<server::Lobby>(Bounds, terminal::StartDetached);
    Lobby->UseRatings(Rated.get());
  }
  ~Hall() {
    Lobby->Stop("bye");
    Lobby->KillMatches();
    for (int i = 0; i < 100 && Lobby->MatchesLeft(); ++i) Pump(10);
  }
  // A person known by key arrives; name: typed on their first visit.
  Screen* Arrive(const std::string& key, const std::string& name = "") {
    Screens.push_back(std::make_unique<Screen>());
    std::string refusal;
    EXPECT_TRUE(Lobby->Arrive(*Screens.back(), {key, "10.0.0." + std::to_string(Screens.size() % 200), "test"}, refusal))
        << refusal;
    if (!name.empty()) Lobby->Keys(*Screens.back(), name + "\r");
    return Screens.back().get();
  }
  void Keys(Screen* screen, const std::string& keys) { Lobby->Keys(*screen, keys); }
  // The connection drops.
  void Drop(Screen* screen) { Lobby->Leave(*screen); }
  // One turn of the server's loop: the matches' channels and the writer's answers.
  void Pump(int waitMs) {
    std::vector<pollfd> fds;
    Lobby->Watch(fds);
    const size_t matches = fds.size();
    fds.push_back({Rated->Descriptor(), POLLIN, 0});
    poll(fds.data(), fds.size(), waitMs);
    const uint64_t now = net::MonotonicMs();
    Lobby->Serve(fds.data(), matches, now);
    if (fds[matches].revents & POLLIN) Lobby->Written(Rated->Answers(), now);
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

}  // namespace lobbytest
