// The lobby with real match processes: people leaving matches and coming
// back, dropping and returning, and many sessions churning through
// matches in random order; run under AddressSanitizer too, where a person,
// session or match kept past its life is caught.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "server/match_hall.h"

namespace {

using lobbytest::Hall;
using lobbytest::Screen;

bool InLobby(const Screen* screen) { return screen->Says("Quick match"); }
// Out of the match: in the lobby, or on the result page of a match between people.
bool OutOfMatch(const Screen* screen) { return InLobby(screen) || screen->Says("Esc: back to the lobby"); }

// A person who left two matches against the computer and came back with
// the same key takes back one seat (the one left last); leaving again,
// every seat they held waits for them, and the matches play on.
TEST(LeavingAndComingBack, APersonWhoLeftTwoMatchesComesBackAndGoesAgain) {
  server::Limits bounds = lobbytest::HallBounds();
  bounds.AwayForfeitMs = 30000;
  Hall hall(bounds);
  Screen* ann = hall.Arrive("SHA256:ann", "Annie");
  for (int match = 0; match < 2; ++match) {
    hall.Keys(ann, "c");
    hall.Keys(ann, "b");
    ASSERT_TRUE(hall.Until([&] { return ann->Says("Computer (easy)"); }, 20)) << ann->Text();
    hall.Keys(ann, "\x03");
    ASSERT_TRUE(InLobby(ann)) << ann->Text();
  }
  hall.Drop(ann);
  Screen* back = hall.Arrive("SHA256:ann");
  ASSERT_TRUE(hall.Until([&] { return back->Says("Computer (easy)"); }, 20)) << back->Text();
  hall.Drop(back);
  // Both matches go on sending frames to nobody.
  for (int turn = 0; turn < 40; ++turn) hall.Pump(25);
  EXPECT_EQ(hall.Lobby->LiveGames(), 2);
  Screen* again = hall.Arrive("SHA256:ann");
  ASSERT_TRUE(hall.Until([&] { return again->Says("Computer (easy)"); }, 20)) << again->Text();
  hall.Keys(again, "\x03");
  EXPECT_TRUE(InLobby(again)) << again->Text();
  EXPECT_EQ(hall.Lobby->People(), 1);
}

// A forfeit is judged and rated every time, whichever the server meets
// first: the match process's exit or its result on the channel. Fifty
// forfeits, five matches at a time, beside two matches of computers.
TEST(Forfeits, EveryForfeitIsJudgedAndRatedUnderLoad) {
  server::Limits bounds = lobbytest::HallBounds();
  bounds.MaxMatches = 64;  // every match of the test at once: none is ever refused
  bounds.AwayForfeitMs = 100;
  Hall hall(bounds);
  ASSERT_NE(hall.Lobby->StartComputerMatch(bot::Level::Normal, bot::Level::Normal), 0);
  ASSERT_NE(hall.Lobby->StartComputerMatch(bot::Level::Normal, bot::Level::Normal), 0);
  constexpr int Forfeits = 50, AtOnce = 5;
  int next = 0;
  for (int round = 0; round < Forfeits / AtOnce; ++round) {
    std::vector<Screen*> stay, go;
    for (int pair = 0; pair < AtOnce; ++pair) {
      for (std::vector<Screen*>* side : {&stay, &go}) {
        const std::string n = std::to_string(++next);
        Screen* screen = hall.Arrive("SHA256:f" + n, "Player" + n);
        hall.Keys(screen, "q");
        side->push_back(screen);
      }
    }
    ASSERT_TRUE(hall.Until([&] {
      for (Screen* s : stay) {
        if (InLobby(s) || s->Says("Waiting")) return false;
      }
      return true;
    }, 20)) << "round " << round << ":\n" << [&] {
      std::string all;
      for (Screen* s : stay) all += s->Text();
      return all;
    }();
    for (Screen* s : go) hall.Keys(s, "\x03");
    for (size_t i = 0; i < stay.size(); ++i) {
      ASSERT_TRUE(hall.Until([&] { return OutOfMatch(stay[i]); }, 20)) << "round " << round << ", match " << i;
      EXPECT_FALSE(stay[i]->Says("unexpectedly")) << stay[i]->Text();
    }
  }
  ASSERT_TRUE(hall.Rated->Settle(10000));
  EXPECT_EQ(hall.Results(), static_cast<size_t>(Forfeits));
  for (int n = 1; n <= 2 * Forfeits; n += 2) {
    EXPECT_GT(hall.Person("SHA256:f" + std::to_string(n)).rating.rating, 1500) << "the winner of match " << n / 2;
  }
}

// Those watching see who plays, with their ratings, and how many watch,
// on cells the match's page leaves blank.
TEST(Watching, TheWatchersSeeWhoPlaysOverNothingOfTheMatch) {
  Hall hall;
  Screen* guest = hall.Arrive("");
  hall.Keys(guest, "c");
  hall.Keys(guest, "b");
  ASSERT_TRUE(hall.Until([&] { return guest->Says("Min Rows"); }, 20)) << guest->Text();
  // An unrated match tells its player which side is theirs too.
  ASSERT_TRUE(hall.Until([&] { return guest->Says("Guest 1 (you)  v  Computer (easy) "); }, 20)) << guest->Text();
  Screen* ann = hall.Arrive("SHA256:ann", "Annie");
  hall.Keys(ann, "w");
  hall.Keys(ann, "1");
  const rating::Rating level = server::LevelStanding(bot::Level::Easy);
  const std::string easy = std::to_string(static_cast<int>(level.rating)) + " \xF1" +
                           std::to_string(static_cast<int>(level.deviation));
  ASSERT_TRUE(hall.Until([&] { return ann->Says("Guest 1  v  Computer (easy) " + easy + "   1 watching"); }, 20))
      << ann->Text();
  // Both were last shown the same frame of the match; the player's may
  // have, in the match's first seconds, the line telling which side is theirs.
  const size_t own = guest->Text().find("Guest 1 (you)  v  Computer (easy) " + easy);
  const int ownLine = own == std::string::npos ? -1 : static_cast<int>(own / (stream::PageColumns + 1));
  for (int cell = 0; cell < stream::PageCells; ++cell) {
    if (guest->Page.Cells[2 * cell] == ann->Page.Cells[2 * cell] || cell / stream::PageColumns == ownLine) continue;
    EXPECT_EQ(guest->Page.Cells[2 * cell], ' ') << "cell " << cell << " under the watchers' line\n" << guest->Text();
  }
  EXPECT_FALSE(guest->Says("watching")) << guest->Text();
  hall.Keys(ann, "\x1b");
  hall.Keys(guest, "\x03");
}

// Many sessions, some known by a few keys (so seats are taken back by
// another session of the same person), some guests, doing what people do
// in random order: matches against the computer and each other, leaving
// them, watching, dropping, coming back, leaving the server. Bounded: a
// fixed number of steps, a few matches at once.
TEST(Churn, ManySessionsJoinPlayLeaveDropAndReturn) {
  server::Limits bounds = lobbytest::HallBounds();
  bounds.MaxMatches = 6;
  bounds.AwayForfeitMs = 1500;
  bounds.ConnectionsPerAddress = 1000;
  bounds.SessionsBurst = 1000;
  bounds.SessionsPerMinute = 100000;
  Hall hall(bounds);
  std::mt19937 random(24);
  const std::vector<std::string> keys = {"SHA256:k1", "SHA256:k2", "SHA256:k3", "SHA256:k4", ""};
  std::vector<Screen*> open;
  const auto pick = [&](size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random); };
  constexpr int Steps = 600;
  constexpr size_t MostOpen = 16;
  int arrivals = 0, drops = 0;
  for (int step = 0; step < Steps; ++step) {
    const size_t what = pick(14);
    if (open.empty() || (what == 0 && open.size() < MostOpen)) {
      const std::string key = keys[pick(keys.size())];
      Screen* screen = hall.Arrive(key);
      ++arrivals;
      // A key's first visit asks for a name.
      if (screen->Says("name")) hall.Keys(screen, "P" + key.substr(key.size() > 2 ? key.size() - 2 : 0) + "x\r");
      open.push_back(screen);
      continue;
    }
    const size_t who = pick(open.size());
    Screen* screen = open[who];
    static const char* const Moves[] = {"q", "cb", "ca", "\x03", "b", "\x1b", "w1", "w2", "\x1b", "l", " ", "\x03"};
    if (what == 1) {
      hall.Drop(screen);
      ++drops;
      open.erase(open.begin() + static_cast<long>(who));
    } else if (what == 2 && pick(4) == 0) {
      hall.Keys(screen, "x");  // leaves the server from the lobby's menu
      if (screen->Closed) open.erase(open.begin() + static_cast<long>(who));
    } else {
      hall.Keys(screen, Moves[pick(std::size(Moves))]);
    }
    hall.Pump(static_cast<int>(pick(8)));
  }
  // Whatever is left plays out a little, then everyone goes.
  for (int turn = 0; turn < 40; ++turn) hall.Pump(25);
  EXPECT_EQ(hall.Lobby->People(), static_cast<int>(open.size()));
  for (Screen* screen : open) hall.Drop(screen);
  for (int turn = 0; turn < 80; ++turn) hall.Pump(25);
  EXPECT_EQ(hall.Lobby->People(), 0);
  EXPECT_GT(arrivals, 20);
  EXPECT_GT(drops, 10);
}

}  // namespace
