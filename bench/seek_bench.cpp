// Seeking in a long recording: the time from a key to the page at its
// target (the last seek point at or before it, then the frames up to the
// target applied), for targets across the whole recording in a random
// order, as a replay that jumps about would ask; the time a recording cut
// short (no index) takes to find its seek points once; and the process's
// peak memory, which a longer recording must not raise.
// Usage: seek_bench REC [SEEKS]. Prints:
//   seek ms median M p99 P max X seeks N length_s L points K
//   seek peak_rss_kib R   (while seeking)
//   seek scan_cut_ms S
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "record/record.h"

namespace {

double Now() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The page at ms, from the last seek point at or before it.
bool PageAt(record::Reader& reader, uint32_t ms, stream::Page& page) {
  const std::vector<record::KeyPoint>& keys = reader.Keys();
  const auto after = std::upper_bound(keys.begin(), keys.end(), ms,
                                      [](uint32_t t, const record::KeyPoint& k) { return t < k.Ms; });
  std::string error;
  if (after == keys.begin() || !reader.SeekKey(static_cast<size_t>(after - keys.begin() - 1), error)) return false;
  page = stream::BlankPage();
  stream::Frame frame;
  while (reader.Next(frame, error) == record::ReadStatus::Frame && frame.Ms <= ms) stream::ApplyFrame(page, frame);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: seek_bench REC [SEEKS]\n", stderr);
    return 2;
  }
  const int seeks = argc > 2 ? std::atoi(argv[2]) : 200;
  record::Reader reader;
  std::string error;
  if (!record::OpenRecording(argv[1], reader, error)) {
    std::fprintf(stderr, "seek_bench: %s\n", error.c_str());
    return 1;
  }
  stream::Frame first;
  if (reader.Next(first, error) != record::ReadStatus::Frame) return 1;
  const uint32_t start = first.Ms, end = reader.EndMs();
  if (reader.Keys().empty() || end <= start) {
    std::fputs("seek_bench: a recording without seek points\n", stderr);
    return 1;
  }
  std::mt19937 random(7);
  std::vector<double> times;
  stream::Page page;
  for (int i = 0; i < seeks; ++i) {
    const uint32_t target = start + static_cast<uint32_t>(random() % (end - start + 1));
    const double t0 = Now();
    if (!PageAt(reader, target, page)) return 1;
    times.push_back(Now() - t0);
  }
  std::sort(times.begin(), times.end());
  std::printf("seek ms median %.2f p99 %.2f max %.2f seeks %d length_s %u points %zu\n", times[times.size() / 2],
              times[times.size() * 99 / 100], times.back(), seeks, (end - start) / 1000, reader.Keys().size());

  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("seek peak_rss_kib %ld\n", usage.ru_maxrss);

  // Cut short: the index gone, the points are found by reading through.
  std::string bytes;
  if (!record::ReadRecordingFile(argv[1], bytes, error)) return 1;
  record::Reader cut;
  if (!cut.Open(bytes.substr(0, bytes.size() - record::IndexTrailer - 1), error)) return 1;
  bytes.clear();
  bytes.shrink_to_fit();
  const double t0 = Now();
  const size_t found = cut.Keys().size();
  std::printf("seek scan_cut_ms %.1f points %zu\n", Now() - t0, found);
  return 0;
}
