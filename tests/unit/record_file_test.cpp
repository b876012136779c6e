// Recordings on the headless backend: what the recorder writes reads back
// as the same pages and tones; the reader refuses or stops at every kind of
// bad byte with a reason and its place, and gives only good frames before
// it; files are never overwritten.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "platform/console.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/publish.h"
#include "record/record.h"

namespace {

// Filled from two sides, by KeepFrame as frames are published and by ReadAll as they are read
// back, so that the two can be compared by index. Pages and Times get one entry for each frame,
// while Tones is one flat list over all frames and does not tell which frame a tone came with.
struct Shown {
  std::vector<stream::Page> Pages;   // after each frame
  std::vector<stream::Tone> Tones;
  std::vector<uint32_t> Times;
};

// Compares the cells as raw bytes but the cursor field by field, so padding in Page cannot make
// equal pages differ.
bool SamePage(const stream::Page& a, const stream::Page& b) {
  return std::memcmp(a.Cells, b.Cells, sizeof a.Cells) == 0 && a.CursorColumn == b.CursorColumn &&
         a.CursorLine == b.CursorLine && a.CursorVisible == b.CursorVisible;
}

// What the publisher hands out, kept for comparison.
Shown Published;
// The consumer is a plain function with no argument for a caller's own data, so it collects into
// the global Published, which SetUp empties before each test of the fixture.
void KeepFrame(const stream::Frame& frame, const stream::Page& page) {
  Published.Pages.push_back(page);
  Published.Tones.insert(Published.Tones.end(), frame.Tones.begin(), frame.Tones.end());
  Published.Times.push_back(frame.Ms);
}

// Rebuilds pages by applying each frame to the page before it, starting from a blank one. It
// returns the status that ended the reading, End or Broken, with the reader's reason in error;
// frames read before a break stay in shown. It appends, so callers pass an empty Shown.
record::ReadStatus ReadAll(record::Reader& reader, Shown& shown, std::string& error) {
  stream::Page page = stream::BlankPage();
  stream::Frame frame;
  record::ReadStatus status;
  while ((status = reader.Next(frame, error)) == record::ReadStatus::Frame) {
    stream::ApplyFrame(page, frame);
    shown.Pages.push_back(page);
    shown.Tones.insert(shown.Tones.end(), frame.Tones.begin(), frame.Tones.end());
    shown.Times.push_back(frame.Ms);
  }
  return status;
}

class RecordFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
    // X's.
    char pattern[] = "/tmp/brickduel-record-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Dir = pattern;
    // Only the name is set here. No file is created, since StartRecording refuses a path that
    // already exists.
    Path = Dir + "/run.rec";
    headless::Reset(1, 0);
    Published = Shown{};
  }
  void TearDown() override { std::system(("rm -rf '" + Dir + "'").c_str()); }

  // A little run: text in colours, a moving cursor, tones, delays and key tests.
  void PlayALittle() {
    // Even steps delay 40 ms and odd ones test for a key, so both kinds of call come between
    // changes. At steps 0, 15 and 30 a tone is started and silenced at once, with no delay
    // between.
    for (int step = 0; step < 40; ++step) {
      plat::TextColor(1 + step % 15);
      plat::TextBackground(step % 8);
      plat::GotoXY(1 + step % 70, 1 + step % 25);
      plat::Write("step " + std::to_string(step));
      if (step % 3 == 0) plat::Sound(200 + 10 * step);
      if (step % 5 == 0) plat::NoSound();
      plat::SetCursorLines(step % 4 == 0 ? 0x20 : 0x06, 0x07);
      if (step % 2 == 0) plat::Delay(40);
      else plat::KeyPressed();
    }
    // Step 39 is odd and ends in a key test with its tone still sounding, so this delay lets time
    // pass after the last change too.
    plat::Delay(1);
  }

  std::string Bytes() {
    std::string bytes, error;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(record::ReadRecordingFile(Path, bytes, error)) << error;
    return bytes;
  }

  std::string Dir, Path;
};

