// Kept games through the lobby with real match processes and a real SQLite
// store: a rated quick match is recorded by its process as it goes and
// listed when it ends, its recording showing every page its players saw;
// a match killed with SIGKILL leaves a recording that plays to within a
// second of its end; a room's game is found by its two players only.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>

#include <csignal>
#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "net/socket.h"
#include "platform/terminal/terminal.h"
#include "record/record.h"
#include "server/archive.h"
#include "server/lobby.h"
#include "server/lobby_fixture.h"
#include "server/ratings.h"
#include "store/backends.h"

namespace {

// A person's screen that keeps every page it was shown.
struct Keeper : lobbytest::Screen {
  std::vector<stream::Page> Seen;
  void Show(const stream::Page& page, const std::vector<stream::Tone>& tones, uint32_t ms) override {
    Screen::Show(page, tones, ms);
    Seen.push_back(page);
  }
};

struct Hall {
  storetest::Backend Backend{storetest::Kind::Sqlite};
  std::unique_ptr<server::Ratings> Rated;
  std::unique_ptr<server::Archive> Kept;
  server::Limits Bounds;
  std::unique_ptr<server::Lobby> Lobby;
  std::vector<std::unique_ptr<Keeper>> Screens;

  Hall() {
    std::string error;
    Rated = server::Ratings::Open(Backend.Folder(), "", error);
    EXPECT_TRUE(Rated) << error;
    Kept = std::make_unique<server::Archive>(Backend.Folder(), *Rated);
    EXPECT_TRUE(Kept->Ready(error)) << error;
    Bounds.MaxMatches = 4;
    Bounds.AwayForfeitMs = 300;
    Bounds.MinRatedSeconds = 0;  // a forfeit within seconds counts
    Lobby = std::make_unique<server::Lobby>(Bounds, terminal::StartDetached);
    Lobby->UseRatings(Rated.get());
    Lobby->UseArchive(Kept.get());
  }
  ~Hall() {
    Lobby->Stop("bye");
    Lobby->KillMatches();
    for (int i = 0; i < 100 && Lobby->MatchesLeft(); ++i) Pump(10);
  }
  Keeper* Arrive(const std::string& key, const std::string& name) {
    Screens.push_back(std::make_unique<Keeper>());
    std::string refusal;
    EXPECT_TRUE(Lobby->Arrive(*Screens.back(), {key, "10.0.0." + std::to_string(Screens.size()), "test"}, refusal));
    Lobby->Keys(*Screens.back(), name + "\r");
    return Screens.back().get();
  }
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
  // The loop turned for ms of the monotonic clock.
  void For(uint64_t ms) {
    const uint64_t until = net::MonotonicMs() + ms;
    while (net::MonotonicMs() < until) Pump(50);
  }
  std::vector<store::KeptGame> GamesOf(const std::string& key) {
    Kept->Settle(5000);
    return Kept->GamesOf(key, 10, 0);
  }
};

// Every page of a recording, in order; the last frame's time in lastMs.
std::vector<stream::Page> Pages(const std::string& path, uint32_t& lastMs, std::string& broken) {
  record::Reader reader;
  std::string error;
  std::vector<stream::Page> pages;
  if (!record::OpenRecording(path, reader, error)) {
    broken = error;
    return pages;
  }
  stream::Page page = stream::BlankPage();
  stream::Frame frame;
  for (;;) {
    const record::ReadStatus status = reader.Next(frame, error);
    if (status == record::ReadStatus::Broken) broken = error;
    if (status != record::ReadStatus::Frame) break;
    stream::ApplyFrame(page, frame);
    pages.push_back(page);
  }
  lastMs = reader.LastMs();
  return pages;
}

// The server lays its own lines over a match's page (the ratings at the
// bottom, a notice at the top); the game's page is the rest.
stream::Page GameOnly(stream::Page page) {
  for (int line : {0, stream::PageLines - 1}) {
    std::memset(page.Cells + 2 * line * stream::PageColumns, 0, 2 * stream::PageColumns);
  }
  return page;
}

bool InLobby(const stream::Page& page) {
  std::string text;
  for (int i = 0; i < stream::PageCells; ++i) text.push_back(static_cast<char>(page.Cells[2 * i]));
  return text.find("the lobby") != std::string::npos;
}

bool SamePage(const stream::Page& a, const stream::Page& b) {
  return std::memcmp(a.Cells, b.Cells, sizeof a.Cells) == 0;
}

TEST(KeptPlay, ARatedMatchIsRecordedAsPlayedAndListedForBothPlayers) {
  Hall hall;
  Keeper* ann = hall.Arrive("SHA256:ann", "Annie");
  Keeper* bo = hall.Arrive("SHA256:bo", "Bojan");
  hall.Lobby->Keys(*ann, "q");
  hall.Lobby->Keys(*bo, "q");
  ASSERT_TRUE(hall.Until([&] { return ann->Says("Annie (you) 1500"); }, 20)) << ann->Text();
  const size_t firstInMatch = ann->Seen.size() - 1;
  // While it goes, its row is there, not yet ended.
  std::vector<store::KeptGame> going = hall.GamesOf("SHA256:ann");
  ASSERT_EQ(going.size(), 1u);
  EXPECT_EQ(going[0].how, "");
  EXPECT_EQ(going[0].kind, "quick");
  hall.For(2000);  // two seconds of play
  hall.Lobby->Keys(*bo, "\x03");        // Bojan leaves, and forfeits
  // On the match's result page (it says the forfeit, or the rating it
  // brought once that is written).
  ASSERT_TRUE(hall.Until([&] { return ann->Says("Esc: back to the lobby"); }, 20)) << ann->Text();
  size_t lastInMatch = ann->Seen.size() - 1;
  while (lastInMatch > firstInMatch && InLobby(ann->Seen[lastInMatch])) --lastInMatch;
  ASSERT_TRUE(hall.Rated->Settle(5000));

  std::vector<store::KeptGame> mine = hall.GamesOf("SHA256:ann");
  ASSERT_EQ(mine.size(), 1u);
  const store::KeptGame& game = mine[0];
  EXPECT_EQ(game.how, "forfeit");
  EXPECT_EQ(game.winner, 1);
  EXPECT_EQ(game.names[0], "Annie");
  EXPECT_EQ(game.names[1], "Bojan");
  EXPECT_DOUBLE_EQ(game.before[0], 1500);
  EXPECT_TRUE(game.rated);
  EXPECT_GT(game.after[0], 1500);
  EXPECT_LT(game.after[1], 1500);
  EXPECT_GE(game.seconds, 2);
  EXPECT_EQ(game.file, "games/" + game.id + ".rec");
  EXPECT_EQ(hall.GamesOf("SHA256:bo").size(), 1u);
  const std::string path = hall.Kept->FileOf(game);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
  EXPECT_EQ(info.st_size, game.bytes);

  // The recording ends whole, and every page Annie saw in the match is
  // one of its pages, in the same order.
  uint32_t lastMs = 0;
  std::string broken;
  const std::vector<stream::Page> pages = Pages(path, lastMs, broken);
  EXPECT_EQ(broken, "");
  ASSERT_FALSE(pages.empty());
  size_t at = 0;
  for (size_t i = firstInMatch; i <= lastInMatch; ++i) {
    const stream::Page seen = GameOnly(ann->Seen[i]);
    while (at < pages.size() && !SamePage(GameOnly(pages[at]), seen)) ++at;
    ASSERT_LT(at, pages.size()) << "page " << i - firstInMatch << " Annie saw is not in the recording";
  }
}

TEST(KeptPlay, AKilledMatchLeavesARecordingThatPlaysToItsLastSecond) {
  Hall hall;
  Keeper* ann = hall.Arrive("SHA256:ann", "Annie");
  hall.Lobby->Keys(*ann, "c");
  hall.Lobby->Keys(*ann, "b");
  ASSERT_TRUE(hall.Until([&] { return ann->Says("Computer (easy)"); }, 20)) << ann->Text();
  // The times of the match's frames as the server takes them.
  std::vector<uint32_t> frames;
  auto note = [&] {
    pid_t unused;
    uint32_t ms = 0;
    if (hall.Lobby->MatchOf(1, unused, ms) && (frames.empty() || frames.back() != ms)) frames.push_back(ms);
  };
  const uint64_t until = net::MonotonicMs() + 3000;
  while (net::MonotonicMs() < until) {
    hall.Pump(10);
    note();
  }
  std::vector<store::KeptGame> going = hall.GamesOf("SHA256:ann");
  ASSERT_EQ(going.size(), 1u);
  const std::string path = hall.Kept->FileOf(going[0]);
  // The match's process, and its time when it dies: the last frame the
  // server had from it.
  pid_t pid = -1;
  uint32_t shownMs = 0;
  ASSERT_TRUE(hall.Lobby->MatchOf(1, pid, shownMs));
  kill(pid, SIGKILL);
  // Frames it sent before it died are still read: the last of them counts.
  ASSERT_TRUE(hall.Until([&] {
    note();
    return ann->Says("stopped unexpectedly");
  }, 20)) << ann->Text();
  shownMs = frames.back();
  // Every frame a second older than its last is in the file (frames come
  // when the page changes, so the last one kept may be older still).
  uint32_t due = 0;
  for (uint32_t ms : frames) {
    if (ms + 1000 <= shownMs) due = ms;
  }

  uint32_t lastMs = 0;
  std::string broken;
  const std::vector<stream::Page> pages = Pages(path, lastMs, broken);
  ASSERT_FALSE(pages.empty()) << broken;
  EXPECT_NE(broken.find("cut short"), std::string::npos) << broken;
  EXPECT_GE(lastMs, due) << "the recording is more than a second behind the match (its last frame at " << shownMs << ")";
  std::vector<store::KeptGame> ended = hall.GamesOf("SHA256:ann");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].how, "stopped");
  EXPECT_GT(ended[0].bytes, 0);
}

TEST(KeptPlay, ARoomsGameIsFoundByItsTwoPlayersOnly) {
  Hall hall;
  Keeper* ann = hall.Arrive("SHA256:ann", "Annie");
  Keeper* bo = hall.Arrive("SHA256:bo", "Bojan");
  hall.Lobby->Keys(*ann, "r\r");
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
  std::vector<store::KeptGame> games = hall.GamesOf("SHA256:ann");
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].kind, "room");
  EXPECT_FALSE(games[0].open);
  store::KeptGame found;
  EXPECT_TRUE(hall.Kept->Find(games[0].id, "SHA256:ann", found));
  EXPECT_TRUE(hall.Kept->Find(games[0].id, "SHA256:bo", found));
  EXPECT_FALSE(hall.Kept->Find(games[0].id, "SHA256:cy", found));
  EXPECT_FALSE(hall.Kept->Find(games[0].id, "", found));
  EXPECT_TRUE(hall.Kept->Best(10, 0).empty()) << "a room's game is never among the best";
  EXPECT_FALSE(hall.Kept->Find("../" + games[0].id, "SHA256:ann", found));
}

}  // namespace
