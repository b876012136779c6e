// The store in front of PostgreSQL: a result the database cannot take now
// goes to the journal, and so does every result after it until the journal
// is written out, so results reach the database in the order they came.
// After an outage the database is tried again at most every few seconds
// (a Flush tries at once), so a dead host never holds up every result.
#include <algorithm>
#include <chrono>
#include <utility>

#include "store/journal.h"
#include "store/sql.h"

namespace store {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRetryAfter = std::chrono::seconds(3);
constexpr std::size_t kBatch = 500;  // results written a transaction when catching up

class JournalStore final : public Store {
 public:
  JournalStore(std::unique_ptr<Store> inner, std::unique_ptr<Journal> journal,
               std::function<void(std::string_view)> log, bool local)
      : inner_(std::move(inner)), journal_(std::move(journal)), log_(std::move(log)), local_(local) {}

  Got<std::vector<Recorded>> RecordAll(std::span<const GameResult> games) override {
    for (const GameResult& game : games)
      if (std::string why = InvalidResult(game); !why.empty()) return Got<std::vector<Recorded>>::No(why);
    Drain(false);
    if (journal_->Waiting().empty() && !Resting()) {
      Got<std::vector<Recorded>> got = inner_->RecordAll(games);
      if (got || !got.unavailable) return got;
      Away(got.error);
    }
    // No room even for the journal: the caller keeps them and asks again.
    if (std::string error = journal_->Append(games); !error.empty())
      return Got<std::vector<Recorded>>::No("ratings: results could not be kept: " + error, true);
    Recorded kept;
    kept.how = Recorded::How::Journalled;
    return std::vector<Recorded>(games.size(), kept);
  }

  Got<std::int64_t> Flush() override {
    Drain(true);
    Got<std::int64_t> left;
    left.value = static_cast<std::int64_t>(journal_->Waiting().size());
    if (left.value > 0) {
      left.error = "the ratings database is away; " + std::to_string(left.value) + " results wait";
      left.unavailable = true;
    }
    return left;
  }

  Got<Person> PersonFor(const std::string& fingerprint) override {
    return Read([&](Store& s) { return s.PersonFor(fingerprint); });
  }
  Got<Naming> SetName(std::int64_t person, const std::string& name) override {
    return Read([&](Store& s) { return s.SetName(person, name); });
  }
  Got<Done> SetLevel(const Level& level) override { return Read([&](Store& s) { return s.SetLevel(level); }); }
  Got<std::vector<Level>> Levels() override { return Read([](Store& s) { return s.Levels(); }); }
  Got<std::vector<Person>> Top(int count) override { return Read([&](Store& s) { return s.Top(count); }); }
  Got<std::int64_t> Place(std::int64_t person) override { return Read([&](Store& s) { return s.Place(person); }); }
  Got<std::vector<Person>> People() override { return Read([](Store& s) { return s.People(); }); }
  Got<std::vector<StoredResult>> Results() override { return Read([](Store& s) { return s.Results(); }); }
  Got<std::vector<std::string>> RatedBetween(std::int64_t one, std::int64_t two, std::int64_t since) override {
    return Read([&](Store& s) { return s.RatedBetween(one, two, since); });
  }
  // A game's row is not journalled: while the database is away, a game
  // begun or ended is kept as a file only.
  Got<Done> KeepGame(const KeptGame& game) override { return Read([&](Store& s) { return s.KeepGame(game); }); }
  Got<KeptGame> GameById(const std::string& id) override { return Read([&](Store& s) { return s.GameById(id); }); }
  Got<std::vector<KeptGame>> GamesOf(const std::string& key, int count, int skip) override {
    return Read([&](Store& s) { return s.GamesOf(key, count, skip); });
  }
  Got<std::vector<KeptGame>> BestGames(std::int64_t since, int count, int skip) override {
    return Read([&](Store& s) { return s.BestGames(since, count, skip); });
  }
  Got<std::vector<KeptGame>> RecordedGames() override { return Read([](Store& s) { return s.RecordedGames(); }); }
  Got<Done> DropRecording(const std::string& id) override { return Read([&](Store& s) { return s.DropRecording(id); }); }
  Got<Done> SawKey(const std::string& fingerprint, const std::string& kind, std::int64_t time) override {
    return Read([&](Store& s) { return s.SawKey(fingerprint, kind, time); });
  }
  Got<std::vector<Key>> KeysOf(std::int64_t person) override { return Read([&](Store& s) { return s.KeysOf(person); }); }
  Got<Linked> Link(std::int64_t person, const std::string& fingerprint) override {
    return Read([&](Store& s) { return s.Link(person, fingerprint); });
  }
  Got<Done> Unlink(std::int64_t person, const std::string& fingerprint) override {
    return Read([&](Store& s) { return s.Unlink(person, fingerprint); });
  }

 private:
  // Anything but recording: what waits is written first where it can be,
  // so that what is read includes it. While the database is away the
  // answer is at once "unavailable", never a wait on a dead host.
  template <class Ask>
  auto Read(Ask ask) -> decltype(ask(std::declval<Store&>())) {
    using Answer = decltype(ask(std::declval<Store&>()));
    Drain(false);
    if (Resting()) return Answer::No("ratings: the database is away; results wait in " + journal_->Path(), true);
    Answer got = ask(*inner_);
    if (!got && got.unavailable) Away(got.error);
    return got;
  }

  // A database that is a local file is tried again at once: it never hangs.
  bool Resting() const { return away_ && !local_ && Clock::now() < retry_at_; }

  void Away(const std::string& error) {
    if (!away_) log_("ratings: " + error + "; results wait in " + journal_->Path());
    away_ = true;
    retry_at_ = Clock::now() + kRetryAfter;
  }

  // Writes the waiting results in order; stops at the first the database
  // cannot take now. One it refuses outright is set aside, not retried.
  void Drain(bool now) {
    if (journal_->Waiting().empty() || (!now && Resting())) return;
    const std::size_t total = journal_->Waiting().size();
    while (!journal_->Waiting().empty()) {
      const std::size_t count = std::min(journal_->Waiting().size(), kBatch);
      const std::span<const GameResult> batch(journal_->Waiting().data(), count);
      Got<std::vector<Recorded>> got = inner_->RecordAll(batch);
      if (!got && got.unavailable) {
        Away(got.error);
        return;
      }
      // A batch refused outright: one at a time, to set aside only the
      // result that is refused.
      for (std::size_t i = 0; !got && i < count; ++i) {
        Got<Recorded> one = inner_->Record(batch[i]);
        if (!one && one.unavailable) {
          Away(one.error);
          journal_->Written(i);
          return;
        }
        if (!one) journal_->Reject(batch[i], one.error);  // with a line in the log
      }
      journal_->Written(count);
    }
    if (std::string error = journal_->Clear(); !error.empty()) log_("ratings: " + error);
    log_("ratings: the database is back; " + std::to_string(total) + " journalled results written");
    away_ = false;
  }

  std::unique_ptr<Store> inner_;
  std::unique_ptr<Journal> journal_;
  std::function<void(std::string_view)> log_;
  bool away_ = false;
  bool local_ = false;
  Clock::time_point retry_at_;
};

}  // namespace

std::unique_ptr<Store> MakeJournalStore(std::unique_ptr<Store> inner, std::unique_ptr<Journal> journal,
                                        std::function<void(std::string_view)> log, bool local) {
  return std::make_unique<JournalStore>(std::move(inner), std::move(journal), std::move(log), local);
}

}  // namespace store