TEST_F(RecordFile, ReadsBackWhatWasShownAndSounded) {
  std::string error;
  // Added before the recording starts and removed after it stops, so Published covers the whole
  // recording and the frame counts below can be equal.
  plat::AddFrameConsumer(KeepFrame);
  ASSERT_TRUE(record::StartRecording(Path, error)) << error;
  EXPECT_TRUE(record::Recording());
  PlayALittle();
  record::StopRecording();
  plat::RemoveFrameConsumer(KeepFrame);
  EXPECT_FALSE(record::Recording());

  record::Reader reader;
  ASSERT_TRUE(record::OpenRecording(Path, reader, error)) << error;
  EXPECT_EQ(reader.Info().Version, record::FormatVersion);
  EXPECT_FALSE(reader.Info().ProgramVersion.empty());
  EXPECT_GT(reader.Info().Date, 1600000000);
  Shown read;
  ASSERT_EQ(ReadAll(reader, read, error), record::ReadStatus::End) << error;
  // ASSERT, because the loop below indexes both lists with one counter.
  ASSERT_EQ(read.Pages.size(), Published.Pages.size());
  ASSERT_GT(read.Pages.size(), 20u);
  for (size_t i = 0; i < read.Pages.size(); ++i) {
    EXPECT_TRUE(SamePage(read.Pages[i], Published.Pages[i])) << "frame " << i;
    EXPECT_EQ(read.Times[i], Published.Times[i]) << "frame " << i;
  }
  ASSERT_EQ(read.Tones.size(), Published.Tones.size());
  for (size_t i = 0; i < read.Tones.size(); ++i) {
    EXPECT_EQ(read.Tones[i].Hz, Published.Tones[i].Hz);
    EXPECT_EQ(read.Tones[i].Ms, Published.Tones[i].Ms);
  }
}

// A recording started mid-run begins with the whole page it joins.
TEST_F(RecordFile, StartedLateBeginsWithTheWholePage) {
  std::string error;
  plat::AddFrameConsumer(KeepFrame);
  plat::Write("before the recording");
  plat::Delay(10);
  ASSERT_TRUE(record::StartRecording(Path, error)) << error;
  plat::GotoXY(1, 2);
  plat::Write("after");
  plat::Delay(10);
  record::StopRecording();
  plat::RemoveFrameConsumer(KeepFrame);
  record::Reader reader;
  ASSERT_TRUE(record::OpenRecording(Path, reader, error)) << error;
  Shown read;
  ASSERT_EQ(ReadAll(reader, read, error), record::ReadStatus::End) << error;
  // The one frame has to carry both texts: the earlier line, which was published before the
  // recording began, and the line written since.
  ASSERT_EQ(read.Pages.size(), 1u);
  EXPECT_TRUE(SamePage(read.Pages[0], Published.Pages.back()));
}

TEST_F(RecordFile, NeverOverwritesNorFollowsALink) {
  std::string error;
  const std::string other = Dir + "/precious";
  std::FILE* file = std::fopen(other.c_str(), "w");
  std::fputs("keep me", file);
  std::fclose(file);
  // First a link to an existing file at the path itself, then that file by its own name; both have
  // to be refused in the same words.
  ASSERT_EQ(symlink(other.c_str(), Path.c_str()), 0);
  EXPECT_FALSE(record::StartRecording(Path, error));
  EXPECT_NE(error.find("already exists"), std::string::npos) << error;
  EXPECT_FALSE(record::StartRecording(other, error));
  EXPECT_NE(error.find("already exists"), std::string::npos) << error;
  // A link to nothing is the harder case: a check that follows links finds no file, and a create
  // that follows them would make the target. The lstat at the end shows that it was not made.
  ASSERT_EQ(symlink((Dir + "/nowhere").c_str(), (Dir + "/dangling").c_str()), 0);
  EXPECT_FALSE(record::StartRecording(Dir + "/dangling", error));
  EXPECT_FALSE(record::StartRecording(Dir + "/no/such/dir.rec", error));
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
  EXPECT_FALSE(record::Recording());
  // Read again after all the attempts, since a refusal that came after opening the file for
  // writing would already have emptied it.
  file = std::fopen(other.c_str(), "r");
  char text[16] = {};
  ASSERT_NE(std::fgets(text, sizeof text, file), nullptr);
  std::fclose(file);
  EXPECT_STREQ(text, "keep me");
  struct stat info;
  EXPECT_NE(lstat((Dir + "/nowhere").c_str(), &info), 0);
}

