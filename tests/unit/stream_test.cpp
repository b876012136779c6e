// The screen stream's frames and messages: a frame takes one page to the
// next exactly, survives its own encoding, and anything malformed is
// refused with a reason, never read past its end.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/console.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/publish.h"
#include "stream/stream.h"

namespace {

using stream::Frame;
using stream::Page;

bool SamePage(const Page& a, const Page& b) {
  return std::memcmp(a.Cells, b.Cells, sizeof a.Cells) == 0 && a.CursorColumn == b.CursorColumn &&
         a.CursorLine == b.CursorLine && a.CursorVisible == b.CursorVisible;
}

Frame RoundTrip(const Frame& frame) {
  Frame decoded;
  std::string error;
  EXPECT_TRUE(stream::DecodeFrame(stream::EncodeFrame(frame), decoded, error)) << error;
  return decoded;
}

TEST(StreamFrames, DiffThenApplyGivesTheNewPageThroughTheBytes) {
  std::mt19937 random(7);
  Page before = stream::BlankPage();
  for (int step = 0; step < 200; ++step) {
    Page after = before;
    // A few scattered cells, sometimes a long stretch, sometimes nothing.
    const int changes = step % 5 == 0 ? 0 : static_cast<int>(random() % 40);
    for (int k = 0; k < changes; ++k) after.Cells[random() % sizeof after.Cells] ^= 0x5A;
    if (step % 7 == 0) std::memset(after.Cells + 2 * (random() % 1000), 0xDB, 1200);
    after.CursorColumn = static_cast<uint8_t>(1 + random() % 80);
    after.CursorLine = static_cast<uint8_t>(1 + random() % 25);
    after.CursorVisible = random() % 2;
    Frame frame = stream::DiffPages(before, after, step % 11 == 0);
    frame.Ms = static_cast<uint32_t>(step * 55);
    Page shown = before;
    stream::ApplyFrame(shown, RoundTrip(frame));
    ASSERT_TRUE(SamePage(shown, after)) << "step " << step;
    before = after;
  }
}

TEST(StreamFrames, OnlyChangedCellsTravel) {
  Page before = stream::BlankPage();
  Page after = before;
  after.Cells[2 * 100] = 'X';
  after.Cells[2 * 102 + 1] = 0x1F;  // one unchanged cell between: one run
  after.Cells[2 * 1999] = 'Z';
  const Frame frame = stream::DiffPages(before, after, false);
  ASSERT_EQ(frame.Runs.size(), 2u);
  EXPECT_EQ(frame.Runs[0].First, 100);
  EXPECT_EQ(frame.Runs[0].Cells.size(), 6u);
  EXPECT_EQ(frame.Runs[1].First, 1999);
  EXPECT_TRUE(stream::DiffPages(before, before, false).Runs.empty());
  // A whole page is every cell, in runs the decoder accepts.
  const Frame whole = stream::DiffPages(before, after, true);
  size_t cells = 0;
  for (const stream::CellRun& run : whole.Runs) cells += run.Cells.size() / 2;
  EXPECT_EQ(cells, 2000u);
  EXPECT_TRUE(RoundTrip(whole).Whole);
}

TEST(StreamFrames, DecoderRefusesWhatIsOutOfBounds) {
  Frame frame;
  frame.Ms = 1000;
  frame.Tones = {{900, 440}, {950, 0}};
  frame.Runs.push_back({10, {'a', 7, 'b', 7}});
  const std::string good = stream::EncodeFrame(frame);
  struct Case {
    const char* Name;
    std::string Bytes;
  };
  auto with = [&](size_t at, char value) {
    std::string bytes = good;
    bytes[at] = value;
    return bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"header cut", good.substr(0, 6)},
      {"unknown flag", with(4, 4)},
      {"cursor column 0", with(5, 0)},
      {"cursor line 26", with(6, 26)},
      {"too many tones", with(7, 65)},
      {"tones cut short", good.substr(0, 12)},
      {"tone after the frame", with(8 + 1, 0x10)},  // 900 -> 0x1084 ms
      {"run of no cells", with(8 + 12 + 2, 0)},
      {"run past the page", with(8 + 12 + 1, 0x08)},  // first cell 0x80A
      {"run cut short", good.substr(0, good.size() - 1)},
      {"runs overlapping", good + std::string("\x0B\x00\x01xx", 5)},
  };
  for (const Case& c : cases) {
    Frame decoded;
    std::string error;
    EXPECT_FALSE(stream::DecodeFrame(c.Bytes, decoded, error)) << c.Name;
    EXPECT_FALSE(error.empty()) << c.Name;
  }
  Frame decoded;
  std::string error;
  EXPECT_TRUE(stream::DecodeFrame(good, decoded, error)) << error;
  // A whole page must cover every cell from the first.
  Frame gap = frame;
  gap.Whole = true;
  EXPECT_FALSE(stream::DecodeFrame(stream::EncodeFrame(gap), decoded, error));
}

