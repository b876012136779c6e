// Recordings: the screen stream of a whole run kept in a file, played back
// in the terminal, and turned into an asciicast for sharing.
//
// A recording is a short header (magic, format version, program version,
// date) and then the stream's frame messages, exactly as docs/protocol.md
// defines them, compressed in segments: each a zlib stream that opens with a
// seek point (a mark and the whole page), so a replay can start reading at
// any segment; a closed recording ends with an index of the segments. The
// first format was one zlib stream with no seek points. The file format is defined
// in docs/protocol.md ("Recordings"); this folder owns writing it
// (recorder.cpp), reading it (reader.cpp), replaying it (replay.cpp) and
// exporting it (export.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "stream/stream.h"

namespace record {

constexpr char Magic[8] = {'B', 'R', 'K', 'D', 'R', 'E', 'C', '\x1A'};
// 2: segments opening with seek points, and an index at the end.
constexpr uint8_t FormatVersion = 2;
constexpr char IndexMagic[8] = {'B', 'R', 'K', 'D', 'I', 'D', 'X', '\x1A'};
// A seek point is made at least this often, and at every round's start.
constexpr uint32_t KeyEveryMs = 30000;
constexpr size_t MaxProgramVersion = 32;
// A recording is compressed ten to a hundred times smaller than this.
constexpr size_t MaxFileBytes = size_t{256} << 20;

struct Header {
  uint8_t Version = FormatVersion;
  std::string ProgramVersion;  // the Brickduel that made it, e.g. "1.1.0"
  int64_t Date = 0;            // seconds since 1970-01-01 UTC when it began
};

// The header's bytes, and back. ParseHeader: used is the header's length;
// false with a reason when the bytes are not a recording's header.
std::string EncodeHeader(const Header& header);
bool ParseHeader(std::string_view bytes, Header& header, size_t& used, std::string& error);

// A seek point: where a segment begins, and what a replay needs to start
// there besides its whole page.
struct KeyPoint {
  uint32_t Ms = 0;         // stream time of the whole page that follows
  uint16_t Round = 0;      // the round then (0: before the first)
  bool RoundStart = false;  // that round starts here
  uint16_t Hz = 0;          // the speaker then, before the page's own tones
  uint64_t Offset = 0;      // the segment's first byte in the file
};
// The mark message's payload (the offset is the index's, not the mark's), and back.
std::string EncodeMark(const KeyPoint& key);
bool DecodeMark(std::string_view payload, KeyPoint& key);
// The index that closes a recording: its bytes (from its magic to the end
// of the file), and back; false when bytes are not an index at indexOffset
// of a recording whose body starts at bodyStart.
struct Index {
  uint32_t EndMs = 0;  // the last frame's time
  std::vector<KeyPoint> Keys;
};
std::string EncodeIndex(const Index& index, uint64_t indexOffset);
constexpr size_t IndexTrailer = 8;  // the index's offset, the file's last bytes
bool ParseIndex(std::string_view bytes, uint64_t indexOffset, uint64_t bodyStart, Index& index);
// Bytes that begin as an index does and end before it would.
bool IndexCut(std::string_view bytes);

// ---- Writing (recorder.cpp) -------------------------------------------------------
// Starts keeping every frame of the screen stream in a new file at path, as
// a consumer of plat::AddFrameConsumer: the game itself, or a host, calls
// it before or during a run. The file must not exist yet (an existing name,
// a link included, is refused, so nothing is ever overwritten); false with
// a one-line reason when it cannot be created or its header not written.
// Frames are compressed and written by a thread of their own, at most a
// second after they are taken, so a crash or a killed terminal leaves a file
// that plays up to its last second. A write failure later stops the
// recording and the run goes on; StopRecording (or the process's normal
// exit) finishes the file and prints the failure in one line on stderr.
bool StartRecording(const std::string& path, std::string& error);
// The same at zlib's level (1-9): a server recording many games at once spends less.
bool StartRecording(const std::string& path, std::string& error, int level);
// Finishes the file (the zlib stream's end) and closes it; idempotent.
// Called by itself at the process's normal exit. quiet: a failure is the
// caller's to tell (RecordingTrouble), not printed.
void StopRecording(bool quiet = false);
bool Recording();
// Why the file stopped taking the recording; "" while all is well.
std::string RecordingTrouble();

// ---- Reading (reader.cpp) ------------------------------------------------------------
// The whole file, which must be a regular file of at most MaxFileBytes;
// false with a one-line reason naming it.
bool ReadRecordingFile(const std::string& path, std::string& bytes, std::string& error);

enum class ReadStatus { Frame, End, Broken };
class Reader;
// The same checks on the file, then Reader::Open on it; the reason names
// the file.
bool OpenRecording(const std::string& path, Reader& reader, std::string& error);

// Frames one at a time from a recording's bytes, inflated as they are
// needed, each checked: the first is a whole page, times never go back, and
// every message is a valid frame. Broken: the rest cannot be read; the
// frames before it are good.
class Reader {
 public:
  Reader() = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  ~Reader();
  // Reads the header; false with a reason (not a recording, a newer format).
  // From bytes in memory, or from an open file, which the reader then owns
  // and reads a chunk at a time as frames are asked for.
  bool Open(std::string bytes, std::string& error);
  bool Open(int fd, std::string& error);
  const Header& Info() const { return Header_; }
  // The next frame. Broken: error says what is wrong and where
  // ("cut short at 1:23.4", "corrupt at 0:12.0: ...").
  ReadStatus Next(stream::Frame& frame, std::string& error);
  // Stream time of the first frame and of the last one read.
  uint32_t FirstMs() const { return FirstMs_; }
  uint32_t LastMs() const { return LastMs_; }
  // The round of the last frame read (0: before the first, or unknown).
  uint16_t Round() const { return Round_; }