TEST_F(RecordFile, CutAnywhereGivesGoodFramesThenItsPlace) {
  std::string error;
  ASSERT_TRUE(record::StartRecording(Path, error)) << error;
  PlayALittle();
  record::StopRecording();
  const std::string bytes = Bytes();
  // The uncut recording is the reference for the frames of every shorter one.
  record::Reader whole;
  ASSERT_TRUE(whole.Open(bytes, error)) << error;
  Shown all;
  ASSERT_EQ(ReadAll(whole, all, error), record::ReadStatus::End);
  size_t header = 0;
  record::Header info;
  ASSERT_TRUE(record::ParseHeader(bytes, info, header, error));
  // Tries every proper prefix, from no bytes to all but the last. Open may fail only while the cut
  // is inside the header; a cut exactly at the header's end opens, and ReadAll then has to report
  // the break.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    record::Reader reader;
    if (!reader.Open(bytes.substr(0, cut), error)) {
      EXPECT_LT(cut, header);
      EXPECT_TRUE(error.find("cut short") != std::string::npos || error.find("empty") != std::string::npos) << error;
      continue;
    }
    Shown read;
    // Cut where the last segment ends, before its index: every frame is there.
    if (ReadAll(reader, read, error) == record::ReadStatus::End) {
      EXPECT_EQ(read.Pages.size(), all.Pages.size()) << "cut at " << cut;
      continue;
    }
    // rfind with position 0 matches only at the start of the text, so the message must begin with
    // these words.
    EXPECT_EQ(error.rfind("cut short at ", 0), 0u) << error << " cut at " << cut;
    ASSERT_LE(read.Pages.size(), all.Pages.size());
    // The frames that were read must be the first ones of the whole recording, unchanged, and not
    // merely few enough.
    for (size_t i = 0; i < read.Pages.size(); ++i) ASSERT_TRUE(SamePage(read.Pages[i], all.Pages[i]));
  }
}

// The plain message stream of a recording, wrapped as a file.
std::string FileOf(std::string_view plain, uint8_t version = record::FormatVersion) {
  record::Header header;
  header.Version = version;
  header.ProgramVersion = "9.9.9";
  // compressBound gives the largest size compress can need. compress then puts the real size into
  // the same variable, and the resize drops the unused tail so that no stray zero bytes follow the
  // stream.
  uLongf size = compressBound(plain.size());
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(plain.data()), plain.size());
  packed.resize(size);
  return record::EncodeHeader(header) + packed;
}

// Empty blocks between two parts of the stream, as each flush leaves one.
std::string WithEmptyBlocks(const std::string& first, size_t blocks, const std::string& rest) {
  stream::Deflater squeeze;
  std::string packed;
  squeeze.Add(first, packed, stream::Flush::Sync);
  // The length is given because the bytes begin with zeros, at which a plain C string would end.
  // The sync flush before leaves the stream on a byte boundary, so whole blocks fit in here, and
  // as they hold no data the checksum still matches.
  for (size_t i = 0; i < blocks; ++i) packed.append("\0\0\0\xff\xff", 5);
  squeeze.Add(rest, packed, stream::Flush::Finish);
  record::Header header;
  header.ProgramVersion = "9.9.9";
  return record::EncodeHeader(header) + packed;
}

std::string FrameMessage(const stream::Frame& frame) {
  std::string out;
  stream::AppendMessage(out, stream::MessageType::Frame, stream::EncodeFrame(frame));
  return out;
}