TEST(StreamMessages, FramingWaitsForWholeMessagesAndRefusesBadOnes) {
  std::string bytes;
  stream::AppendMessage(bytes, stream::MessageType::Actions, std::string("\x01\x00", 2));
  stream::AppendMessage(bytes, stream::MessageType::Frame, std::string(300, 'x'));
  stream::Message message;
  size_t used = 0;
  for (size_t cut = 0; cut < 5; ++cut) {
    EXPECT_EQ(stream::ReadMessage(std::string_view(bytes).substr(0, cut), message, used),
              cut == 0 || cut < 5 ? stream::ReadResult::NeedMore : stream::ReadResult::Message);
  }
  ASSERT_EQ(stream::ReadMessage(bytes, message, used), stream::ReadResult::Message);
  EXPECT_EQ(message.Type, 'A');
  EXPECT_EQ(used, 5u);
  ASSERT_EQ(stream::ReadMessage(std::string_view(bytes).substr(used), message, used), stream::ReadResult::Message);
  EXPECT_EQ(message.Payload.size(), 300u);
  EXPECT_EQ(stream::ReadMessage("Q\x01\x00x", message, used), stream::ReadResult::Bad);  // unknown type
  EXPECT_EQ(stream::ReadMessage(std::string("F\x01\x21", 3), message, used), stream::ReadResult::Bad);  // 8449 > 8192
}

// The machine hands out frames only to consumers, only when something
// changed, with the tones between.
std::vector<Frame> Taken;
void Keep(const Frame& frame, const Page&) { Taken.push_back(frame); }
void Listen(const Frame&, const Page&) {}

TEST(StreamPublisher, FramesAtFlushPointsWithTheToneChanges) {
  headless::Reset();
  Taken.clear();
  plat::PublishFrame(0);  // nobody listens: nothing is taken
  plat::AddFrameConsumer(Keep);
  plat::KeyPressed();
  ASSERT_EQ(Taken.size(), 1u);
  EXPECT_TRUE(Taken[0].Whole);
  plat::KeyPressed();
  EXPECT_EQ(Taken.size(), 1u);  // nothing changed
  plat::GotoXY(5, 5);
  plat::Write("hi");
  plat::Sound(440);
  plat::Sound(440);  // no change: no tone
  plat::NoSound();
  plat::Delay(10);
  ASSERT_EQ(Taken.size(), 2u);
  EXPECT_FALSE(Taken[1].Whole);
  ASSERT_EQ(Taken[1].Runs.size(), 1u);
  EXPECT_EQ(Taken[1].Runs[0].First, 4 * 80 + 4);
  ASSERT_EQ(Taken[1].Tones.size(), 2u);
  EXPECT_EQ(Taken[1].Tones[0].Hz, 440);
  EXPECT_EQ(Taken[1].Tones[1].Hz, 0);
  EXPECT_EQ(Taken[1].CursorColumn, 7);
  plat::RemoveFrameConsumer(Keep);
}

// The local presenter takes pages only: alone, it gives the speaker's notes
// no listener, so a round need not wake for music nobody can hear.
TEST(StreamPublisher, APageOnlyConsumerIsNoListener) {
  headless::Reset();
  Taken.clear();
  plat::AddFrameConsumer(Keep, plat::Hears::PageOnly);
  EXPECT_FALSE(plat::TonesConsumed());
  plat::Sound(523);
  plat::Delay(10);
  for (const Frame& frame : Taken) EXPECT_TRUE(frame.Tones.empty());
  plat::AddFrameConsumer(Listen);
  EXPECT_TRUE(plat::TonesConsumed());
  plat::Sound(659);
  plat::Delay(10);
  ASSERT_FALSE(Taken.empty());
  ASSERT_EQ(Taken.back().Tones.size(), 1u);
  EXPECT_EQ(Taken.back().Tones[0].Hz, 659);
  plat::RemoveFrameConsumer(Listen);
  plat::RemoveFrameConsumer(Keep);
  EXPECT_FALSE(plat::TonesConsumed());
}

}  // namespace
