// Writing a recording while the program runs. The frame consumer, on the
// program's thread, only encodes each frame as a message and queues it,
// with a seek point (a mark and the whole page) at each round's start and
// every KeyEveryMs; a writer thread compresses the queue and writes it
// within a second of the first queued byte (a zlib sync flush each time, so
// everything written so far inflates), ends the segment before each seek
// point and begins the next, and at the stop ends the last and writes the
// index of them all.
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/publish.h"
#include "record/record.h"
#include "version.h"

namespace record {

namespace {

// Under the promised second: a busy machine may wake the writer late.
constexpr auto FlushEvery = std::chrono::milliseconds(900);
// A queue this long is written at once; one this long means the disk has
// stalled for far too long, and the recording gives up rather than grow.
constexpr size_t WriteNowBytes = size_t{1} << 20;
constexpr size_t GiveUpBytes = size_t{64} << 20;
constexpr int BestCompression = 9;  // one writer, seldom: the file's size counts more

// A seek point in the queue: its segment starts at queue position At.
struct Cut {
  size_t At;
  KeyPoint Key;
};

struct RecorderState {
  std::mutex Lock;
  std::condition_variable Wake;
  std::string Queue;     // messages not yet compressed (under Lock)
  std::vector<Cut> Cuts;  // under Lock: seek points in the queue
  uint32_t LastMs = 0;    // under Lock: the last frame's time
  bool Stopping = false;  // under Lock
  bool Failed = false;    // under Lock: the file stopped taking bytes
  std::string Trouble;    // under Lock: why
  // The program's thread only:
  bool Active = false;
  bool WroteFirst = false;
  uint32_t KeyMs = 0;        // the last seek point's time
  uint32_t RoundStarts = 0;  // round starts seen
  uint16_t Hz = 0;           // the speaker as the frames so far leave it
  std::string Path;
  std::thread Writer;
  // The writer thread only, once started:
  int Fd = -1;
  std::unique_ptr<stream::Deflater> Zip;
  uint64_t Written = 0;     // the file's bytes
  bool InSegment = false;  // a segment is begun and not ended
  Index Keys;
};
RecorderState* Recorder = nullptr;  // kept for the process's life: the writer may outlive main

// Compresses bytes into the file.
bool Compress(RecorderState& r, std::string_view bytes, stream::Flush flush, std::string& error) {
  std::string out;
  if (!r.Zip->Add(bytes, out, flush)) {
    error = "compression failed";
    return false;
  }
  if (!WriteFileBytes(r.Fd, out, error)) return false;
  r.Written += out.size();
  return true;
}

// Compresses a batch, ending a segment and beginning the next at each cut;
// last: the final segment ends, and the index follows.
bool WriteBatch(RecorderState& r, std::string_view batch, const std::vector<Cut>& cuts, bool last, uint32_t lastMs,
                std::string& error) {
  size_t from = 0;
  for (const Cut& cut : cuts) {
    if (r.InSegment && !Compress(r, batch.substr(from, cut.At - from), stream::Flush::Finish, error)) return false;
    if (r.InSegment && !r.Zip->Reset()) {
      error = "compression failed";
      return false;
    }
    r.InSegment = true;
    from = cut.At;
    KeyPoint key = cut.Key;
    key.Offset = r.Written;
    r.Keys.Keys.push_back(key);
  }
  if (!r.InSegment) {  // no frame yet
    if (!last) return true;
    r.InSegment = true;
  }
  if (!Compress(r, batch.substr(from), last ? stream::Flush::Finish : stream::Flush::Sync, error)) return false;
  if (!last) return true;
  r.Keys.EndMs = lastMs;
  return WriteFileBytes(r.Fd, EncodeIndex(r.Keys, r.Written), error);
}

void WriterLoop(RecorderState& r) {
  std::unique_lock lock(r.Lock);
  for (;;) {
    r.Wake.wait(lock, [&] { return r.Stopping || !r.Queue.empty(); });
    // Bytes are queued: they reach the file within FlushEvery.
    r.Wake.wait_for(lock, FlushEvery, [&] { return r.Stopping || r.Queue.size() >= WriteNowBytes; });
    const bool last = r.Stopping;
    std::string batch;
    batch.swap(r.Queue);
    std::vector<Cut> cuts;
    cuts.swap(r.Cuts);
    const uint32_t lastMs = r.LastMs;
    lock.unlock();
    std::string error;
    const bool good = WriteBatch(r, batch, cuts, last, lastMs, error);
    lock.lock();
    if (!good) {
      r.Failed = true;
      r.Trouble = error;
    }
    if (last || !good) break;
  }
  r.Zip.reset();
  close(r.Fd);
  r.Fd = -1;
}

// The first frame a recording keeps is a seek point, whenever it starts,
// and so is the first of each round and the first KeyEveryMs after the last.
void RecordFrame(const stream::Frame& frame, const stream::Page& page) {
  RecorderState& r = *Recorder;
  std::string message;
  const uint32_t starts = plat::RoundStartsPublished();
  const bool roundStart = starts != r.RoundStarts;
  const bool key = !r.WroteFirst || roundStart || frame.Ms - r.KeyMs >= KeyEveryMs;
  KeyPoint point;
  if (!key) {
    stream::AppendMessage(message, stream::MessageType::Frame, stream::EncodeFrame(frame));
  } else {
    point.Ms = frame.Ms;
    point.Round = plat::PublishedRound();
    point.RoundStart = roundStart;
    point.Hz = r.Hz;
    stream::AppendMessage(message, stream::MessageType::Mark, EncodeMark(point));
    stream::Frame whole = stream::DiffPages(page, page, true);
    whole.Ms = frame.Ms;
    whole.Tones = frame.Tones;
    stream::AppendMessage(message, stream::MessageType::Frame, stream::EncodeFrame(whole));
    r.WroteFirst = true;
    r.KeyMs = frame.Ms;
    r.RoundStarts = starts;
  }
  if (!frame.Tones.empty()) r.Hz = frame.Tones.back().Hz;
  std::lock_guard guard(r.Lock);
  r.LastMs = frame.Ms;
  if (r.Failed) return;
  if (r.Queue.size() > GiveUpBytes) {
    r.Failed = true;
    r.Trouble = "the disk stopped taking it";
    return;
  }
  const bool wasEmpty = r.Queue.empty();
  if (key) r.Cuts.push_back({r.Queue.size(), point});
  r.Queue += message;
  if (wasEmpty || r.Queue.size() >= WriteNowBytes) r.Wake.notify_one();
}

// The writer takes no signals: they stay with the program's thread, which
// waits for some of them itself.
void StartWriter(RecorderState& r) {
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  r.Writer = std::thread(WriterLoop, std::ref(r));
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void StopAtExit() { StopRecording(false); }

}  // namespace

bool StartRecording(const std::string& path, std::string& error) { return StartRecording(path, error, BestCompression); }

bool StartRecording(const std::string& path, std::string& error, int level) {
  if (Recorder == nullptr) {
    Recorder = new RecorderState;
    std::atexit(StopAtExit);
  }
  RecorderState& r = *Recorder;
  if (r.Active) {
    error = "already recording to " + r.Path;
    return false;
  }
  const int fd = CreateNewFile(path, error);
  if (fd < 0) return false;
  Header header;
  header.ProgramVersion = BRICKDUEL_VERSION;
  header.Date = static_cast<int64_t>(std::time(nullptr));
  std::string why;
  if (!WriteFileBytes(fd, EncodeHeader(header), why)) {
    close(fd);
    unlink(path.c_str());  // our own empty file
    error = "cannot write " + path + ": " + why;
    return false;
  }
  r.Zip = std::make_unique<stream::Deflater>(level >= 1 && level <= BestCompression ? level : BestCompression);
  if (!r.Zip->Ready()) {
    close(fd);
    unlink(path.c_str());
    error = "cannot start compressing " + path;
    return false;
  }
  r.Fd = fd;
  r.Path = path;
  r.Written = EncodeHeader(header).size();
  r.InSegment = false;
  r.Keys = Index{};
  r.Queue.clear();
  r.Cuts.clear();
  r.KeyMs = 0;
  r.Hz = 0;
  r.RoundStarts = plat::RoundStartsPublished();
  r.Stopping = r.Failed = r.WroteFirst = false;
  r.Trouble.clear();
  r.Active = true;
  StartWriter(r);
  plat::AddFrameConsumer(RecordFrame);
  return true;
}

void StopRecording(bool quiet) {
  if (Recorder == nullptr || !Recorder->Active) return;
  RecorderState& r = *Recorder;
  plat::RemoveFrameConsumer(RecordFrame);
  {
    std::lock_guard guard(r.Lock);
    r.Stopping = true;
  }
  r.Wake.notify_one();
  r.Writer.join();
  r.Active = false;
  if (r.Failed && !quiet) {
    std::fprintf(stderr, "brickduel: recording to %s stopped early: %s (the game went on without it)\n",
                 r.Path.c_str(), r.Trouble.c_str());
  }
}

bool Recording() { return Recorder != nullptr && Recorder->Active; }

std::string RecordingTrouble() {
  if (Recorder == nullptr) return "";
  std::lock_guard guard(Recorder->Lock);
  return Recorder->Failed ? Recorder->Trouble : "";
}

}  // namespace record
