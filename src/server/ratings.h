// The server's ratings: the store opened at start, rated results written
// by a thread of their own (the loop never waits on a commit; results that
// finish together share one), people's names and standings read for the
// lobby, and the lines a rated match's page and the lobby show.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/internal.h"
#include "store/store.h"

namespace server {

struct Person;
struct LiveMatch;

// Who played a match's sides, as the rule below needs them.
struct RatedSides {
  std::string Keys[3];  // fingerprints; "" for a guest or the computer
  bool Computer[3] = {};
  bot::Level Levels[3] = {bot::Level::Normal, bot::Level::Normal, bot::Level::Normal};
  bool Private = false;  // a room between friends
};
RatedSides SidesOf(const LiveMatch& live);

// Which games are rated (store.h gives the reasons): a finished match
// between two people known by their keys, or one such person against a
// computer level; never a private room, a guest, two computers or a match
// stopped without a winner. A forfeit is the leaver's loss. False: unrated.
bool RatedGame(const RatedSides& sides, const MatchResult& result, store::GameResult& game);

// A computer level's rating on the players' scale: what its games against
// its neighbours measured. The store keeps whatever a level was first
// given (a keeper may set them).
rating::Rating LevelStanding(bot::Level level);

// A person's rating as the lobby shows it.
struct Standing {
  bool Known = false;  // read from the store
  std::int64_t Person = 0;  // the store's person: one for every key linked to them
  double Rating = 1500, Deviation = 350;
  std::int64_t Games = 0;
};

class Ratings : public Door {
 public:
  // The store in dataDir (SQLite), or at connection (PostgreSQL, its
  // journal in dataDir); nullptr and one line when refused.
  static std::unique_ptr<Ratings> Open(const std::string& dataDir, const std::string& connection, std::string& error);
  explicit Ratings(std::unique_ptr<store::Store> store);
  ~Ratings() override;

  // ---- Read on the loop (a name is a small write) ----------------------------------
  std::string NameOf(const std::string& key);
  bool Pick(const std::string& key, const std::string& name, std::string& why);
  Standing Of(const std::string& key);  // kept once read; fresh after each rated game
  // The leaderboard page for person: the top 20 and their own place.
  stream::Page Board(const Person& person);
  // The lobby's header: the person's rating and deviation (people known by key).
  void Header(stream::Page& page, const Person& person);

  // ---- Results ----------------------------------------------------------------------
  // A match's result came: written (once, by an id of this run's and the
  // match's) when rated. Repeats for one match are ignored.
  void Ended(int match, const RatedSides& sides, const MatchResult& result);
  // The players' ratings on their match's page: at its start, and with the
  // change once its rated result is written.
  void Overlay(const LiveMatch& live, stream::Page& page, uint64_t nowMs);
  // What the result did to side's rating, as a notice's ending ("" when
  // unrated or still on its way).
  std::string Change(int match, int side) const;
  // The match is over; a result still on its way is kept until answered.
  void Forget(int match);
  // Called on the loop once a match's result is answered: its match's id,
  // and for each side the person's key and what the result did ("" for the
  // computer or while PostgreSQL is away).
  std::function<void(int match, const std::string (&keys)[3], const std::string (&changes)[3])> Written;

  // ---- Door: the writer's completions come back through an eventfd -------------------
  void Watch(std::vector<pollfd>& fds) override;
  void Serve(const pollfd* fds, size_t count, uint64_t nowMs) override;
  uint64_t WakeAt() const override { return NoTimer; }
  void Stop(std::string_view) override {}
  bool Drained() const override;

  // Tests and tools: every result queued so far written (true), or ms passed.
  bool Settle(uint64_t ms);
  store::Store& Store() { return *Kept; }
  std::mutex& StoreLock() { return Lock; }
  // The id a match's result is written under.
  std::string IdOf(int match) const;

 private:
  // What became of a result: written (or, with PostgreSQL away, in the
  // journal), kept by the server to write later (the store cannot take it
  // now: a full disk), or refused by the store (set aside on its own).
  enum class Fate : uint8_t { Written, Journalled, Kept, Refused };
  struct Game {
    Standing Before[3];
    bool Rated = false, Queued = false, Written = false, Answered = false, Over = false;
    Fate Became = Fate::Written;
    std::string Keys[3];
    int FirstSide = 1;  // the side the store calls first (the person, against the computer)
    store::Recorded Change;
  };
  struct Job {
    int Match;
    store::GameResult Result;
    bool Told = false;  // its players were told it waits
  };
  struct Answer {
    Job Done;
    Fate Became;
    store::Recorded Change;
  };
  void WriteLoop();
  // Writes the batch; what the store cannot take now goes back to Later.
  std::vector<Answer> Write(std::vector<Job> batch);
  void SetAside(const store::GameResult& result, const std::string& why);
  void SetPending(size_t count);
  Game& Entry(const LiveMatch& live);

  std::unique_ptr<store::Store> Kept;
  std::mutex Lock;  // the store: one thread at a time
  std::map<std::string, Standing> Standings;
  std::map<std::string, rating::Rating> LevelRatings;  // as the store keeps them
  std::map<int, Game> Games;
  std::string RunTag;
  std::string RefusedPath;  // the data folder's file of results the store refused

  // The writer's queue and its answers.
  mutable std::mutex QueueLock;
  std::condition_variable Wake;
  std::vector<Job> Queue;
  std::vector<Answer> Done;
  std::vector<Job> Later;   // the writer's: results to try again (written in order, before new ones)
  size_t Pending = 0;  // queued or being written
  bool Ending = false;
  int Signal = -1;
  std::thread Writer;
};

}  // namespace server
