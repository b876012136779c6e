// A viewer's side: the host's bytes, however they are cut, make the host's
// page; refusals, byes and anything malformed end the session with a line
// of plain text; tones keep their spacing; keys become the side's actions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "input/keyboard.h"
#include "net/internal.h"

namespace {

using Stage = net::ViewerState::Stage;

// AppendMessage puts the type and length in front of the payload, so results can be joined with +
// into one run of host bytes.
std::string Message(stream::MessageType type, const std::string& payload) {
  std::string out;
  stream::AppendMessage(out, type, payload);
  return out;
}

// The welcome travels uncompressed; tests join it in front of the squeezed bytes.
std::string WelcomeBytes(net::Role role, uint8_t side) {
  return Message(stream::MessageType::Welcome, net::WelcomePayload({role, side}));
}

// What follows a welcome, as a host sends it: compressed.
std::string Squeezed(const std::string& plain) {
  // Each call starts a new compressed stream, so a test must pass everything that follows the
  // welcome in a single call.
  stream::Deflater squeezer;
  std::string out;
  // A partial flush brings out all the bytes added so far without ending the stream; an ended
  // stream would end the session. EXPECT is used since ASSERT cannot stand in a function that
  // returns a value.
  EXPECT_TRUE(squeezer.Add(plain, out, stream::Flush::Partial));
  return out;
}

// With whole set the frame carries the full page even when before and after are equal, which is
// why callers may pass the same page twice.
std::string FrameBytes(const stream::Page& before, const stream::Page& after, bool whole,
                       std::vector<stream::Tone> tones = {}, uint32_t ms = 0) {
  stream::Frame frame = stream::DiffPages(before, after, whole);
  frame.Tones = std::move(tones);
  frame.Ms = ms;
  return Message(stream::MessageType::Frame, stream::EncodeFrame(frame));
}

// The same seed gives the same changes, made on a copy of the given page so that earlier scribbles
// stay. With seed 1 the first cell changed is 97, which gets 'B' and a second byte of 1.
stream::Page Scribbled(const stream::Page& from, int seed) {
  stream::Page page = from;
  for (int i = 0; i < 40; ++i) {
    const int cell = (seed * 97 + i * 53) % stream::PageCells;
    page.Cells[2 * cell] = static_cast<uint8_t>('A' + (seed + i) % 26);
    page.Cells[2 * cell + 1] = static_cast<uint8_t>(seed + i);
  }
  page.CursorColumn = static_cast<uint8_t>(1 + seed % 80);
  page.CursorLine = static_cast<uint8_t>(1 + seed % 25);
  page.CursorVisible = seed % 2;
  return page;
}

// The cursor counts as part of the page, so a frame that loses it fails the comparison even if the
// cells agree.
bool SamePage(const stream::Page& a, const stream::Page& b) {
  return std::memcmp(a.Cells, b.Cells, sizeof a.Cells) == 0 && a.CursorColumn == b.CursorColumn &&
         a.CursorLine == b.CursorLine && a.CursorVisible == b.CursorVisible;
}

TEST(NetViewer, TheHostsBytesCutAnywhereMakeItsPage) {
  stream::Page host = Scribbled(stream::BlankPage(), 1);
  // A whole frame comes first, since the viewer has no earlier page for a difference to build on.
  std::string frames = FrameBytes(host, host, true);
  for (int seed = 2; seed < 12; ++seed) {
    const stream::Page next = Scribbled(host, seed);
    frames += FrameBytes(host, next, false);
    // The next difference is taken from the page just sent; without this step the viewer would
    // apply it to another page than the one it was made from.
    host = next;
  }
  const std::string bytes = WelcomeBytes(net::Role::Player, 2) + Squeezed(frames);
  // Single bytes split the welcome, the message heads and the compressed data everywhere. The full
  // size does the opposite: one call holds both the plain welcome and the compressed bytes, and
  // the viewer must change over in the middle of it.
  for (size_t piece : {size_t{1}, size_t{7}, size_t{300}, bytes.size()}) {
    net::ViewerState viewer;
    for (size_t at = 0; at < bytes.size(); at += piece) net::FeedViewer(viewer, bytes.substr(at, piece), 0);
    ASSERT_EQ(viewer.At, Stage::Viewing) << piece << ": " << viewer.End;
    EXPECT_EQ(viewer.Seat.Side, 2);
    EXPECT_TRUE(SamePage(viewer.Page, host)) << "in pieces of " << piece;
    // Nothing is left waiting, as the last frame was complete.
    EXPECT_TRUE(viewer.In.empty());
  }
}

// A few kilobytes that inflate to megabytes of frames are taken a piece at
// a time: the viewer never holds more than a message and a piece.
TEST(NetViewer, BytesThatInflateFarHoldLittle) {
  const stream::Page blank = stream::BlankPage();
  std::string frames;
  for (int i = 0; i < 1000; ++i) frames += FrameBytes(blank, blank, true);  // 4 MB
  const std::string squeezed = Squeezed(frames);
  // This checks the input, not the viewer: unless the bytes shrink a hundredfold, the test would
  // not show a small input growing large.
  ASSERT_LT(squeezed.size(), frames.size() / 100);
  net::ViewerState viewer;
  net::FeedViewer(viewer, WelcomeBytes(net::Role::Watcher, 0), 0);
  net::FeedViewer(viewer, squeezed, 0);
  EXPECT_EQ(viewer.At, Stage::Viewing) << viewer.End;
  EXPECT_TRUE(viewer.In.empty());
  // Capacity is checked because the size is zero again once the messages are taken, while the
  // capacity still tells of a buffer that had grown.
  EXPECT_LT(viewer.In.capacity(), size_t{64} << 10);
  EXPECT_TRUE(SamePage(viewer.Page, blank));
}

// The defaults make a report the viewer accepts, so a test changes just the side or the row to
// have it refused.
std::string PieceOf(uint8_t side, int8_t row = 20) {
  net::PieceReport report;
  report.Side = side;
  report.Type = 1;
  report.Column = 4;
  report.Row = row;
  return net::PiecePayload(report);
}

TEST(NetViewer, APlayerTakesReportsOfItsOwnPiece) {
  const stream::Page blank = stream::BlankPage();
  const std::string bytes = WelcomeBytes(net::Role::Player, 2) +
                            Squeezed(FrameBytes(blank, blank, true) + Message(stream::MessageType::Piece, PieceOf(2)));
  net::ViewerState viewer;
  net::FeedViewer(viewer, bytes, 0);
  ASSERT_EQ(viewer.At, Stage::Viewing) << viewer.End;
  EXPECT_TRUE(viewer.PieceCame);
  EXPECT_EQ(viewer.Piece.Row, 20);
  EXPECT_EQ(viewer.Piece.Side, 2);
}

TEST(NetViewer, APlayerKeepsTheHostsLastEchoToAnswer) {
  // The length is given because the second byte is a nul, which would otherwise end the string
  // after one byte.
  const std::string echo = Message(stream::MessageType::Echo, std::string("\x07\x00", 2));
  net::ViewerState viewer;
  net::FeedViewer(viewer, WelcomeBytes(net::Role::Player, 2) + Squeezed(echo), 0);
  ASSERT_EQ(viewer.At, Stage::Viewing) << viewer.End;
  EXPECT_EQ(viewer.Echo, std::string("\x07\x00", 2));
}

TEST(NetViewer, RefusalsByesAndMalformedBytesEndTheSession) {
  const std::string welcome = WelcomeBytes(net::Role::Watcher, 0);
  const stream::Page blank = stream::BlankPage();
  struct Case {
    const char* What;
    std::string Bytes;
    bool Refused;
    const char* Says;
  };
  // Most cases put a valid welcome first, so that the bytes after it are what ends the session.
  // The length over the bound comes with no payload at all: it must be refused from the message
  // head, not waited for.
  const Case cases[] = {
      {"a wrong code", Message(stream::MessageType::Refused, net::NoticePayload(1, "wrong join code")), true,
       "the host refused: wrong join code"},
      {"the host's end", welcome + Squeezed(Message(stream::MessageType::Bye, net::NoticePayload(1, "the game ended"))),
       false, "the game ended"},
      {"a frame before the welcome", FrameBytes(blank, blank, true), false, "malformed"},
      {"a second welcome", welcome + Squeezed(welcome), false, "malformed"},
      {"a hello from the host", welcome + Squeezed(Message(stream::MessageType::Hello, "BRKD")), false, "malformed"},
      {"an unknown type", welcome + Squeezed("Zxx"), false, "malformed"},
      {"a piece report to a watcher", welcome + Squeezed(Message(stream::MessageType::Piece, PieceOf(2))), false,
       "malformed"},
      {"a piece report for the other side",
       WelcomeBytes(net::Role::Player, 2) + Squeezed(Message(stream::MessageType::Piece, PieceOf(1))), false,
       "malformed"},
      {"a piece report out of the Well",
       WelcomeBytes(net::Role::Player, 2) + Squeezed(Message(stream::MessageType::Piece, PieceOf(2, 40))), false,
       "malformed"},
      {"an echo to a watcher", welcome + Squeezed(Message(stream::MessageType::Echo, std::string("\x07\x00", 2))),
       false, "malformed"},
      {"a length over the bound", welcome + Squeezed(std::string("F\xff\xff", 3)), false, "malformed"},
      {"a frame off the page",
       welcome + Squeezed(Message(stream::MessageType::Frame, std::string("\0\0\0\0\0\x51\x01\0", 8))), false,
       "malformed"},
      {"control bytes in a bye", welcome + Squeezed(Message(stream::MessageType::Bye, "\x01\x1b[31mred")), false,
       "malformed"},
      {"frames not compressed", welcome + FrameBytes(blank, blank, true), false, "bad compressed data"},
      {"a compressed stream that ends", welcome + [] {
         stream::Deflater squeezer;
         std::string out;
         // Finish ends the compressed stream properly with no message in it, so the end itself is
         // the reason given.
         squeezer.Add("", out, stream::Flush::Finish);
         return out;
       }(), false, "the compressed stream ended"},
  };
  for (const Case& c : cases) {
    net::ViewerState viewer;
    net::FeedViewer(viewer, c.Bytes, 0);
    ASSERT_EQ(viewer.At, Stage::Ended) << c.What;
    EXPECT_EQ(viewer.Refused, c.Refused) << c.What;
    // Only a part of the line is looked for, so the wording around it may change.
    EXPECT_NE(viewer.End.find(c.Says), std::string::npos) << c.What << ": " << viewer.End;
    // The line must be printable ASCII whatever the host sent; the bye with control bytes must not
    // pass them on.
    for (char ch : viewer.End) EXPECT_TRUE(ch >= ' ' && ch <= '~') << c.What;
    // Nothing more is taken once it has ended.
    net::FeedViewer(viewer, welcome, 0);
    // Even a valid welcome does not start an ended session again.
    EXPECT_EQ(viewer.At, Stage::Ended);
  }
}

TEST(NetViewer, TonesKeepTheirSpacing) {
  constexpr uint64_t P = net::ToneHoldMs;  // how long after coming a tone plays
  net::ToneSchedule tones;
  // Three tones 50 ms apart arrive together at local time 1000.
  for (uint32_t ms : {100u, 150u, 200u}) tones.Add({ms, static_cast<uint16_t>(ms * 2)}, 1000);
  uint16_t hz = 0;
  uint64_t due = 0;
  EXPECT_FALSE(tones.TakeDue(1000 + P - 1, hz));
  ASSERT_TRUE(tones.TakeDue(1000 + P, hz));
  EXPECT_EQ(hz, 200);
  EXPECT_FALSE(tones.TakeDue(1049 + P, hz));
  // NextDue only looks: the tone is still there for TakeDue. It returns false once none is
  // waiting, as checked below.
  ASSERT_TRUE(tones.NextDue(due));
  EXPECT_EQ(due, 1050 + P);
  ASSERT_TRUE(tones.TakeDue(1050 + P, hz));
  EXPECT_EQ(hz, 300);
  ASSERT_TRUE(tones.TakeDue(1100 + P, hz));
  EXPECT_EQ(hz, 400);
  EXPECT_FALSE(tones.NextDue(due));

  // A tone that comes on time keeps the anchor: 1000 + P + (300 - 100),
  // and so does one the host held back (it comes later, plays on time).
  tones.Add({300, 600}, 1195);
  ASSERT_TRUE(tones.NextDue(due));
  EXPECT_EQ(due, 1200 + P);
  tones.Add({320, 0}, 1200 + P - 10);
  ASSERT_TRUE(tones.TakeDue(1200 + P, hz));
  ASSERT_TRUE(tones.TakeDue(1220 + P, hz));
  // A tone of 0 Hz is handed out like the others, replacing the 600 from the call before.
  EXPECT_EQ(hz, 0);
  // One that comes far behind its place plays a hold later, and later ones
  // keep their distance from it.
  tones.Add({400, 0}, 1500 + P);
  // By the old anchor host time 400 belonged at 1300 + P, which is 200 ms past on arrival. It
  // moves to 1500 + 2P, and 420 follows 20 ms after it.
  tones.Add({420, 800}, 1500 + P);
  ASSERT_TRUE(tones.TakeDue(1500 + 2 * P, hz));
  ASSERT_TRUE(tones.NextDue(due));
  EXPECT_EQ(due, 1520 + 2 * P);
  ASSERT_TRUE(tones.TakeDue(1520 + 2 * P, hz));
  EXPECT_EQ(hz, 800);
  // The network got quicker: a tone that would wait long is due a hold after it came.
  tones.Add({600, 900}, 1530 + 2 * P);
  // The anchor now in force, 400 at 1500 + 2P, would put host time 600 at 1700 + 2P; the arrival
  // at 1530 + 2P plus one hold is used instead.
  ASSERT_TRUE(tones.NextDue(due));
  EXPECT_EQ(due, 1530 + 3 * P);
}

TEST(NetViewer, KeysOfEitherLayoutAndTheArrowsPlayTheViewersSide) {
  // The record is classified as the keyboard code does it, so the test does not depend on a class
  // written by hand.
  const auto key = [](uint8_t character, uint8_t extended) {
    KeyRecord record{character, extended, ClassifyKey(character, extended)};
    return record;
  };
  const Commands up = CommandOf(Action::Up), lower = CommandOf(Action::Lower), rotate = CommandOf(Action::Rotate);
  for (int side = 1; side <= 2; ++side) {
    for (int i = 0; i < 16; ++i) {
      // The sixteen bindings are two layouts of eight in the same order of actions, so 2 and 10
      // give the same one. Both layouts work for either side.
      EXPECT_EQ(net::ViewerCommands(DefaultBindings[i], side), CommandOf(static_cast<Action>(i % 8)))
          << "default key " << i << " as player " << side;
    }
    EXPECT_EQ(net::ViewerCommands(key(72, 1), side), up);
    EXPECT_EQ(net::ViewerCommands(key(80, 1), side), CommandOf(Action::Down));
    // Right lowers for player 1 but rotates for player 2, and Left is the reverse; Up and Down
    // mean the same for both.
    EXPECT_EQ(net::ViewerCommands(key(77, 1), side), side == 1 ? lower : rotate) << "Right as player " << side;
    EXPECT_EQ(net::ViewerCommands(key(75, 1), side), side == 1 ? rotate : lower) << "Left as player " << side;
    // An extended code is not the character of the same number, so the extended '8' must give no
    // command.
    for (const KeyRecord& other : {key('x', 0), key('E', 0), key(27, 0), key(59, 1), key('8', 1)}) {
      // The cast prints the code as a number; a uint8_t would be printed as a character.
      EXPECT_EQ(net::ViewerCommands(other, side), NoCommands) << int(other.Character);
    }
  }
}

// Esc in the shop means "leave the shop": a remote player's single Esc only
// asks, and leaves with a second within the time; a watcher's Esc and
// anyone's Ctrl-C leave at once.
TEST(NetViewerKeys, ARemotePlayerLeavesOnlyOnPurpose) {
  // The third field is the same in every record, so the steps can differ only by the character and
  // the extended mark.
  auto key = [](uint8_t character, uint8_t extended) { return KeyRecord{character, extended, 38}; };
  using Step = net::LeaveKeys::Step;
  struct Press {
    KeyRecord Key;
    uint64_t Ms;
    Step Expected;
  };
  struct Case {
    const char* Name;
    bool Player;
    std::vector<Press> Presses;
  };
  const KeyRecord esc = key(27, 0), ctrlC = key(3, 0), q = key('q', 0), f1 = key(59, 1), escScan = key(27, 1);
  const uint64_t late = net::LeaveAskMs;
  // The time to answer is half open: an Esc exactly LeaveAskMs after the first is too late and
  // asks anew, which starts the time again, so one more a millisecond later leaves. Another key
  // drops the question, and the next Esc has to ask again.
  const Case cases[] = {
      {"player: Esc asks, Esc again leaves", true, {{esc, 0, Step::Ask}, {esc, 900, Step::Leave}}},
      {"player: too late, it asks again", true, {{esc, 0, Step::Ask}, {esc, late, Step::Ask}, {esc, late + 1, Step::Leave}}},
      {"player: another key lets it go", true, {{esc, 0, Step::Ask}, {q, 10, Step::Stay}, {esc, 20, Step::Ask}}},
      {"player: Ctrl-C leaves at once", true, {{ctrlC, 0, Step::Leave}}},
      {"player: extended 27 is no Esc", true, {{escScan, 0, Step::Stay}, {f1, 1, Step::Stay}}},
      {"watcher: Esc leaves at once", false, {{esc, 0, Step::Leave}}},
      {"watcher: Ctrl-C leaves at once", false, {{ctrlC, 0, Step::Leave}}},
  };
  for (const Case& c : cases) {
    // The open question is kept between presses, so each case starts with a fresh object.
    net::LeaveKeys leave;
    for (const Press& press : c.Presses)
      EXPECT_EQ(leave.Key(press.Key, c.Player, press.Ms), press.Expected) << c.Name << " at " << press.Ms;
  }
  net::LeaveKeys leave;
  leave.Key(esc, true, 100);
  // Asked at 100, the question is open up to the last millisecond before 100 + LeaveAskMs, the
  // same bound that Key keeps.
  EXPECT_TRUE(leave.Asking(100 + net::LeaveAskMs - 1));
  EXPECT_FALSE(leave.Asking(100 + net::LeaveAskMs)) << "the question lapses";
}

}  // namespace