TEST(RecordReader, RefusesWhatIsNotARecordingItCanRead) {
  struct Case {
    std::string Bytes;
    const char* Error;
  };
  std::string newer = FileOf("");
  // Open itself must refuse these, before any frame is asked for. The expected texts name formats
  // 3 and 2, so a change of FormatVersion means changing that case as well.
  const Case cases[] = {
      {"", "empty"},
      {"# a script\n", "not a Brickduel recording"},
      {std::string("\x89PNG\r\n\x1a\n", 8), "not a Brickduel recording"},
      {std::string(record::Magic, 5), "cut short in its header"},
      {FileOf("", 3), "made by a newer Brickduel (recording format 3; this one reads 2)"},
      {FileOf("", 0), "format version 0"},
      {FileOf("").substr(0, 14), "cut short in its header"},
  };
  for (const Case& c : cases) {
    record::Reader reader;
    std::string error;
    EXPECT_FALSE(reader.Open(c.Bytes, error));
    EXPECT_NE(error.find(c.Error), std::string::npos) << error;
  }
}

TEST(RecordReader, StopsAtBadContentSayingWhereAndWhy) {
  stream::Page page = stream::BlankPage();
  // Both pages are the same, so the frame has content only because the last argument asks for a
  // whole page.
  stream::Frame whole = stream::DiffPages(page, page, true);
  whole.Ms = 1000;
  stream::Page next = page;
  next.Cells[0] = 'X';
  stream::Frame change = stream::DiffPages(page, next, false);
  // Places in errors count from the first frame: 3500 - 1000 = 2500 ms, hence the 0:02.5 expected
  // once both frames are read, and 0:00.0 after the first alone.
  change.Ms = 3500;
  stream::Frame early = change;
  early.Ms = 900;
  stream::Frame toneBefore = change;
  // One millisecond before the first frame's 1000, while the frame that carries the tone has a
  // good time of its own.
  toneBefore.Tones = {{999, 440}};
  std::string hello;
  stream::AppendMessage(hello, stream::MessageType::Hello, "BRKD");
  const std::string good = FrameMessage(whole) + FrameMessage(change);
  struct Case {
    std::string File;
    size_t GoodFrames;
    const char* Error;
  };
  // Error is null where the file must read to its end. The two runs of empty blocks lie on either
  // side of the limit: 1000 blocks of 5 bytes are 5000 bytes and pass, 400000 are 2000000 and are
  // refused.
  const Case cases[] = {
      {FileOf(good), 2, nullptr},
      {FileOf(FrameMessage(change)), 0, "corrupt at 0:00.0 (the first frame is not a whole page)"},
      {FileOf(FrameMessage(whole) + FrameMessage(early)), 1, "corrupt at 0:00.0 (time goes back)"},
      {FileOf(FrameMessage(whole) + FrameMessage(toneBefore)), 1, "tone before the frame before it"},
      {FileOf(FrameMessage(whole) + hello), 1, "not a frame"},
      {FileOf(good + "Z\x01\x00"), 2, "corrupt at 0:02.5 (not a message)"},
      {FileOf(good + "F\x01"), 2, "a message cut short"},
      {FileOf(good + std::string("F\x01\x00x", 4)), 2, "frame header cut short"},
      {FileOf(good, 1) + "junk", 2, "bytes after the end"},
      // Later formats take what follows a segment for the next one.
      {FileOf(good) + "junk", 2, "corrupt at 0:02.5"},
      {FileOf(good, 1), 2, nullptr},
      {FileOf(""), 0, "no frames"},
      {FileOf(good).substr(0, FileOf(good).size() - 4), 2, "cut short at 0:02.5"},  // the checksum lost
      {WithEmptyBlocks(FrameMessage(whole), 1000, FrameMessage(change)), 2, nullptr},
      // A megabyte and more that holds nothing: refused before it is all inflated.
      {WithEmptyBlocks(FrameMessage(whole), 400000, FrameMessage(change)), 1,
       "corrupt at 0:00.0 (a megabyte of compressed bytes that hold nothing)"},
  };
  for (const Case& c : cases) {
    record::Reader reader;
    std::string error;
    // All these headers are good, so the faults must come out while reading and not from Open.
    ASSERT_TRUE(reader.Open(c.File, error)) << error;
    Shown read;
    const record::ReadStatus status = ReadAll(reader, read, error);
    EXPECT_EQ(read.Pages.size(), c.GoodFrames) << (c.Error ? c.Error : "good");
    if (c.Error == nullptr) {
      EXPECT_EQ(status, record::ReadStatus::End) << error;
    } else {
      EXPECT_EQ(status, record::ReadStatus::Broken);
      EXPECT_NE(error.find(c.Error), std::string::npos) << error;
    }
  }
}

