// The games the server keeps (archive.h): the folder, the rows and their
// writer, and who may see which game.
#include "server/archive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>

#include "server/lobby.h"
#include "server/ratings.h"

namespace server {

namespace {

// Carries each match's row from start to end: Began makes it and keeps a copy in Going, Ended
// takes that copy out and completes it, and both hand the row to Queue. WriteLoop, on its own
// thread, moves queued rows into the store and runs Prune between batches. QueueLock guards the
// queue, while the store has a separate lock borrowed from Rated, so queueing a row does not wait
// for the store. The reading calls take the store's lock themselves.
constexpr int WriteTries = 5;
constexpr auto KeepEvery = std::chrono::minutes(10);
constexpr int64_t Month = 30 * 24 * 3600;

std::string KindOf(const LiveMatch& live) {
  if (live.Private) return "room";
  if (live.Game->Seats.Computer[1] || live.Game->Seats.Computer[2]) return "computer";
  return "quick";
}

}  // namespace

bool SafeId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    // Without '.' or '/' an id joined to the folder cannot name a path outside it.
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

std::vector<std::string> GamesToDrop(const std::vector<store::KeptGame>& games, const KeepRule& rule, int64_t now) {
  std::set<std::string> kept;
  // A person's own last games, latest first.
  std::map<std::string, int> seen;
  for (auto it = games.rbegin(); it != games.rend(); ++it) {
    for (const std::string& key : it->keys) {
      // Counts from the newest back, so the games must come oldest first. With PersonLast 20 the
      // counts 0 to 19 keep a game and a person's 21st is not kept; one player's claim is enough.
      if (!key.empty() && seen[key]++ < rule.PersonLast) kept.insert(it->id);
    }
  }
  // The month's best by mean rating.
  std::vector<const store::KeptGame*> month;
  for (const store::KeptGame& game : games) {
    // An empty how marks a match not yet ended, which neither this ranking nor the dropping below
    // touches.
    if (game.started >= now - Month && !game.how.empty()) month.push_back(&game);
  }
  // The sum orders games as the mean would, and equal sums stay oldest first.
  std::stable_sort(month.begin(), month.end(), [](const store::KeptGame* a, const store::KeptGame* b) {
    return a->before[0] + a->before[1] > b->before[0] + b->before[1];
  });
  for (size_t i = 0; i < month.size() && i < static_cast<size_t>(rule.MonthBest); ++i) kept.insert(month[i]->id);

  std::vector<std::string> drop;
  std::set<std::string> dropped;
  uint64_t total = 0;
  for (const store::KeptGame& game : games) total += static_cast<uint64_t>(std::max<int64_t>(game.bytes, 0));
  const int64_t oldest = now - int64_t{rule.Days} * 24 * 3600;
  auto go = [&](const store::KeptGame& game) {
    // The size pass walks the same list again, so an id already dropped must not be taken off the
    // total twice.
    if (!dropped.insert(game.id).second) return;
    drop.push_back(game.id);
    total -= static_cast<uint64_t>(std::max<int64_t>(game.bytes, 0));
  };
  for (const store::KeptGame& game : games) {
    if (game.started < oldest && kept.count(game.id) == 0 && !game.how.empty()) go(game);
  }
  // Over the size: the oldest finished games go, those kept beyond the
  // days last of all.
  for (bool keptToo : {false, true}) {
    for (const store::KeptGame& game : games) {
      // With a limit of 10, a total of 14 and games of 3 each, the total is 11 after the first, 8
      // after the second, and the dropping stops.
      if (total <= rule.Bytes) break;
      if (game.how.empty() || (kept.count(game.id) != 0) != keptToo) continue;
      go(game);
    }
  }
  return drop;
}

Archive::Archive(const std::string& dataDir, Ratings& ratings, const KeepRule& rule)
    : Data(dataDir), Folder(dataDir + "/games"), Rated(ratings), Rule(rule) {
  struct stat info {};
  // A folder already there is fine, but lstat does not follow a link, so a link by that name
  // counts as trouble. The writer starts all the same: rows are still queued, with no file named.
  if (mkdir(Folder.c_str(), 0700) != 0 && errno != EEXIST) {
    Trouble = "cannot make " + Folder + ": " + std::strerror(errno);
  } else if (lstat(Folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    Trouble = Folder + " is not a folder";
  }
  // The writer takes no signals: they are the loop's to read.
  sigset_t all, before;
  // A new thread inherits its creator's mask, so everything is blocked just before the start and
  // put back just after.
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  Writer = std::thread([this] { WriteLoop(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

Archive::~Archive() {
  {
    // Setting Ending under the lock keeps the writer from missing it between testing its condition
    // and going to sleep. The join then waits until the rows still queued have been tried.
    std::lock_guard<std::mutex> hold(QueueLock);
    Ending = true;
  }
  Wake.notify_all();
  Writer.join();
}

bool Archive::Ready(std::string& why) const {
  why = Trouble;
  return Trouble.empty();
}

std::string Archive::PathFor(int match) const {
  if (!Trouble.empty()) return "";
  return Folder + "/" + Rated.IdOf(match) + ".rec";
}

void Archive::Began(const LiveMatch& live, uint64_t) {
  const Match& match = *live.Game;
  store::KeptGame game;
  game.id = Rated.IdOf(match.Id);
  game.kind = KindOf(live);
  game.open = !live.Private;
  for (int side = 1; side <= 2; ++side) {
    game.names[side - 1] = live.Names[side];
    game.keys[side - 1] = live.Keys[side];
    // Sides count from 1, the row's arrays from 0. A person without a key keeps the row's default
    // rating.
    if (match.Seats.Computer[side]) game.before[side - 1] = LevelStanding(match.Seats.Levels[side]).rating;
    else if (!live.Keys[side].empty()) game.before[side - 1] = Rated.Of(live.Keys[side]).Rating;
  }
  game.started = static_cast<std::int64_t>(std::time(nullptr));
  game.file = Trouble.empty() ? "games/" + game.id + ".rec" : "";
  // The row is queued now with how empty, and again from Ended under the same id.
  Going[match.Id] = game;
  Queue(game);
}

void Archive::Ended(const LiveMatch& live, uint64_t nowMs) {
  const Match& match = *live.Game;
  const auto found = Going.find(match.Id);
  if (found == Going.end()) return;
  store::KeptGame game = found->second;
  Going.erase(found);
  const MatchResult& r = match.Result;
  // Stays "stopped" when no result came or nobody won; a forfeit is noted only when there is a
  // winner.
  game.how = "stopped";
  game.rounds = match.Round;
  game.seconds = static_cast<std::int64_t>((nowMs - match.StartedMs) / 1000);
  if (match.HaveResult) {
    game.winner = r.Winner;
    if (r.Winner != 0) game.how = r.Forfeited != 0 ? "forfeit" : "topped out";
    game.rounds = r.Rounds;
    game.seconds = r.Seconds;
  }
  // The recording as its process left it: gone or never made when the
  // disk refused it.
  struct stat info {};
  if (!game.file.empty() && lstat((Data + "/" + game.file).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    game.bytes = static_cast<std::int64_t>(info.st_size);
  } else {
    game.file.clear();
  }
  Queue(game);
}

void Archive::Queue(const store::KeptGame& game) {
  std::lock_guard<std::mutex> hold(QueueLock);
  Rows.push_back(game);
  // Pending also counts rows the writer has taken but not finished, which Rows no longer shows;
  // Settle relies on that.
  ++Pending;
  Wake.notify_one();
}

void Archive::WriteLoop() {
  auto nextKeep = std::chrono::steady_clock::now();
  for (;;) {
    std::vector<store::KeptGame> batch;
    if (std::chrono::steady_clock::now() >= nextKeep) {
      Prune();
      nextKeep = std::chrono::steady_clock::now() + KeepEvery;
    }
    {
      std::unique_lock<std::mutex> hold(QueueLock);
      // Timing out with nothing queued goes round again, to Prune. Past this line an empty queue
      // can only mean Ending, so rows queued before the end are written first.
      if (!Wake.wait_until(hold, nextKeep, [this] { return Ending || !Rows.empty(); })) continue;
      if (Rows.empty()) return;
      batch.swap(Rows);
    }
    for (const store::KeptGame& game : batch) {
      // Starts as a failure so that the first try runs. Only an unavailable store is tried again,
      // five tries at most with 200 ms between, and the sleep comes before the lock so others can
      // use the store meanwhile.
      store::Got<store::Done> kept = store::Got<store::Done>::No("not tried");
      for (int tries = 0; tries < WriteTries && !kept; ++tries) {
        if (tries > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::lock_guard<std::mutex> hold(Rated.StoreLock());
        kept = Rated.Store().KeepGame(game);
        if (!kept && !kept.unavailable) break;
      }
      if (!kept) Log("game " + game.id + " not listed: " + kept.error);
    }
    std::lock_guard<std::mutex> hold(QueueLock);
    Pending -= batch.size();
  }
}

int Archive::Prune() {
  store::Got<std::vector<store::KeptGame>> games;
  {
    std::lock_guard<std::mutex> hold(Rated.StoreLock());
    games = Rated.Store().RecordedGames();
  }
  if (!games) return 0;
  const std::vector<std::string> drop = GamesToDrop(games.value, Rule, static_cast<int64_t>(std::time(nullptr)));
  int gone = 0;
  for (const std::string& id : drop) {
    store::KeptGame game;
    game.id = id;
    const std::string path = FileOf(game);
    // The file goes before its row: if unlink fails the row stays for a later pass, and a file
    // already missing counts as gone so its row can still be dropped.
    if (path.empty() || (unlink(path.c_str()) != 0 && errno != ENOENT)) continue;
    std::lock_guard<std::mutex> hold(Rated.StoreLock());
    if (Rated.Store().DropRecording(id)) ++gone;
  }
  if (gone > 0) Log(std::to_string(gone) + (gone == 1 ? " kept game" : " kept games") + " let go (their age or the size)");
  return gone;
}

bool Archive::Settle(uint64_t ms) {
  for (uint64_t waited = 0;; waited += 10) {
    {
      std::lock_guard<std::mutex> hold(QueueLock);
      if (Pending == 0) return true;
    }
    if (waited >= ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<store::KeptGame> Archive::GamesOf(const std::string& key, int count, int skip) {
  if (key.empty()) return {};
  std::lock_guard<std::mutex> hold(Rated.StoreLock());
  store::Got<std::vector<store::KeptGame>> got = Rated.Store().GamesOf(key, count, skip);
  return got ? got.value : std::vector<store::KeptGame>{};
}

std::vector<store::KeptGame> Archive::Best(int count, int skip) {
  constexpr std::int64_t Recent = 30 * 24 * 3600;
  std::lock_guard<std::mutex> hold(Rated.StoreLock());
  store::Got<std::vector<store::KeptGame>> got =
      Rated.Store().BestGames(static_cast<std::int64_t>(std::time(nullptr)) - Recent, count, skip);
  return got ? got.value : std::vector<store::KeptGame>{};
}

bool Archive::Find(const std::string& id, const std::string& key, store::KeptGame& game) {
  store::Got<store::KeptGame> got;
  {
    std::lock_guard<std::mutex> hold(Rated.StoreLock());
    got = Rated.Store().GameById(id);
  }
  if (!got || got.value.id.empty() || got.value.file.empty()) return false;
  // The test for an empty key matters: a player without a key has "" in keys, which an empty key
  // would otherwise match.
  if (!got.value.open && (key.empty() || (key != got.value.keys[0] && key != got.value.keys[1]))) return false;
  game = got.value;
  return true;
}

// From the id, checked again here, never from a path the store holds.
std::string Archive::FileOf(const store::KeptGame& game) const {
  if (!SafeId(game.id)) return "";
  return Folder + "/" + game.id + ".rec";
}

}  // namespace server
