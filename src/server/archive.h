// The games the server keeps: every match recorded by its own process into
// DIR/games/ID.rec as it goes, and one row a game in the store, made when
// the match begins and completed when it ends. The rows are written by a
// thread of its own, so the loop never waits on a commit; reading (the
// lobby's Games page, the links) is done on the loop under the store's lock,
// as the leaderboard is.
//
// Recording happens in the match process, which already makes the frames
// and tones: the server's loop neither compresses nor writes a byte of it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "store/store.h"

namespace server {

struct LiveMatch;
class Ratings;

// A game's id as the server makes them: small letters, digits and '-',
// at most 64; nothing else is ever looked up or made a file name.
bool SafeId(std::string_view id);

// What the keeper keeps: games younger than Days; beyond that a person's
// last PersonLast and the month's best MonthBest; and all of them within
// Bytes, the oldest going first.
struct KeepRule {
  int Days = 30;
  uint64_t Bytes = uint64_t{10} << 30;
  int PersonLast = 20;
  int MonthBest = 100;
};
// The games of these (oldest first) whose recordings go, at time now
// (Unix seconds), by the rule.
std::vector<std::string> GamesToDrop(const std::vector<store::KeptGame>& games, const KeepRule& rule, int64_t now);

class Archive {
 public:
  // Makes DIR/games when missing; false with one line when it cannot.
  Archive(const std::string& dataDir, Ratings& ratings, const KeepRule& rule = {});
  ~Archive();
  bool Ready(std::string& why) const;

  // A match about to begin: the recording's full path its process writes
  // ("" when nothing is kept) under the id the match's result also takes.
  std::string PathFor(int match) const;
  // The match began (its row made) or ended (its row completed).
  void Began(const LiveMatch& live, uint64_t nowMs);
  void Ended(const LiveMatch& live, uint64_t nowMs);

  // ---- Read on the loop ---------------------------------------------------------------
  std::vector<store::KeptGame> GamesOf(const std::string& key, int count, int skip);
  std::vector<store::KeptGame> Best(int count, int skip);
  // The game by id when whoever asks may see it (a room's only by its
  // players' keys); false otherwise, as for an id that is not there.
  bool Find(const std::string& id, const std::string& key, store::KeptGame& game);
  // The full path of a kept game's recording.
  std::string FileOf(const store::KeptGame& game) const;

  // Tests: every row queued so far written (true), or ms passed.
  bool Settle(uint64_t ms);
  // The keeper's pass, on the writer's thread: at the start and then
  // every KeepEveryMs. Tests call it to run one now; how many went.
  int Prune();

 private:
  void WriteLoop();
  void Queue(const store::KeptGame& game);

  std::string Data, Folder;
  std::string Trouble;  // why no game is recorded
  Ratings& Rated;
  KeepRule Rule;
  std::map<int, store::KeptGame> Going;  // the loop's: rows of matches not yet ended
  std::mutex QueueLock;
  std::condition_variable Wake;
  std::vector<store::KeptGame> Rows;
  size_t Pending = 0;
  bool Ending = false;
  std::thread Writer;
};

}  // namespace server
