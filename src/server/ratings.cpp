// The server's ratings: which games count, the writer thread that records
// them, and the standings the lobby and a match's page show.
#include "server/ratings.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cmath>
#include <ctime>

#include "server/lobby.h"

namespace server {

namespace {

constexpr uint64_t StartLineMs = 8000;  // how long a match's first pages show the ratings
constexpr int BoardSize = 20;
constexpr int JournalRetryMs = 2000;
constexpr uint8_t OverlayColour = 0x1E;

std::string Whole(double value) { return std::to_string(static_cast<long long>(std::lround(value))); }

std::string Signed(double change) {
  const long long points = std::lround(change);
  return (points >= 0 ? "+" : "") + std::to_string(points);
}

// "1512 ±87": the deviation's sign is code page 437's.
std::string RatingText(double rating, double deviation) { return Whole(rating) + " \xF1" + Whole(deviation); }

std::string Hex(const uint8_t* bytes, size_t count) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out.push_back(Digits[bytes[i] >> 4]);
    out.push_back(Digits[bytes[i] & 15]);
  }
  return out;
}

// A tag no other run of any server shares: the ids it makes are its own.
std::string MakeRunTag() {
  uint8_t bytes[8] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    const uint64_t now = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(now >> (8 * i) ^ static_cast<uint64_t>(getpid()) >> (i % 4));
  }
  return Hex(bytes, sizeof bytes);
}

void PutLine(stream::Page& page, int line, std::string_view text, uint8_t colour) {
  text = text.substr(0, stream::PageColumns);
  const int column = (stream::PageColumns - static_cast<int>(text.size())) / 2;
  for (size_t i = 0; i < text.size(); ++i) {
    const int at = 2 * ((line - 1) * stream::PageColumns + column + static_cast<int>(i));
    page.Cells[at] = static_cast<uint8_t>(text[i]);
    page.Cells[at + 1] = colour;
  }
}

std::string Cut(const std::string& text, size_t most) { return text.size() <= most ? text : text.substr(0, most); }

}  // namespace

rating::Rating LevelStanding(bot::Level level) {
  const bot::LevelRating measured = bot::RatingOf(level);
  return {static_cast<double>(measured.Rating), static_cast<double>(measured.Deviation), 0.06};
}

RatedSides SidesOf(const LiveMatch& live) {
  RatedSides sides;
  for (int side = 1; side <= 2; ++side) {
    sides.Keys[side] = live.Keys[side];
    sides.Computer[side] = live.Game->Seats.Computer[side];
    sides.Levels[side] = live.Game->Seats.Levels[side];
  }
  sides.Private = live.Private;
  return sides;
}

bool RatedGame(const RatedSides& sides, const MatchResult& result, store::GameResult& game) {
  if (sides.Private || result.Winner < 1 || result.Winner > 2) return false;
  if (sides.Computer[1] && sides.Computer[2]) return false;
  for (int side = 1; side <= 2; ++side) {
    if (!sides.Computer[side] && sides.Keys[side].empty()) return false;  // a guest
  }
  // The person comes first; against the computer the level is the second.
  const int first = sides.Computer[1] ? 2 : 1, second = 3 - first;
  game.first = sides.Keys[first];
  game.second = sides.Computer[second] ? "" : sides.Keys[second];
  game.level = sides.Computer[second] ? bot::LevelName(sides.Levels[second]) : "";
  game.winner = result.Winner == first ? store::Winner::First : store::Winner::Second;
  game.rated = true;
  game.time = static_cast<std::int64_t>(std::time(nullptr));
  return true;
}

// ---- Opening, and the writer --------------------------------------------------------------

std::unique_ptr<Ratings> Ratings::Open(const std::string& dataDir, const std::string& connection, std::string& error) {
  store::Options options;
  options.data_dir = dataDir;
  options.ratings = connection;
  options.log = [](std::string_view line) { Log(std::string(line)); };
  store::Opened opened = store::Open(options);
  if (!opened.store) {
    error = opened.error;
    return nullptr;
  }
  // Each computer level stands on the players' scale; a level the store
  // does not know yet gets its measured rating.
  store::Got<std::vector<store::Level>> levels = opened.store->Levels();
  if (!levels) {
    error = "ratings: " + levels.error;
    return nullptr;
  }
  std::map<std::string, rating::Rating> known;
  for (const store::Level& level : levels.value) known[level.name] = level.rating;
  for (int l = 0; l < bot::LevelCount; ++l) {
    const store::Level level{bot::LevelName(static_cast<bot::Level>(l)), LevelStanding(static_cast<bot::Level>(l))};
    if (known.count(level.name) != 0) continue;
    if (store::Got<store::Done> set = opened.store->SetLevel(level); !set) {
      error = "ratings: " + set.error;
      return nullptr;
    }
    known[level.name] = level.rating;
  }
  auto ratings = std::make_unique<Ratings>(std::move(opened.store));
  ratings->LevelRatings = known;
  ratings->RefusedPath = dataDir + (dataDir.ends_with('/') ? "" : "/") + "refused-results";
  if (ratings->Signal < 0) {
    error = "ratings: no event descriptor for the writer";
    return nullptr;
  }
  return ratings;
}

