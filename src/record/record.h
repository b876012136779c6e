// Recordings: the screen stream of a whole run kept in a file, played back
// in the terminal, and turned into an asciicast for sharing.
//
// A recording is a short header (magic, format version, program version,
// date) and then the stream's frame messages, exactly as docs/protocol.md
// defines them, compressed as one zlib stream. The file format is defined
// in docs/protocol.md ("Recordings"); this folder owns writing it
// (recorder.cpp), reading it (reader.cpp), replaying it (replay.cpp) and
// exporting it (export.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "stream/stream.h"

namespace record {

constexpr char Magic[8] = {'B', 'R', 'K', 'D', 'R', 'E', 'C', '\x1A'};
constexpr uint8_t FormatVersion = 1;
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

 private:
  bool Fill(std::string& error);
  bool GiveMore(std::string& why);
  ReadStatus Broken(std::string& error, const std::string& why, bool cut);

  Header Header_;
  stream::Inflater Unzip_;  // holds compressed bytes not yet inflated
  std::string Held_;          // bytes given to Open, handed on a chunk at a time
  size_t HeldAt_ = 0;
  int Fd_ = -1;               // the file read from, while it has more
  std::string Plain_;    // inflated bytes not yet taken as messages
  size_t PlainAt_ = 0;
  bool StreamEnded_ = false;
  bool Trailing_ = false;  // bytes follow the end of the zlib stream
  bool Failed_ = false;
  bool AnyFrame_ = false;
  uint32_t FirstMs_ = 0;
  uint32_t LastMs_ = 0;
};

// "1:23.4": a stream time (from the recording's start) as a player reads it.
std::string FormatTime(uint32_t ms);

// ---- Playing (replay.cpp, on the running machine) ---------------------------------------
// Plays an opened recording on the console at its own pace, its tones on the
// speaker: Space pauses, + and - change the speed (1/4x to 16x), Right skips
// 10 s ahead, Esc or q ends. Ends the process through plat::Exit: 0 at the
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
