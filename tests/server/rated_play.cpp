// Rated games through the lobby with real match processes (the game's own
// match on the detached terminal backend) and a real SQLite store: two
// people known by key quick-match, one leaves and forfeits, the result is
// written once, the winner sees the change; a person who leaves the
// computer loses to its level.
#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "server/match_hall.h"

namespace {

using lobbytest::Hall;
using lobbytest::Screen;

TEST(RatedPlay, AQuickMatchLeftAndForfeitedIsRatedOnceAndTheWinnerSeesTheChange) {
  Hall hall;
  Screen* ann = hall.Arrive("SHA256:ann", "Annie");
  Screen* bo = hall.Arrive("SHA256:bo", "Bojan");
  hall.Lobby->Keys(*ann, "q");
  hall.Lobby->Keys(*bo, "q");
  // The match's first page carries both players' ratings, and which side is whose.
  ASSERT_TRUE(hall.Until([&] { return ann->Says("Annie (you) 1500 \xF1" "350  v  Bojan 1500 \xF1" "350"); }, 20)) << ann->Text();
  ASSERT_TRUE(hall.Until([&] { return bo->Says("Annie 1500 \xF1" "350  v  Bojan (you) 1500 \xF1" "350"); }, 20)) << bo->Text();
  hall.Lobby->Keys(*bo, "\x03");  // Bojan leaves; after the away time he forfeits
  ASSERT_TRUE(hall.Until([&] { return ann->Says("(+"); }, 20)) << ann->Text();
  ASSERT_TRUE(hall.Rated->Settle(5000));
  EXPECT_EQ(hall.Results(), 1u);
  EXPECT_GT(hall.Person("SHA256:ann").rating.rating, 1500);
  EXPECT_LT(hall.Person("SHA256:bo").rating.rating, 1500);
  // On the match's result page, the header has the new rating.
  ASSERT_TRUE(hall.Until([&] { return ann->Says("Esc: back to the lobby"); }, 20)) << ann->Text();
  EXPECT_FALSE(ann->Says("Your rating 1500")) << ann->Text();
  EXPECT_EQ(hall.Results(), 1u);
}

TEST(RatedPlay, APersonWhoLeavesTheComputerLosesToItsLevel) {
  Hall hall;
  Screen* ann = hall.Arrive("SHA256:ann", "Annie");
  hall.Lobby->Keys(*ann, "c");
  hall.Lobby->Keys(*ann, "b");  // Easy, the ladder's second level
  const rating::Rating level = server::LevelStanding(bot::Level::Easy);
  const std::string easy = std::to_string(static_cast<int>(level.rating)) + " \xF1" +
                           std::to_string(static_cast<int>(level.deviation));
  ASSERT_TRUE(hall.Until([&] { return ann->Says("Annie (you) 1500 \xF1" "350  v  Computer (easy) " + easy); }, 20)) << ann->Text();
  hall.Lobby->Keys(*ann, "\x03");
  ASSERT_TRUE(hall.Until([&] { return hall.Results() == 1; }, 20));
  EXPECT_LT(hall.Person("SHA256:ann").rating.rating, 1500);
}

// The longest level's whole name and both deviations fit the match's line.
TEST(RatedPlay, TheMatchLineNamesTheStrongestLevelWhole) {
  Hall hall;
  Screen* ann = hall.Arrive("SHA256:ann", "Annabel-Katerina");  // a name as long as names go
  hall.Lobby->Keys(*ann, "c");
  hall.Lobby->Keys(*ann, std::string(1, server::LevelKey(bot::LevelCount - 1)));
  const rating::Rating level = server::LevelStanding(bot::Level::Grandmaster);
  const std::string line = "Annabel-Katerina (you) 1500 \xF1" "350  v  Computer (grandmaster) " +
                           std::to_string(static_cast<int>(level.rating)) + " \xF1" +
                           std::to_string(static_cast<int>(level.deviation)) + " ";
  ASSERT_TRUE(hall.Until([&] { return ann->Says(line); }, 20)) << ann->Text();
  hall.Lobby->Keys(*ann, "\x03");
}

// No pause where it would be unfair: in a rated game against the computer
// Esc does nothing and the game goes on; a guest's unrated one pauses as a
// local game does.
TEST(RatedPlay, OnlyAnUnratedGameAgainstTheComputerPauses) {
  Hall hall;
  Screen* ann = hall.Arrive("SHA256:ann", "Annie");
  Screen* guest = hall.Arrive("");
  for (Screen* s : {ann, guest}) {
    hall.Keys(s, "c");
    hall.Keys(s, "b");
  }
  ASSERT_TRUE(hall.Until([&] { return ann->Says("Min Rows") && guest->Says("Min Rows"); }, 20));
  hall.Keys(ann, "\x1b");
  hall.Keys(guest, "\x1b");
  ASSERT_TRUE(hall.Until([&] { return guest->Says("Paused"); }, 20)) << guest->Text();
  const int shown = ann->Shown;
  ASSERT_TRUE(hall.Until([&] { return ann->Shown > shown + 5; }, 20)) << "Annie's game goes on";
  EXPECT_FALSE(ann->Says("Paused")) << ann->Text();
  hall.Keys(ann, "\x03");
  hall.Keys(guest, "\x03");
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
  ASSERT_TRUE(hall.Until([&] { return ann->Says("forfeited: you won"); }, 20)) << ann->Text();
  ASSERT_TRUE(hall.Rated->Settle(5000));
  EXPECT_EQ(hall.Results(), 0u);
  EXPECT_FALSE(ann->Says("(+")) << ann->Text();
}

// Two sessions of one key waiting for a quick match are never paired: the
// store would refuse the result, and a person cannot play themself.
TEST(RatedPlay, APersonIsNeverPairedWithThemself) {
  Hall hall;
  Screen* one = hall.Arrive("SHA256:ann", "Annie");
  Screen* two = hall.Arrive("SHA256:ann");
  hall.Lobby->Keys(*one, "q");
  hall.Lobby->Keys(*two, "q");
  for (int turn = 0; turn < 10; ++turn) hall.Pump(50);  // the lobby's timer pairs too
  EXPECT_TRUE(one->Says("Waiting for an opponent")) << one->Text();
  EXPECT_TRUE(two->Says("Waiting for an opponent")) << two->Text();
  Screen* bo = hall.Arrive("SHA256:bo", "Bojan");
  hall.Lobby->Keys(*bo, "q");
  ASSERT_TRUE(hall.Until([&] { return bo->Says("Annie"); }, 20)) << bo->Text();
  EXPECT_NE(one->Says("Waiting for an opponent"), two->Says("Waiting for an opponent"));
}

// The line at the bottom of a page (its 25th).
std::string BottomLine(const Screen* screen) {
  const std::string text = screen->Text();
  return text.substr(text.size() - stream::PageColumns - 1, stream::PageColumns);
}

// A player who leaves (or whose connection drops) is named to the other,
// with the seconds left to come back counting down on their bottom line;
// when the away time runs out both are told the result: the winner as the
// match ends, the leaver on their lobby page, now or when they next come.
TEST(RatedPlay, TheOpponentIsToldOfTheAwayTimeAndBothOfTheForfeit) {
  server::Limits bounds = lobbytest::HallBounds();
  bounds.AwayForfeitMs = 3000;
  Hall hall(bounds);
  Screen* ann = hall.Arrive("SHA256:ann", "Annie");
  Screen* bo = hall.Arrive("SHA256:bo", "Bojan");
  hall.Keys(ann, "q");
  hall.Keys(bo, "q");
  ASSERT_TRUE(hall.Until([&] { return ann->Says("Bojan") && !ann->Says("Quick match"); }, 20)) << ann->Text();
  hall.Keys(bo, "\x03");
  ASSERT_TRUE(hall.Until([&] { return BottomLine(ann).find("Bojan left: 3 s to come back, else you win") != std::string::npos; }, 20))
      << ann->Text();
  // Counting down: a frame within the next two seconds shows fewer.
  ASSERT_TRUE(hall.Until([&] {
    const std::string line = BottomLine(ann);
    return line.find("Bojan left: 2 s") != std::string::npos || line.find("Bojan left: 1 s") != std::string::npos;
  }, 20)) << ann->Text();
  ASSERT_TRUE(hall.Until([&] { return ann->Says("Bojan forfeited: you won, rating ") && ann->Says("(+"); }, 20)) << ann->Text();
  ASSERT_TRUE(hall.Until([&] { return bo->Says("You forfeited against Annie: rating ") && bo->Says("(-"); }, 20)) << bo->Text();

  Screen* cy = hall.Arrive("SHA256:cy", "Cyrus");
  Screen* dot = hall.Arrive("SHA256:dot", "Dorota");
  hall.Keys(cy, "q");
  hall.Keys(dot, "q");
  ASSERT_TRUE(hall.Until([&] { return cy->Says("Dorota") && !cy->Says("Quick match"); }, 20)) << cy->Text();
  hall.Drop(dot);
  ASSERT_TRUE(hall.Until([&] { return BottomLine(cy).find("Dorota dropped: ") != std::string::npos; }, 20)) << cy->Text();
  ASSERT_TRUE(hall.Until([&] { return cy->Says("Dorota forfeited: you won, rating ") && cy->Says("(+"); }, 20)) << cy->Text();
  ASSERT_TRUE(hall.Rated->Settle(5000));
  for (int turn = 0; turn < 5; ++turn) hall.Pump(20);
  Screen* back = hall.Arrive("SHA256:dot");
  EXPECT_TRUE(back->Says("You forfeited against Cyrus: rating ") && back->Says("(-")) << back->Text();
}

// Farming: a pair is rated a few times a day, counted from the store (so
// a restart forgets nothing) with the keys linked to one person as one;
// later matches of the pair are unrated, and both players are told so as
// the match begins and with its result.
TEST(RatedPlay, APairIsRatedAFewTimesADayThenPlaysUnrated) {
  server::Limits bounds = lobbytest::HallBounds();
  bounds.PairRatedGames = 2;
  Hall hall(bounds);
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  {
    std::lock_guard<std::mutex> hold(hall.Rated->StoreLock());
    store::Store& kept = hall.Rated->Store();
    // One rated game of theirs today, by an earlier run; one two days ago.
    for (const auto& [id, when] : {std::pair{"earlier-1", now - 3600}, std::pair{"earlier-2", now - 2 * 86400}}) {
      store::GameResult result;
      result.id = id;
      result.first = "SHA256:bo";
      result.second = "SHA256:ann";
      result.time = when;
      ASSERT_TRUE(kept.Record(result));
    }
    // Bojan's second key is linked to him.
    store::Got<store::Person> bo = kept.PersonFor("SHA256:bo");
    ASSERT_TRUE(bo);
    ASSERT_TRUE(kept.Link(bo.value.id, "SHA256:bo-laptop"));
  }
  Screen* ann = hall.Arrive("SHA256:ann", "Annie");
  Screen* bo = hall.Arrive("SHA256:bo", "Bojan");
  hall.Keys(ann, "q");
  hall.Keys(bo, "q");
  ASSERT_TRUE(hall.Until([&] { return ann->Says("Annie (you) 1") && ann->Says("  v  Bojan "); }, 20)) << ann->Text();
  hall.Keys(bo, "\x03");
  ASSERT_TRUE(hall.Until([&] { return ann->Says("Bojan forfeited: you won, rating ") && ann->Says("(+"); }, 20)) << ann->Text();
  ASSERT_TRUE(hall.Rated->Settle(5000));
  EXPECT_EQ(hall.Results(), 3u);

  // The same pair again, Bojan by his other key: unrated, said at once.
  hall.Drop(bo);
  Screen* laptop = hall.Arrive("SHA256:bo-laptop");
  ASSERT_TRUE(hall.Until([&] { return laptop->Says("Quick match"); }, 20)) << laptop->Text();
  hall.Keys(ann, "\x1b");  // from the result page back to the lobby
  hall.Keys(ann, "q");
  hall.Keys(laptop, "q");
  for (Screen* s : {ann, laptop}) {
    ASSERT_TRUE(hall.Until([&] { return BottomLine(s).find("Unrated: 2 rated games a day a pair") != std::string::npos; }, 20))
        << s->Text();
  }
  const double annBefore = hall.Person("SHA256:ann").rating.rating;
  hall.Keys(laptop, "\x03");
  ASSERT_TRUE(hall.Until([&] { return ann->Says("forfeited: you won (unrated: 2 rated games a day a pair)"); }, 20))
      << ann->Text();
  ASSERT_TRUE(hall.Until([&] { return laptop->Says("You forfeited against Annie (unrated: 2 rated games a day a pair)"); }, 20))
      << laptop->Text();
  ASSERT_TRUE(hall.Rated->Settle(5000));
  EXPECT_EQ(hall.Results(), 3u);
  EXPECT_EQ(hall.Person("SHA256:ann").rating.rating, annBefore);
}

// A match ended by a forfeit before the least play that counts is
// unrated, and its players are told why.
TEST(RatedPlay, AForfeitTooSoonIsUnrated) {
  server::Limits bounds = lobbytest::HallBounds();
  bounds.MinRatedSeconds = 30;
  Hall hall(bounds);
  Screen* ann = hall.Arrive("SHA256:ann", "Annie");
  Screen* bo = hall.Arrive("SHA256:bo", "Bojan");
  hall.Keys(ann, "q");
  hall.Keys(bo, "q");
  ASSERT_TRUE(hall.Until([&] { return ann->Says("Annie (you) 1500"); }, 20)) << ann->Text();
  hall.Keys(bo, "\x03");
  ASSERT_TRUE(hall.Until([&] { return ann->Says("Bojan forfeited: you won (unrated: under 30 s of play)"); }, 20))
      << ann->Text();
  ASSERT_TRUE(hall.Until([&] { return bo->Says("You forfeited against Annie (unrated: under 30 s of play)"); }, 20))
      << bo->Text();
  ASSERT_TRUE(hall.Rated->Settle(5000));
  EXPECT_EQ(hall.Results(), 0u);
}

// After a match between people, each sees its result on a page of its
// own: R asks the other for a rematch (they see the request), both pressing
// it starts a new match between them, rated as the first; Esc goes back to
// the lobby, and the one left behind is told the other has gone.
TEST(RatedPlay, TheResultPageOffersARematchAndEscGoesBack) {
  Hall hall;
  Screen* ann = hall.Arrive("SHA256:ann", "Annie");
  Screen* bo = hall.Arrive("SHA256:bo", "Bojan");
  hall.Keys(ann, "q");
  hall.Keys(bo, "q");
  ASSERT_TRUE(hall.Until([&] { return ann->Says("Annie (you) 1500"); }, 20)) << ann->Text();
  hall.Keys(bo, "\x03");  // Bojan leaves: he forfeits, and is not on a result page
  ASSERT_TRUE(hall.Until([&] { return ann->Says("Bojan forfeited: you won, rating ") && ann->Says("(+"); }, 20)) << ann->Text();
  EXPECT_TRUE(ann->Says("Bojan has gone: no rematch")) << ann->Text();
  hall.Keys(ann, "\x1b");
  ASSERT_TRUE(ann->Says("Quick match")) << ann->Text();

  // A match played to its end by both (Bojan's stack topped out by his drops).
  ASSERT_TRUE(hall.Until([&] { return bo->Says("Quick match"); }, 20)) << bo->Text();
  hall.Keys(ann, "q");
  hall.Keys(bo, "q");
  ASSERT_TRUE(hall.Until([&] { return bo->Says("Min Rows"); }, 20)) << bo->Text();
  ASSERT_TRUE(hall.Until([&] {
    hall.Keys(bo, " ");
    return ann->Says("Esc: back to the lobby") && bo->Says("Esc: back to the lobby");
  }, 120)) << ann->Text() << bo->Text();
  EXPECT_TRUE(ann->Says("R: ask Bojan for a rematch")) << ann->Text();
  hall.Keys(ann, "r");
  EXPECT_TRUE(ann->Says("You asked Bojan for a rematch: waiting for their answer")) << ann->Text();
  EXPECT_TRUE(bo->Says("Annie asks for a rematch: R to play again")) << bo->Text();
  const size_t before = hall.Results();
  hall.Keys(bo, "R");
  ASSERT_TRUE(hall.Until([&] { return ann->Says("Min Rows") && bo->Says("Min Rows"); }, 20)) << ann->Text();
  // Rated as the first was: the ratings line of a rated match.
  ASSERT_TRUE(hall.Until([&] { return ann->Says("  v  Bojan "); }, 20)) << ann->Text();
  hall.Keys(ann, "\x03");
  ASSERT_TRUE(hall.Until([&] { return bo->Says("Annie forfeited: you won"); }, 20)) << bo->Text();
  ASSERT_TRUE(hall.Rated->Settle(5000));
  for (int turn = 0; turn < 5; ++turn) hall.Pump(20);
  EXPECT_EQ(hall.Results(), before + 1);
  // Annie left and is in the lobby: Bojan's page says she has gone.
  EXPECT_TRUE(bo->Says("Annie has gone: no rematch")) << bo->Text();
  hall.Keys(bo, "r");
  EXPECT_TRUE(bo->Says("Annie has gone: no rematch")) << bo->Text();

  // A guest pair's result page too; one goes back, the other is told.
  Screen* one = hall.Arrive("");
  Screen* two = hall.Arrive("");
  hall.Keys(one, "q");
  hall.Keys(two, "q");
  ASSERT_TRUE(hall.Until([&] { return two->Says("Min Rows"); }, 20)) << two->Text();
  ASSERT_TRUE(hall.Until([&] {
    hall.Keys(two, " ");
    return one->Says("Esc: back to the lobby") && two->Says("Esc: back to the lobby");
  }, 120)) << one->Text();
  hall.Keys(two, "r");
  hall.Keys(one, "\x1b");
  EXPECT_TRUE(one->Says("Quick match")) << one->Text();
  EXPECT_TRUE(two->Says("has gone: no rematch")) << two->Text();
  hall.Drop(two);  // leaving from the result page
}

}  // namespace
