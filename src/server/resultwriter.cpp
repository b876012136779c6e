// The ratings' writer thread: takes every result queued, writes them in one
// transaction, hands the answers back to the loop through an eventfd.
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include "server/ratings.h"

namespace server {

namespace {
constexpr int WriteTries = 20;  // a database error before a result is given up (logged)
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
    {
      std::unique_lock<std::mutex> hold(QueueLock);
      const auto ready = [this] { return Ending || !Queue.empty(); };
      // Results a PostgreSQL outage left in the journal go in when it is back,
      // new results or none.
      if (!Wake.wait_for(hold, std::chrono::milliseconds(JournalRetryMs), ready)) {
        hold.unlock();
        std::lock_guard<std::mutex> store(Lock);
        Kept.Flush();
        continue;
      }
      if (Queue.empty()) return;
      batch.swap(Queue);
    }
    std::vector<store::GameResult> results;
    for (const Job& job : batch) results.push_back(job.Result);
    store::Got<std::vector<store::Recorded>> written;
    for (int tries = 0; tries < WriteTries; ++tries) {
      {
        std::lock_guard<std::mutex> hold(Lock);
        written = Kept.RecordAll(results);
      }
      if (written) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (!written) Log("results not written (" + std::to_string(batch.size()) + "): " + written.error);
    {
      std::lock_guard<std::mutex> hold(QueueLock);
      for (size_t i = 0; i < batch.size(); ++i) {
        Done.push_back({batch[i], written ? written.value.at(i) : store::Recorded{}});
      }
      Pending -= batch.size();
    }
    const uint64_t one = 1;
    if (write(Signal, &one, sizeof one) < 0) {
      // The counter is full only if the loop stopped reading: it reads at once.
    }
  }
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
