// Pages, frames and the message framing of the screen stream (byte layout
// in docs/protocol.md). Multi-byte numbers are little-endian.
#include "stream/stream.h"

#include <algorithm>
#include <cstring>

namespace stream {

namespace {

constexpr uint8_t WholeFlag = 1;
constexpr uint8_t CursorFlag = 2;
// A run's cell count travels as one byte, so 255 is the most a single run can hold.
constexpr size_t MaxRun = 255;
// An unchanged cell costs two bytes inside a run and a new run three, so
// runs one cell apart are joined.
constexpr int JoinGap = 1;

// Low byte first: 0x1234 goes out as 34 then 12. Put32 builds on the same order, low half first.
void Put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v & 0xFFFF));
  Put16(out, static_cast<uint16_t>(v >> 16));
}

// A bounds-checked reader over a payload.
struct Reader {
  std::string_view Bytes;
  size_t At = 0;
  bool Get8(uint8_t& v) {
    if (At + 1 > Bytes.size()) return false;
    v = static_cast<uint8_t>(Bytes[At++]);
    return true;
  }
  // A failed read may already have moved At past the low byte, so a caller must give up at the
  // first false, as DecodeFrame does.
  bool Get16(uint16_t& v) {
    uint8_t lo, hi;
    if (!Get8(lo) || !Get8(hi)) return false;
    v = static_cast<uint16_t>(lo | hi << 8);
    return true;
  }
  bool Get32(uint32_t& v) {
    uint16_t lo, hi;
    if (!Get16(lo) || !Get16(hi)) return false;
    // The high half is widened before the shift, since a uint16_t would promote to int and a set
    // top bit would be shifted into the sign.
    v = lo | static_cast<uint32_t>(hi) << 16;
    return true;
  }
  bool Done() const { return At == Bytes.size(); }
};

// The switch has no default, so a new MessageType needs its own case here or ReadMessage answers
// Bad for it.
bool KnownType(uint8_t type) {
  switch (static_cast<MessageType>(type)) {
    case MessageType::Frame:
    case MessageType::Hello:
    case MessageType::Welcome:
    case MessageType::Refused:
    case MessageType::Actions:
    case MessageType::Keys:
    case MessageType::Piece:
    case MessageType::Bye:
    case MessageType::Challenge:
    case MessageType::Proof:
    case MessageType::Echo:
    case MessageType::Mark:
      return true;
  }
  return false;
}

// Both ends are inclusive. A whole page, 0 to 1999, becomes seven runs of 255 cells and one of
// 215, the last starting at cell 1785.
void AddRun(Frame& frame, const Page& page, int first, int last) {
  for (int start = first; start <= last; start += static_cast<int>(MaxRun)) {
    const int end = std::min(last, start + static_cast<int>(MaxRun) - 1);
    CellRun run;
    run.First = static_cast<uint16_t>(start);
    run.Cells.assign(page.Cells + 2 * start, page.Cells + 2 * (end + 1));
    frame.Runs.push_back(std::move(run));
  }
}

bool Fail(std::string& error, const char* why) {
  error = why;
  return false;
}

}  // namespace

// Page gives its cursor default values but leaves Cells unset, so each cell is filled here.
Page BlankPage() {
  Page page;
  for (int i = 0; i < PageCells; ++i) {
    page.Cells[2 * i] = ' ';
    page.Cells[2 * i + 1] = 0x07;
  }
  return page;
}

// Ms and Tones are left at their defaults for the caller to fill. The cursor is copied in either
// mode, so a frame without runs can still move or hide it.
Frame DiffPages(const Page& before, const Page& after, bool whole) {
  Frame frame;
  frame.Whole = whole;
  frame.CursorColumn = after.CursorColumn;
  frame.CursorLine = after.CursorLine;
  frame.CursorVisible = after.CursorVisible;
  if (whole) {
    AddRun(frame, after, 0, PageCells - 1);
    return frame;
  }
  // first is the start of the open run, or -1 when none is open; last is the latest changed cell.
  int first = -1, last = -1;
  for (int i = 0; i < PageCells; ++i) {
    if (std::memcmp(before.Cells + 2 * i, after.Cells + 2 * i, 2) == 0) continue;
    // With cells 5 and 7 changed the gap is 1, and one run costs 3 + 6 = 9 bytes against 10 for
    // two. With 5 and 8 the gap is 2, and joining would cost 11, so the run is closed.
    if (first >= 0 && i - last - 1 > JoinGap) {
      AddRun(frame, after, first, last);
      first = -1;
    }
    if (first < 0) first = i;
    last = i;
  }
  // The loop closes a run only on meeting a later change, so the last one is still open here.
  if (first >= 0) AddRun(frame, after, first, last);
  return frame;
}

// Unless the frame is whole, the page must already hold the result of the frame before it. Runs
// are copied without a bounds check, so they must lie within the page, as DecodeFrame requires of
// them.
void ApplyFrame(Page& page, const Frame& frame) {
  for (const CellRun& run : frame.Runs) {
    std::memcpy(page.Cells + 2 * run.First, run.Cells.data(), run.Cells.size());
  }
  page.CursorColumn = frame.CursorColumn;
  page.CursorLine = frame.CursorLine;
  page.CursorVisible = frame.CursorVisible;
}