  // ---- Seeking ----
  // The recording's seek points in time order: from its index, or, for one
  // cut short, found by reading it through once (at the first call).
  // Empty for a recording of the first format, which has none.
  const std::vector<KeyPoint>& Keys();
  // The last frame's time, from the index or that reading (0: unknown).
  uint32_t EndMs();
  // Reads on from seek point i: the next frame is its whole page. False
  // (error set) when the bytes there cannot be read.
  bool SeekKey(size_t i, std::string& error);
  // Reads on from the first frame again.
  bool Rewind(std::string& error);

 private:
  bool Fill(std::string& error);
  bool GiveMore(std::string& why);
  enum class After { Segment, End, Cut };
  After NextSegment(std::string& why);
  ReadStatus Broken(std::string& error, const std::string& why, bool cut);
  bool ReadAt(uint64_t offset, size_t size, std::string& out);
  void SeekTo(uint64_t offset);
  void FindKeys();
  void ScanKeys();

  Header Header_;
  stream::Inflater Unzip_;  // holds compressed bytes not yet inflated
  std::string Held_;          // bytes given to Open: the whole recording
  int Fd_ = -1;               // the file read from, when not from bytes
  uint64_t Size_ = 0;         // the recording's bytes
  uint64_t BodyAt_ = 0;       // the first byte after the header
  uint64_t ReadTo_ = 0;       // the next byte to give the inflater
  // Segments begun whose first message is not yet taken: where each begins
  // in Plain_ and in the file (a mark there is a seek point).
  struct SegmentStart {
    size_t Plain;
    uint64_t Offset;
  };
  std::vector<SegmentStart> Segments_;
  KeyPoint LastKey_;                // the last mark that opened a segment
  bool NewKey_ = false;
  std::string Plain_;    // inflated bytes not yet taken as messages
  size_t PlainAt_ = 0;
  bool StreamEnded_ = false;
  bool Trailing_ = false;  // bytes follow the end of the zlib stream
  bool Failed_ = false;
  bool AnyFrame_ = false;
  bool WantWhole_ = false;  // a mark was read: its whole page comes next
  bool Sought_ = false;     // read on from a seek point: the first frame is a whole page
  uint32_t FirstMs_ = 0;
  uint32_t LastMs_ = 0;
  uint16_t Round_ = 0;
  bool KeysKnown_ = false;
  Index Index_;
};

// "1:23.4": a stream time (from the recording's start) as a player reads it.
std::string FormatTime(uint32_t ms);

// ---- Playing (replay.cpp, on the running machine) ---------------------------------------
// Plays an opened recording on the console at its own pace, its tones on the
// speaker: Space pauses, + and - change the speed (1/4x to 16x), Right skips
// 10 s ahead and Left 10 s back, Home goes to the start and End to the end
// (paused there), PgUp and PgDn to the previous and next round's start, `.`
// one frame on while paused, Esc or q ends. Ends the process through plat::Exit: 0 at the
// end or when the viewer stops it, 1 with a line naming the file when the
// recording breaks off (after playing up to there).
[[noreturn]] void Replay(Reader& reader, const std::string& name);

// ---- Sharing (export.cpp) ------------------------------------------------------------------
// Writes the recording at path as an asciicast v2 file at castPath (a new
// file: an existing one is never replaced), a piece at a time as it reads,
// in memory that does not grow with the cast. The process's exit code: 0,
// or 1 with one line on stderr (a broken recording is exported up to its
// break, and said so; a failed write leaves no file).
int ExportCast(const std::string& path, const std::string& castPath);
// The asciicast made a piece at a time as it is asked for (a server sends
// a kept game's cast as its connection drains).
class CastMaker {
 public:
  explicit CastMaker(Reader& reader);
  ~CastMaker();
  // Appends about `most` more bytes (whole events); false once the cast
  // is all given: then Trouble() says why the recording broke off, if it did.
  bool More(std::string& cast, size_t most);
  const std::string& Trouble() const { return Error; }

 private:
  struct State;
  Reader& Source;
  std::unique_ptr<State> At;
  std::string Error;
};
// The same asciicast whole in memory, for tests: the header line, then one
// event line per millisecond whose frames change what is shown.
bool CastText(Reader& reader, std::string& cast, std::string& error);

// ---- Files (files.cpp) ----------------------------------------------------------------------
// A new file at path opened for writing: never an existing name (a link
// included, dangling or not); -1 with a reason.
int CreateNewFile(const std::string& path, std::string& error);
// Writes all of bytes; false with errno's reason.
bool WriteFileBytes(int fd, std::string_view bytes, std::string& error);

}  // namespace record
