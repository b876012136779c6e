// The server's ratings, by job: which games count (rated.cpp), the writer
// thread that records them (resultwriter.cpp: the loop never waits on a
// commit; results that finish together share one), and the standings read
// for the lobby with the bookkeeping of each match's result (ratings.cpp).
// The pages that show them are pages.h's.
//
// A result goes one way, from the lobby to Ended; what it did comes back to
// the loop as values (Answers), which the loop hands to the lobby. Nothing
// here knows the lobby.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/internal.h"
#include "server/pages.h"
#include "store/store.h"

namespace server {

// ---- rated.cpp: the rule -----------------------------------------------------------------
// Who played a match's sides, as the rule below needs them.
struct RatedSides {
  std::string Keys[3];  // fingerprints; "" for a guest or the computer
  bool Computer[3] = {};
  bot::Level Levels[3] = {bot::Level::Normal, bot::Level::Normal, bot::Level::Normal};
  bool Private = false;  // a room between friends
  bool PairDone = false;  // the pair has had its rated games for the day
  uint32_t MinSeconds = 0;  // a forfeit sooner is unrated
};

// Which games are rated (store.h gives the reasons): a finished match
// between two people known by their keys, or one such person against a
// computer level; never a private room, a guest, two computers, a match
// stopped without a winner, a pair that has had its rated games for the day
// or a forfeit before MinSeconds of play. A forfeit is the leaver's loss.
// False: unrated.
bool RatedGame(const RatedSides& sides, const MatchResult& result, store::GameResult& game);

// A computer level's rating on the players' scale: what its games against
// its neighbours measured. The store keeps whatever a level was first
// given (a keeper may set them).
rating::Rating LevelStanding(bot::Level level);

// ---- resultwriter.cpp: the writer thread -------------------------------------------------
// What became of a result: written (or, with PostgreSQL away, in the
// journal), kept by the server to write later (the store cannot take it
// now: a full disk), or refused by the store (set aside on its own).
enum class ResultFate : uint8_t { Written, Journalled, Kept, Refused };

// Writes results in a thread of its own, each batch in one transaction.
// Results the store cannot take now are kept and tried again every few
// seconds, before newer ones (their ids make a repeat harmless); one it
// refuses is set aside in the data folder's file of refused results.
// PostgreSQL's outages are otherwise the journal's to bridge.
class ResultWriter {
 public:
  struct Job {
    int Match;
    store::GameResult Result;
    bool Told = false;  // its players were told it waits
  };
  struct Answer {
    Job Written;
    ResultFate Became;
    store::Recorded Change;
  };
  // The store is shared under storeLock (the loop reads names and standings).
  ResultWriter(store::Store& store, std::mutex& storeLock);
  ~ResultWriter();
  bool Started() const { return Signal >= 0; }
  // Where refused results are kept; set before the first Write.
  void SetRefusedPath(const std::string& path) { RefusedPath = path; }
  void Write(const Job& job);
  // Readable when answers wait.
  int Descriptor() const { return Signal; }
  // The answers so far, taken.
  std::vector<Answer> Take();
  // Every result handed over is written (or given up).
  bool Drained() const;

 private:
  void Loop();
  // Writes the batch; what the store cannot take now goes back to Later.
  std::vector<Answer> WriteBatch(std::vector<Job> batch);
  void SetAside(const store::GameResult& result, const std::string& why);
  void SetPending(size_t count);

  store::Store& Kept;
  std::mutex& Lock;
  std::string RefusedPath;  // the data folder's file of results the store refused
  mutable std::mutex QueueLock;
  std::condition_variable Wake;
  std::vector<Job> Queue;
  std::vector<Answer> Done;
  std::vector<Job> Later;  // the thread's: results to try again (written in order, before new ones)
  size_t Pending = 0;  // queued or being written
  bool Ending = false;
  int Signal = -1;
  std::thread Thread;
};

// ---- ratings.cpp: standings and each match's result ---------------------------------------
// What a match's written result did, for the loop to hand to the lobby:
// for each side the person's key and the change as a notice's ending (""
// for the computer or while PostgreSQL is away).
struct RatingWritten {
  int Match = 0;
  std::string Keys[3];
  std::string Changes[3];
};

class Ratings {
 public:
  // The store in dataDir (SQLite), or at connection (PostgreSQL, its
  // journal in dataDir); nullptr and one line when refused.
  static std::unique_ptr<Ratings> Open(const std::string& dataDir, const std::string& connection, std::string& error);
  explicit Ratings(std::unique_ptr<store::Store> store);

  // ---- Read on the loop ----------------------------------------------------------------
  Standing Of(const std::string& key);  // kept once read; fresh after each rated game
  // Keys were linked or removed: every standing is read afresh.
  void Reread() { Standings.clear(); }
  // The top of the ladder and the place of the person with this key ("": a guest).
  Board Leaderboard(const std::string& key);

  // ---- Results ----------------------------------------------------------------------
  // A match's result came: written (once, by an id of this run's and the
  // match's) when rated. Repeats for one match are ignored.
  void Ended(int match, const RatedSides& sides, const MatchResult& result);
  // The writer's answers, taken on the loop when Descriptor() is readable.
  int Descriptor() const { return Writer.Descriptor(); }
  std::vector<RatingWritten> Answers();
  // The players' ratings over their match's page: at its start, and with
  // the change once its rated result is written; "" for none.
  std::string MatchLine(int match, const RatedSides& sides, const std::string (&names)[3], uint64_t startedMs,
                        uint64_t nowMs);
  // A side's rating as it stands now ("1512 ±87"); "" for a guest or while unread.
  std::string SideRating(const RatedSides& sides, int side);
  // What the result did to side's rating, as a notice's ending ("" when
  // unrated or still on its way).
  std::string Change(int match, int side) const;
  // The match is over; a result still on its way is kept until answered.
  void Forget(int match);
  // Rated games between the two people these keys are (linked keys are
  // one person), played since then (Unix seconds): those in the store and
  // those on their way to it. A store that cannot answer counts none.
  int64_t RatedBetween(const std::string& one, const std::string& two, int64_t since);

  // Every result queued so far written (the server's stop waits for it).
  bool Drained() const { return Writer.Drained(); }
  // Tests and tools: Drained (true), or ms passed.
  bool Settle(uint64_t ms);
  // The store, shared with the writer (and the lobby's names) under StoreLock.
  store::Store& Store() { return *Kept; }
  std::mutex& StoreLock() { return Lock; }
  // The id a match's result is written under.
  std::string IdOf(int match) const;

 private:
  struct Game {
    Standing Before[3];
    bool Rated = false, Queued = false, Written = false, Answered = false, Over = false;
    ResultFate Became = ResultFate::Written;
    std::string Keys[3];
    int FirstSide = 1;  // the side the store calls first (the person, against the computer)
    store::Recorded Change;
  };
  Game& Entry(int match, const RatedSides& sides);

  std::unique_ptr<store::Store> Kept;
  std::mutex Lock;  // the store: one thread at a time
  std::map<std::string, Standing> Standings;
  std::map<std::string, rating::Rating> LevelRatings;  // as the store keeps them
  std::map<int, Game> Games;
  std::string RunTag;
  ResultWriter Writer;  // last: started once the rest is there, stopped first
};

}  // namespace server