// Payload is a view into bytes and lasts only as long as that buffer. On NeedMore and Bad, message
// and used are left untouched, so the caller can add bytes and call again from the same start.
ReadResult ReadMessage(std::string_view bytes, Message& message, size_t& used) {
  if (bytes.empty()) return ReadResult::NeedMore;
  // The type is checked before the header is complete, so a wrong first byte is refused at once
  // instead of waiting for more.
  if (!KnownType(static_cast<uint8_t>(bytes[0]))) return ReadResult::Bad;
  if (bytes.size() < MessageHeader) return ReadResult::NeedMore;
  // Length bytes 2C 01 give 300, and used then becomes 303.
  const size_t length = static_cast<uint8_t>(bytes[1]) | static_cast<size_t>(static_cast<uint8_t>(bytes[2])) << 8;
  if (length > MaxPayload) return ReadResult::Bad;
  if (bytes.size() < MessageHeader + length) return ReadResult::NeedMore;
  message.Type = static_cast<uint8_t>(bytes[0]);
  message.Payload = bytes.substr(MessageHeader, length);
  used = MessageHeader + length;
  return ReadResult::Message;
}

void AppendMessage(std::string& out, MessageType type, std::string_view payload) {
  out.push_back(static_cast<char>(type));
  Put16(out, static_cast<uint16_t>(payload.size()));
  out.append(payload);
}

// The fixed part is 8 bytes, each tone takes 6, and a run takes 3 plus 2 per cell. A whole page
// without tones is 8 + 8 x 3 + 4000 = 4032 bytes.
std::string EncodeFrame(const Frame& frame) {
  std::string out;
  Put32(out, frame.Ms);
  out.push_back(static_cast<char>((frame.Whole ? WholeFlag : 0) | (frame.CursorVisible ? CursorFlag : 0)));
  out.push_back(static_cast<char>(frame.CursorColumn));
  out.push_back(static_cast<char>(frame.CursorLine));
  out.push_back(static_cast<char>(frame.Tones.size()));
  for (const Tone& tone : frame.Tones) {
    Put32(out, tone.Ms);
    Put16(out, tone.Hz);
  }
  // No run count is written; DecodeFrame reads runs until the payload ends.
  for (const CellRun& run : frame.Runs) {
    Put16(out, run.First);
    out.push_back(static_cast<char>(run.Cells.size() / 2));
    out.append(reinterpret_cast<const char*>(run.Cells.data()), run.Cells.size());
  }
  return out;
}

// Decoding fills a local frame and moves it out only at the end, so a refused payload leaves the
// caller's frame as it was.
bool DecodeFrame(std::string_view payload, Frame& frame, std::string& error) {
  Reader in{payload};
  Frame f;
  uint8_t flags, tones;
  if (!in.Get32(f.Ms) || !in.Get8(flags) || !in.Get8(f.CursorColumn) || !in.Get8(f.CursorLine) || !in.Get8(tones))
    return Fail(error, "frame header cut short");
  if (flags & ~(WholeFlag | CursorFlag)) return Fail(error, "unknown frame flags");
  f.Whole = flags & WholeFlag;
  f.CursorVisible = flags & CursorFlag;
  if (f.CursorColumn < 1 || f.CursorColumn > PageColumns || f.CursorLine < 1 || f.CursorLine > PageLines)
    return Fail(error, "cursor off the page");
  if (tones > MaxTonesPerFrame) return Fail(error, "too many tones");
  for (int i = 0; i < tones; ++i) {
    Tone tone;
    if (!in.Get32(tone.Ms) || !in.Get16(tone.Hz)) return Fail(error, "tone cut short");
    // Equal times pass: in a frame at 500, tones at 480 and 480 are accepted, but a following 470
    // or a 510 is refused.
    if (tone.Ms > f.Ms || (!f.Tones.empty() && tone.Ms < f.Tones.back().Ms)) return Fail(error, "tone out of order");
    f.Tones.push_back(tone);
  }
  int next = 0;  // the first cell a following run may start at
  while (!in.Done()) {
    uint16_t first;
    uint8_t count;
    if (!in.Get16(first) || !in.Get8(count)) return Fail(error, "run header cut short");
    // A run of 5 cells at 10 sets next to 15. Another may start right at 15, which the pieces of a
    // split run need, but 14 would overlap and is refused.
    if (count == 0 || first < next || first + count > PageCells) return Fail(error, "run out of place");
    if (f.Whole && first != next) return Fail(error, "whole page with a gap");
    CellRun run;
    run.First = first;
    if (in.At + 2u * count > payload.size()) return Fail(error, "run cut short");
    run.Cells.assign(payload.begin() + static_cast<long>(in.At), payload.begin() + static_cast<long>(in.At + 2u * count));
    in.At += 2u * count;
    next = first + count;
    f.Runs.push_back(std::move(run));
  }
  // The gap check covers the start and middle of a whole page; this one catches missing cells at
  // its end.
  if (f.Whole && next != PageCells) return Fail(error, "whole page cut short");
  frame = std::move(f);
  return true;
}

}  // namespace stream
