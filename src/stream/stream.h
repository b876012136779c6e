// The screen stream: what a viewer of the game receives. A page of 80x25
// cells (code-page-437 character and attribute, as shown) with its cursor,
// and frames that carry the cells changed since the previous frame and the
// speaker's tone changes, each stamped with the time of the stream. The
// same frames go to the local presenter, to a remote player, to watchers
// and into recordings. Frames hold cells, never terminal control sequences.
//
// The byte format is defined in docs/protocol.md; this file owns its
// encoding and decoding. Every length is bounded and every decoded value is
// checked, so bytes from a network or a file can do no more than be refused.
// Cells are numbered 0..1999, line by line from the top left.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace stream {

// 2: a host's bytes after the welcome are compressed; frames are as in 1.
// 3: a player's actions are numbered, and its host reports its piece
// beside the frames; frames are as in 1.
constexpr uint8_t ProtocolVersion = 4;
constexpr int PageColumns = 80;
constexpr int PageLines = 25;
constexpr int PageCells = PageColumns * PageLines;  // 2000
// The largest payload of any message; a whole-page frame fits with room.
constexpr size_t MaxPayload = 8192;
constexpr size_t MessageHeader = 3;  // type, 16-bit length
constexpr size_t MaxTonesPerFrame = 64;

struct Page {
  uint8_t Cells[2 * PageCells];  // (character, attribute) pairs
  uint8_t CursorColumn = 1;      // 1..80
  uint8_t CursorLine = 1;        // 1..25
  bool CursorVisible = false;
};
// A blank page: spaces in light grey on black, cursor home and hidden.
Page BlankPage();

struct Tone {
  uint32_t Ms;  // stream time of the change
  uint16_t Hz;  // 0: silence
};

struct CellRun {
  uint16_t First;              // first cell, 0..1999
  std::vector<uint8_t> Cells;  // (character, attribute) pairs
};

struct Frame {
  uint32_t Ms = 0;  // stream time at which the page is as this frame leaves it
  bool Whole = false;  // every cell follows: a viewer may start from this frame
  uint8_t CursorColumn = 1;
  uint8_t CursorLine = 1;
  bool CursorVisible = false;
  std::vector<Tone> Tones;  // changes since the previous frame, in time order
  std::vector<CellRun> Runs;
};

// The frame that takes `before` to `after` (only changed cells), or the
// whole of `after` when whole is set.
Frame DiffPages(const Page& before, const Page& after, bool whole);
// Applies a decoded frame to a page.
void ApplyFrame(Page& page, const Frame& frame);

// ---- Messages --------------------------------------------------------------
// A message is its type byte, its payload length (16 bits, little-endian,
// at most MaxPayload) and the payload.
enum class MessageType : uint8_t {
  Frame = 'F',
  Hello = 'H',
  Welcome = 'W',
  Refused = 'R',
  Actions = 'A',
  Bye = 'B',
  Keys = 'K',  // a lobby viewer's keys (the server's own)
  Piece = 'P',  // a player's own piece and its last key taken, beside the frames
  Challenge = 'C',  // a server's challenge to a client with a key
  Proof = 'S',      // the client's signed answer
  Echo = 'E',       // the host's heartbeat to a player, answered at once with the same payload
  Mark = 'M',       // in a recording only: a seek point (the whole page follows)
};

struct Message {
  uint8_t Type;
  std::string_view Payload;
};

enum class ReadResult { Message, NeedMore, Bad };
// Reads the message at the start of bytes; on Message, used is its length.
// Bad: an unknown type or a length over MaxPayload.
ReadResult ReadMessage(std::string_view bytes, Message& message, size_t& used);
// Appends a message of the given type and payload (at most MaxPayload).
void AppendMessage(std::string& out, MessageType type, std::string_view payload);

// A frame's message payload, and back. Decoding refuses anything out of
// bounds or out of order, with a short reason.
std::string EncodeFrame(const Frame& frame);
bool DecodeFrame(std::string_view payload, Frame& frame, std::string& error);

// ---- Compressed streams ------------------------------------------------------
// Messages deflated into one zlib stream (RFC 1950), written and read a piece
// at a time: a recording's body, and a host's bytes to a viewer after the
// welcome. Zlib itself is robust against any input; a reader bounds what
// one Take may produce, so a small input cannot make a large buffer.
enum class Flush {
  Partial,  // everything so far can be inflated; fewest bytes (the network)
  Sync,     // the same, ending on a byte boundary (a file a crash may cut)
  Finish,   // the stream's end and its checksum
};
class Deflater {
 public:
  // small: a 4 KiB window in place of 32 KiB, for one of many connections
  // (about 40 KiB of memory in place of 260).
  explicit Deflater(int level = 6, bool small = false);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  bool Ready() const;  // false when zlib could not start
  // Compresses bytes onto out and flushes; false when zlib failed.
  bool Add(std::string_view bytes, std::string& out, Flush flush);
  // Begins a new zlib stream after a finished one (a recording's next segment).
  bool Reset();

 private:
  struct Zip;
  std::unique_ptr<Zip> Zip_;
};
class Inflater {
 public:
  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  // Keeps compressed bytes to inflate.
  void Give(std::string_view bytes);
  enum class Result {
    More,       // out got bytes and more may follow from what was given
    NeedInput,  // everything given is inflated
    End,        // the stream ended (Left() says whether bytes follow it)
    Bad,        // not a zlib stream, or corrupt: why says how
  };
  // Inflates at most `most` bytes onto out.
  Result Take(std::string& out, size_t most, std::string& why);
  size_t Left() const;  // given bytes not yet inflated
  // Begins a new zlib stream, with the given bytes not yet inflated (the
  // next of streams one after another) or with none (reading elsewhere).
  void Restart(bool keepInput);
  // The given bytes not yet inflated, from the first.
  std::string_view Waiting() const;

 private:
  struct Zip;
  std::unique_ptr<Zip> Zip_;
};

}  // namespace stream
