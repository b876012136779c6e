// The ratings' writer thread: takes every result queued, writes them in one
// transaction, hands the answers back to the loop through an eventfd.
// Results the store cannot take now (a full disk; PostgreSQL away with no
// room for its journal) are kept and tried again every few seconds.
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include "server/ratings.h"

namespace server {

namespace {
constexpr int JournalRetryMs = 2000;
}  // namespace

ResultWriter::ResultWriter(store::Store& store, std::mutex& storeLock) : Kept(store), Lock(storeLock) {
  Signal = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // The writer takes no signals: SIGTERM and the rest are the loop's to read.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  Thread = std::thread([this] { Loop(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

ResultWriter::~ResultWriter() {
  {
    std::lock_guard<std::mutex> hold(QueueLock);
    Ending = true;
  }
  Wake.notify_all();
  Thread.join();
  if (Signal >= 0) close(Signal);
}

void ResultWriter::Write(const Job& job) {
  std::lock_guard<std::mutex> hold(QueueLock);
  Queue.push_back(job);
  ++Pending;
  Wake.notify_one();
}

void ResultWriter::Loop() {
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
      Kept.Flush();
      batch.swap(Later);
    }
    const size_t tried = batch.size();
    std::vector<Answer> answers = batch.empty() ? std::vector<Answer>{} : WriteBatch(std::move(batch));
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

std::vector<ResultWriter::Answer> ResultWriter::WriteBatch(std::vector<Job> batch) {
  std::vector<store::GameResult> results;
  for (const Job& job : batch) results.push_back(job.Result);
  store::Got<std::vector<store::Recorded>> written;
  {
    std::lock_guard<std::mutex> hold(Lock);
    written = Kept.RecordAll(results);
  }
  std::vector<Answer> answers;
  const auto answer = [&](Job& job, const store::Got<store::Recorded>& one) {
    if (one) {
      const ResultFate fate =
          one.value.how == store::Recorded::How::Journalled ? ResultFate::Journalled : ResultFate::Written;
      return answers.push_back({std::move(job), fate, one.value});
    }
    if (one.unavailable) {
      if (!job.Told) answers.push_back({job, ResultFate::Kept, {}});
      job.Told = true;
      return Later.push_back(std::move(job));
    }
    SetAside(job.Result, one.error);
    answers.push_back({std::move(job), ResultFate::Refused, {}});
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
        one = Kept.Record(job.Result);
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
void ResultWriter::SetAside(const store::GameResult& result, const std::string& why) {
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

void ResultWriter::SetPending(size_t count) {
  std::lock_guard<std::mutex> hold(QueueLock);
  Pending = count;
}

std::vector<ResultWriter::Answer> ResultWriter::Take() {
  uint64_t times = 0;
  if (read(Signal, &times, sizeof times) < 0) {
    // Nothing signalled: answers may still wait from a read that raced a write.
  }
  std::vector<Answer> done;
  std::lock_guard<std::mutex> hold(QueueLock);
  done.swap(Done);
  return done;
}

bool ResultWriter::Drained() const {
  std::lock_guard<std::mutex> hold(QueueLock);
  return Pending == 0;
}

}  // namespace server
