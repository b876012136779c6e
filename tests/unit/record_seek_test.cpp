// Seeking in recordings: a long run recorded on the headless backend's
// virtual clock has seek points at each round's start and at least every
// KeyEveryMs, an index at its end, and, cut short, the same points found by
// reading it through; from any seek point the page at any later time is the
// page a straight reading shows then. A recording of the first format has
// none and still reads to its end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/publish.h"
#include "record/record.h"

namespace {

bool SamePage(const stream::Page& a, const stream::Page& b) {
  return std::memcmp(a.Cells, b.Cells, sizeof a.Cells) == 0 && a.CursorColumn == b.CursorColumn &&
         a.CursorLine == b.CursorLine && a.CursorVisible == b.CursorVisible;
}

constexpr int Steps = 6000;          // 100 ms each: ten minutes
constexpr int RoundEvery = 1100;     // steps: a round every 110 s
constexpr uint32_t StepMs = 100;

// Every frame read straight through, with its page.
struct Straight {
  std::vector<uint32_t> Times;
  std::vector<stream::Page> Pages;
  // The page at stream time ms (after every frame at or before it).
  const stream::Page& At(uint32_t ms) const {
    size_t i = 0;
    while (i + 1 < Times.size() && Times[i + 1] <= ms) ++i;
    return Pages[i];
  }
};

class RecordSeek : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/brickduel-seek-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Dir = pattern;
    Path = Dir + "/long.rec";
    headless::Reset(1, 0);
    std::string error;
    ASSERT_TRUE(record::StartRecording(Path, error)) << error;
    for (int step = 0; step < Steps; ++step) {
      if (step % RoundEvery == 10) plat::PublishRoundStart(static_cast<uint16_t>(step / RoundEvery + 1));
      plat::TextColor(1 + step % 15);
      plat::GotoXY(1 + step * 7 % 75, 1 + step % 25);
      plat::Write(std::to_string(step));
      if (step % 9 == 0) plat::Sound(300 + step % 500);
      if (step % 13 == 0) plat::NoSound();
      plat::Delay(StepMs);
    }
    record::StopRecording();
    record::Reader reader;
    ASSERT_TRUE(record::OpenRecording(Path, reader, error)) << error;
    stream::Page page = stream::BlankPage();
    stream::Frame frame;
    record::ReadStatus status;
    while ((status = reader.Next(frame, error)) == record::ReadStatus::Frame) {
      stream::ApplyFrame(page, frame);
      All.Times.push_back(frame.Ms);
      All.Pages.push_back(page);
    }
    ASSERT_EQ(status, record::ReadStatus::End) << error;
  }
  static void TearDownTestSuite() { std::system(("rm -rf '" + Dir + "'").c_str()); }

  // The page at ms from the last seek point at or before it.
  static stream::Page SeekPage(record::Reader& reader, uint32_t ms) {
    const auto& keys = reader.Keys();
    size_t i = 0;
    while (i + 1 < keys.size() && keys[i + 1].Ms <= ms) ++i;
    std::string error;
    EXPECT_TRUE(reader.SeekKey(i, error)) << error;
    stream::Page page = stream::BlankPage();
    stream::Frame frame;
    bool first = true;
    while (reader.Next(frame, error) == record::ReadStatus::Frame) {
      EXPECT_TRUE(!first || frame.Whole) << "a seek point's first frame is a whole page";
      first = false;
      if (frame.Ms > ms) break;
      stream::ApplyFrame(page, frame);
    }
    return page;
  }

  static std::string Dir, Path;
  static Straight All;
};
std::string RecordSeek::Dir, RecordSeek::Path;
Straight RecordSeek::All;

TEST_F(RecordSeek, SeekPointsAtRoundStartsAndEveryHalfMinute) {
  record::Reader reader;
  std::string error;
  ASSERT_TRUE(record::OpenRecording(Path, reader, error)) << error;
  const auto& keys = reader.Keys();
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.front().Ms, All.Times.front());
  EXPECT_EQ(reader.EndMs(), All.Times.back());
  int roundStarts = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].RoundStart) {
      ++roundStarts;
      EXPECT_EQ(keys[i].Round, roundStarts);
    }
    if (i > 0) {
      EXPECT_LE(keys[i].Ms - keys[i - 1].Ms, record::KeyEveryMs + StepMs);
    }
  }
  EXPECT_EQ(roundStarts, (Steps - 10 + RoundEvery - 1) / RoundEvery);
  EXPECT_LE(reader.EndMs() - keys.back().Ms, record::KeyEveryMs + StepMs);
}

// A table of times across the recording: on each side of seek points, a
// round's start, the first and the last frame, past the end.
TEST_F(RecordSeek, EveryTimeReachedFromASeekPointShowsTheStraightPage) {
  record::Reader reader;
  std::string error;
  ASSERT_TRUE(record::OpenRecording(Path, reader, error)) << error;
  const auto& keys = reader.Keys();
  ASSERT_GT(keys.size(), 3u);
  const uint32_t first = All.Times.front(), last = All.Times.back();
  std::vector<uint32_t> times = {first, first + 1, first + 29999, first + 30000, first + 30001,
                                 keys[2].Ms - 1, keys[2].Ms, keys[2].Ms + 1, last - 1, last, last + 5000};
  for (const auto& key : keys) {
    if (key.RoundStart) times.push_back(key.Ms + 50);
  }
  for (uint32_t ms = first; ms < last; ms += 47000) times.push_back(ms);
  // Out of order on purpose: backwards as well as forwards.
  for (size_t i = times.size(); i-- > 0;) {
    EXPECT_TRUE(SamePage(SeekPage(reader, times[i]), All.At(times[i]))) << "at " << times[i];
  }
  for (uint32_t ms : times) EXPECT_TRUE(SamePage(SeekPage(reader, ms), All.At(ms))) << "at " << ms;
  // And from the start again, straight through.
  ASSERT_TRUE(reader.Rewind(error));
  stream::Frame frame;
  size_t count = 0;
  while (reader.Next(frame, error) == record::ReadStatus::Frame) ++count;
  EXPECT_EQ(count, All.Times.size());
}