// A file is read a chunk at a time: whatever the size and wherever it is
// cut, or however much follows its end, it reads exactly as its bytes do
// from memory.
TEST_F(RecordFile, AFileReadsInChunksAsItsBytesDo) {
  stream::Page page = stream::BlankPage(), next = page;
  std::string plain;
  uint32_t seed = 12345;
  for (uint32_t frame = 0; frame < 120; ++frame) {
    // Pseudo-random cells hardly compress, which makes the file large, and the fixed seed makes it
    // the same on each run. The product wraps at 32 bits, and the shift skips the low bits, which
    // repeat soonest in such a generator.
    for (uint8_t& byte : next.Cells) byte = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    stream::Frame f = stream::DiffPages(page, next, frame == 0);
    f.Ms = 10 * frame;
    plain += FrameMessage(f);
    page = next;
  }
  const std::string file = FileOf(plain);
  // 262144 bytes, so that the furthest cut below, at 196610, still falls inside the file.
  ASSERT_GT(file.size(), size_t{4} << 16);
  std::vector<std::string> variants = {file, file + std::string(200000, 'j')};
  for (size_t boundary : {size_t{1} << 16, size_t{2} << 16, size_t{3} << 16}) {
    // Five cuts around each multiple of 65536, for the first 65534 to 65538, so that the end falls
    // just before, on and just after it.
    for (size_t cut = boundary - 2; cut <= boundary + 2; ++cut) variants.push_back(file.substr(0, cut));
  }
  for (const std::string& bytes : variants) {
    std::FILE* out = std::fopen(Path.c_str(), "wb");
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    std::fclose(out);
    record::Reader fromMemory, fromFile;
    std::string memoryError, fileError;
    ASSERT_TRUE(fromMemory.Open(bytes, memoryError));
    ASSERT_TRUE(record::OpenRecording(Path, fromFile, fileError)) << fileError;
    Shown a, b;
    EXPECT_EQ(ReadAll(fromMemory, a, memoryError), ReadAll(fromFile, b, fileError)) << bytes.size();
    // The messages hold the place and the reason, so both readers must stop at the same point for
    // the same cause.
    EXPECT_EQ(memoryError, fileError) << bytes.size();
    ASSERT_EQ(a.Pages.size(), b.Pages.size()) << bytes.size();
    for (size_t i = 0; i < a.Pages.size(); ++i) ASSERT_TRUE(SamePage(a.Pages[i], b.Pages[i]));
    std::remove(Path.c_str());
  }
}

// /dev/null exists and opens but is a device. For a missing file the message gives the path and
// then the system's own reason.
TEST(RecordReader, AFileMustBeARegularOne) {
  std::string bytes, error;
  EXPECT_FALSE(record::ReadRecordingFile("/dev/null", bytes, error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  EXPECT_FALSE(record::ReadRecordingFile("/no/such.rec", bytes, error));
  EXPECT_NE(error.find("/no/such.rec: No such file"), std::string::npos) << error;
}

TEST(RecordFormat, TimesReadAsAPlayerWould) {
  EXPECT_EQ(record::FormatTime(0), "0:00.0");
  // 83456 ms is 1 minute and 23.456 seconds; the tenths are cut off and not rounded, giving .4 and
  // not .5.
  EXPECT_EQ(record::FormatTime(83456), "1:23.4");
  // Minutes run on past 59, with no field for hours.
  EXPECT_EQ(record::FormatTime(3600000), "60:00.0");
}

}  // namespace