Ratings::Ratings(std::unique_ptr<store::Store> store) : Kept(std::move(store)), RunTag(MakeRunTag()) {
  Signal = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // The writer takes no signals: SIGTERM and the rest are the loop's to read.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  Writer = std::thread([this] { WriteLoop(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

Ratings::~Ratings() {
  {
    std::lock_guard<std::mutex> hold(QueueLock);
    Ending = true;
  }
  Wake.notify_all();
  Writer.join();
  if (Signal >= 0) close(Signal);
}

std::string Ratings::IdOf(int match) const { return "s" + RunTag + "-" + std::to_string(match); }

// Takes every result queued, writes them in one transaction, hands the
// answers back to the loop. Results the store cannot take now (a full
// disk; PostgreSQL away with no room for its journal) are kept and tried
// again every few seconds, before newer ones; their ids make a repeat
// harmless. PostgreSQL's outages are otherwise the journal's to bridge.
void Ratings::WriteLoop() {
  for (;;) {
    std::vector<Job> batch;
    bool ending = false;
    {
      std::unique_lock<std::mutex> hold(QueueLock);
      const auto ready = [this] { return Ending || !Queue.empty(); };
      // Results a store's outage left in the journal go in when it is back,
      // new results or none.
      const bool woken = Wake.wait_for(hold, std::chrono::milliseconds(JournalRetryMs), ready);
      ending = Ending;
      if (woken) {
        batch.swap(Later);
        for (Job& job : Queue) batch.push_back(std::move(job));
        Queue.clear();
      }
    }
    if (batch.empty()) {
      if (ending && Later.empty()) return;
      std::lock_guard<std::mutex> store(Lock);
      Kept->Flush();
      batch.swap(Later);
    }
    const size_t tried = batch.size();
    std::vector<Answer> answers = batch.empty() ? std::vector<Answer>{} : Write(std::move(batch));
    if (ending && !Later.empty()) {
      for (const Job& job : Later) Log("result " + job.Result.id + " not written before the server stopped");
      SetPending(0);
      return;
    }
    {
      std::lock_guard<std::mutex> hold(QueueLock);
      for (Answer& answer : answers) Done.push_back(std::move(answer));
      Pending = Pending - tried + Later.size();
    }
    const uint64_t one = 1;
    if (!answers.empty() && write(Signal, &one, sizeof one) < 0) {
      // The counter is full only if the loop stopped reading: it reads at once.
    }
  }
}

std::vector<Ratings::Answer> Ratings::Write(std::vector<Job> batch) {
  std::vector<store::GameResult> results;
  for (const Job& job : batch) results.push_back(job.Result);
  store::Got<std::vector<store::Recorded>> written;
  {
    std::lock_guard<std::mutex> hold(Lock);
    written = Kept->RecordAll(results);
  }
  std::vector<Answer> answers;
  const auto answer = [&](Job& job, const store::Got<store::Recorded>& one) {
    if (one) {
      const Fate fate = one.value.how == store::Recorded::How::Journalled ? Fate::Journalled : Fate::Written;
      return answers.push_back({std::move(job), fate, one.value});
    }
    if (one.unavailable) {
      if (!job.Told) answers.push_back({job, Fate::Kept, {}});
      job.Told = true;
      return Later.push_back(std::move(job));
    }
    SetAside(job.Result, one.error);
    answers.push_back({std::move(job), Fate::Refused, {}});
  };
  if (written) {
    for (size_t i = 0; i < batch.size(); ++i) answer(batch[i], store::Got<store::Recorded>(written.value.at(i)));
  } else if (written.unavailable) {
    for (Job& job : batch) answer(job, store::Got<store::Recorded>::No(written.error, true));
  } else {
    // Refused as a batch: one at a time, so that only the result the store
    // refuses is set aside and every other is written.
    for (Job& job : batch) {
      store::Got<store::Recorded> one;
      {
        std::lock_guard<std::mutex> hold(Lock);
        one = Kept->Record(job.Result);
      }
      answer(job, one);
    }
  }
  if (!Later.empty() && !written) Log(std::to_string(Later.size()) + " results kept to write later: " + written.error);
  return answers;
}

// A result the store refuses is logged and kept, one line each, in the
// data folder's file of refused results: nothing the players played is
// thrown away, and the rest are written.
void Ratings::SetAside(const store::GameResult& result, const std::string& why) {
  const char* winner = result.winner == store::Winner::First ? "first" : result.winner == store::Winner::Second ? "second" : "draw";
  std::string line = result.id + "\t" + result.first + "\t" + result.second + "\t" + result.level + "\t" + winner + "\t" +
                     std::to_string(result.time) + "\t" + why;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  Log("result " + result.id + " refused by the store, set aside: " + why);
  if (RefusedPath.empty()) return;
  const int fd = open(RefusedPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  line += '\n';
  if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || fsync(fd) != 0)
    Log("result " + result.id + " could not be kept in " + RefusedPath);
  if (fd >= 0) close(fd);
}

void Ratings::SetPending(size_t count) {
  std::lock_guard<std::mutex> hold(QueueLock);
  Pending = count;
}

void Ratings::Ended(int match, const RatedSides& sides, const MatchResult& result) {
  Game& game = Games[match];
  if (game.Queued) return;
  game.Queued = true;
  store::GameResult rated;
  if (!RatedGame(sides, result, rated)) return;
  rated.id = IdOf(match);
  game.Rated = true;
  game.FirstSide = sides.Computer[1] ? 2 : 1;
  for (int side = 1; side <= 2; ++side) game.Keys[side] = sides.Keys[side];
  std::lock_guard<std::mutex> hold(QueueLock);
  Queue.push_back({match, rated});
  ++Pending;
  Wake.notify_one();
}

void Ratings::Watch(std::vector<pollfd>& fds) { fds.push_back({Signal, POLLIN, 0}); }

void Ratings::Serve(const pollfd* fds, size_t count, uint64_t) {
  if (count == 0 || !(fds[0].revents & POLLIN)) return;
  uint64_t times = 0;
  if (read(Signal, &times, sizeof times) < 0) return;
  std::vector<Answer> done;
  {
    std::lock_guard<std::mutex> hold(QueueLock);
    done.swap(Done);
  }
  for (const Answer& answer : done) {
    const Job& job = answer.Done;
    Standings.erase(job.Result.first);  // read afresh when next shown
    Standings.erase(job.Result.second);
    const auto found = Games.find(job.Match);
    if (found == Games.end()) continue;
    Game& game = found->second;
    game.Answered = true;
    game.Became = answer.Became;
    game.Written = answer.Became == Fate::Written;
    game.Change = answer.Change;
    const std::string changes[3] = {"", Change(job.Match, 1), Change(job.Match, 2)};
    if (Written) Written(job.Match, game.Keys, changes);
    // A result kept to write later is told again once written.
    if (game.Over && answer.Became != Fate::Kept) Games.erase(job.Match);
  }
}

bool Ratings::Drained() const {
  std::lock_guard<std::mutex> hold(QueueLock);
  return Pending == 0;
}

bool Ratings::Settle(uint64_t ms) {
  for (uint64_t waited = 0;; waited += 10) {
    if (Drained()) return true;
    if (waited >= ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// ---- What people see ----------------------------------------------------------------------

std::string Ratings::NameOf(const std::string& key) {
  if (key.empty()) return "";
  std::lock_guard<std::mutex> hold(Lock);
  store::Got<store::Person> person = Kept->PersonFor(key);
  return person ? person.value.name : "";
}

bool Ratings::Pick(const std::string& key, const std::string& name, std::string& why) {
  if (!store::ValidName(name)) {
    why = "a name is 3 to 16 letters, digits or signs";
    return false;
  }
  std::lock_guard<std::mutex> hold(Lock);
  store::Got<store::Person> person = Kept->PersonFor(key);
  store::Got<store::Naming> named = person ? Kept->SetName(person.value.id, name) : store::Got<store::Naming>::No(person.error);
  if (!named) {
    why = "names cannot be changed just now: try again later";
    return false;
  }
  if (named.value == store::Naming::Taken) {
    why = "that name is taken";
    return false;
  }
  return true;
}

Standing Ratings::Of(const std::string& key) {
  if (key.empty()) return {};
  const auto kept = Standings.find(key);
  if (kept != Standings.end()) return kept->second;
  std::lock_guard<std::mutex> hold(Lock);
  store::Got<store::Person> person = Kept->PersonFor(key);
  if (!person) return {};  // unreachable now: asked again next time
  Standing standing{true, person.value.id, person.value.rating.rating, person.value.rating.deviation, person.value.games};
  Standings[key] = standing;
  return standing;
}

void Ratings::Header(stream::Page& page, const Person& person) {
  if (person.Who.Fingerprint.empty()) return;
  const Standing standing = Of(person.Who.Fingerprint);
  if (!standing.Known) return;
  const std::string text = "Your rating " + RatingText(standing.Rating, standing.Deviation) + " ";
  const int column = stream::PageColumns - static_cast<int>(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const int at = 2 * (column + static_cast<int>(i));
    page.Cells[at] = static_cast<uint8_t>(text[i]);
    page.Cells[at + 1] = Good;
  }
}

stream::Page Ratings::Board(const Person& person) {
  PageWriter w;
  w.Centre(2, "B R I C K D U E L", Title);
  w.Centre(3, "the leaderboard", Item);
  store::Got<std::vector<store::Person>> top;
  // A guest has no standing: neither read nor shown.
  store::Got<store::Person> me = store::Got<store::Person>::No("a guest");
  store::Got<std::int64_t> place = store::Got<std::int64_t>::No("a guest");
  {
    std::lock_guard<std::mutex> hold(Lock);
    top = Kept->Top(BoardSize);
    if (!person.Who.Fingerprint.empty()) {
      me = Kept->PersonFor(person.Who.Fingerprint);
      if (me) place = Kept->Place(me.value.id);
    }
  }
  if (!top) {
    w.Centre(10, "The ratings cannot be read just now", Warn);
  } else if (top.value.empty()) {
    w.Centre(10, "No rated games have been played yet", Text);
  }
  for (size_t i = 0; top && i < top.value.size(); ++i) {
    const store::Person& p = top.value[i];
    const int line = 4 + static_cast<int>(i);
    const bool mine = me && p.id == me.value.id;
    w.Put(14, line, std::to_string(i + 1) + ".", mine ? Bright : Text);
    w.Put(19, line, p.name.empty() ? "(no name yet)" : Cut(p.name, 16), mine ? Letter : Bright);
    w.Put(38, line, RatingText(p.rating.rating, p.rating.deviation), Text);
    w.Put(52, line, std::to_string(p.games) + (p.games == 1 ? " game" : " games"), Text);
  }
  std::string yours = "Come by ssh with a key to be rated";
  if (me && place) {
    yours = place.value == 0 ? "You are on the board after your first rated game"
                             : "Your place: " + std::to_string(place.value) + ", rating " +
                                   RatingText(me.value.rating.rating, me.value.rating.deviation);
  }
  w.Centre(BoardSize + 4, yours, Good);
  w.Centre(BoardSize + 5, "Esc: back", Item);
  return w.Page();
}

Ratings::Game& Ratings::Entry(const LiveMatch& live) {
  Game& game = Games[live.Game->Id];
  for (int side = 1; side <= 2; ++side) {
    if (!game.Before[side].Known && !live.Keys[side].empty()) game.Before[side] = Of(live.Keys[side]);
  }
  return game;
}

void Ratings::Overlay(const LiveMatch& live, stream::Page& page, uint64_t nowMs) {
  const RatedSides sides = SidesOf(live);
  store::GameResult unused;
  MatchResult won;
  won.Winner = 1;
  if (!RatedGame(sides, won, unused)) return;
  Game& game = Entry(live);
  const bool starting = nowMs < live.Game->StartedMs + StartLineMs;
  if (!starting && !game.Written) return;
  std::string text;
  for (int side = 1; side <= 2; ++side) {
    // Whole names: a person's is at most 16, the longest level's 22, and
    // the line has room for both with their ratings.
    std::string part = live.Names[side] + " ";
    if (sides.Computer[side]) {
      const auto& level = LevelRatings[bot::LevelName(sides.Levels[side])];
      part += RatingText(level.rating, level.deviation);
    } else if (game.Written) {
      const bool first = side == game.FirstSide;
      part += Whole(first ? game.Change.first_rating : game.Change.second_rating) + " (" +
              Signed(first ? game.Change.first_change : game.Change.second_change) + ")";
    } else {
      part += RatingText(game.Before[side].Rating, game.Before[side].Deviation);
    }
    text += (side == 1 ? " " : "  v  ") + part;
  }
  PutLine(page, stream::PageLines, text + " ", OverlayColour);
}

std::string Ratings::Change(int match, int side) const {
  const auto found = Games.find(match);
  if (found == Games.end() || !found->second.Rated) return "";
  const Game& game = found->second;
  if (!game.Answered || game.Keys[side].empty()) return "";
  if (game.Became == Fate::Journalled) return ": your rating is kept once the ratings database is back";
  if (game.Became == Fate::Kept) return ": the result could not be recorded yet; the server keeps it to write later";
  if (game.Became == Fate::Refused) return ": the result could not be recorded";
  const bool first = side == game.FirstSide;
  const double rating = first ? game.Change.first_rating : game.Change.second_rating;
  const double change = first ? game.Change.first_change : game.Change.second_change;
  return ": rating " + Whole(rating) + " (" + Signed(change) + ")";
}

void Ratings::Forget(int match) {
  const auto found = Games.find(match);
  if (found == Games.end()) return;
  const Game& game = found->second;
  if (game.Rated && (!game.Answered || game.Became == Fate::Kept)) found->second.Over = true;
  else Games.erase(found);
}

}  // namespace server