// Cut short, the index is gone: the seek points are found by reading, up
// to the cut, and seeking works up to there.
TEST_F(RecordSeek, CutShortFindsItsSeekPointsByReading) {
  std::string bytes, error;
  ASSERT_TRUE(record::ReadRecordingFile(Path, bytes, error)) << error;
  record::Reader whole;
  ASSERT_TRUE(whole.Open(bytes, error));
  const std::vector<record::KeyPoint> keys = whole.Keys();
  for (size_t cut : {bytes.size() - 1, bytes.size() - record::IndexTrailer - 20, bytes.size() / 2, bytes.size() / 5}) {
    record::Reader reader;
    ASSERT_TRUE(reader.Open(bytes.substr(0, cut), error));
    const auto& found = reader.Keys();
    ASSERT_FALSE(found.empty()) << "cut at " << cut;
    ASSERT_LE(found.size(), keys.size());
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].Ms, keys[i].Ms) << i << " of " << found.size() << "/" << keys.size() << " cut " << cut;
      EXPECT_EQ(found[i].Offset, keys[i].Offset);
      EXPECT_EQ(found[i].Round, keys[i].Round);
      EXPECT_EQ(found[i].RoundStart, keys[i].RoundStart);
      EXPECT_EQ(found[i].Hz, keys[i].Hz);
    }
    EXPECT_GT(reader.EndMs(), found.back().Ms - 1);
    const uint32_t ms = found.back().Ms + 10;
    if (ms <= reader.EndMs()) {
      EXPECT_TRUE(SamePage(SeekPage(reader, ms), All.At(ms))) << "cut at " << cut;
    }
    // A straight reading ends in "cut short".
    ASSERT_TRUE(reader.Rewind(error));
    stream::Frame frame;
    record::ReadStatus status;
    while ((status = reader.Next(frame, error)) == record::ReadStatus::Frame) {
    }
    EXPECT_EQ(status, record::ReadStatus::Broken);
    EXPECT_EQ(error.rfind("cut short at ", 0), 0u) << error;
  }
}

// The speaker a seek point gives is the one a straight reading has there.
TEST_F(RecordSeek, SeekPointsCarryTheSpeaker) {
  record::Reader reader;
  std::string error;
  ASSERT_TRUE(record::OpenRecording(Path, reader, error)) << error;
  const std::vector<record::KeyPoint> keys = reader.Keys();
  stream::Frame frame;
  uint16_t hz = 0;
  size_t next = 0;
  while (reader.Next(frame, error) == record::ReadStatus::Frame && next < keys.size()) {
    if (frame.Ms == keys[next].Ms && frame.Whole) {
      EXPECT_EQ(keys[next].Hz, hz) << "seek point " << next;
      ++next;
    }
    if (!frame.Tones.empty()) hz = frame.Tones.back().Hz;
  }
  EXPECT_EQ(next, keys.size());
}

// Made by the first format: one zlib stream, no seek points; it reads to
// its end, rewinds, and has no keys.
TEST(RecordSeekOld, FirstFormatReadsAndRewinds) {
  stream::Frame whole = stream::DiffPages(stream::BlankPage(), stream::BlankPage(), true);
  whole.Ms = 5;
  std::string plain;
  stream::AppendMessage(plain, stream::MessageType::Frame, stream::EncodeFrame(whole));
  stream::Frame later;
  later.Ms = 900;
  stream::AppendMessage(plain, stream::MessageType::Frame, stream::EncodeFrame(later));
  stream::Deflater zip;
  std::string packed;
  ASSERT_TRUE(zip.Add(plain, packed, stream::Flush::Finish));
  record::Header header;
  header.Version = 1;
  header.ProgramVersion = "1.1.0";
  record::Reader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(record::EncodeHeader(header) + packed, error)) << error;
  EXPECT_TRUE(reader.Keys().empty());
  EXPECT_FALSE(reader.SeekKey(0, error));
  for (int pass = 0; pass < 2; ++pass) {
    stream::Frame frame;
    int frames = 0;
    while (reader.Next(frame, error) == record::ReadStatus::Frame) ++frames;
    EXPECT_EQ(frames, 2) << error;
    EXPECT_EQ(reader.LastMs(), 900u);
    ASSERT_TRUE(reader.Rewind(error));
  }
  // A mark means nothing to the first format: the file is corrupt there.
  std::string marked;
  stream::AppendMessage(marked, stream::MessageType::Mark, record::EncodeMark(record::KeyPoint{}));
  marked += plain;
  std::string packedMarked;
  stream::Deflater zip2;
  ASSERT_TRUE(zip2.Add(marked, packedMarked, stream::Flush::Finish));
  record::Reader old;
  ASSERT_TRUE(old.Open(record::EncodeHeader(header) + packedMarked, error));
  stream::Frame frame;
  EXPECT_EQ(old.Next(frame, error), record::ReadStatus::Broken);
}

}  // namespace
