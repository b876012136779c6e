// Reading a recording: the header, then frames inflated a little at a time
// from a file read a chunk at a time, so a long recording never sits in
// memory, inflated or not, and each frame checked before anyone uses it.
// Whatever the bytes, the reader gives good frames up to a point and then
// one reason why it stops there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "record/record.h"

namespace record {

namespace {

constexpr size_t InflateChunk = 16384;
constexpr size_t FileChunk = 65536;
// A recorder's stream holds something every second, so this many chunks
// in a row that inflate to nothing (empty blocks) are no recording, and
// would keep a replay from its keys while they were read.
constexpr int MaxEmptyChunks = 16;

// The file opened for reading, if it can be a recording; -1 with a reason.
int OpenFile(const std::string& path, std::string& error) {
  // Without blocking: a FIFO or a device under the name is refused, not waited on.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return -1;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    error = path + ": not a regular file";
    return -1;
  }
  if (static_cast<uint64_t>(info.st_size) > MaxFileBytes) {
    close(fd);
    error = path + ": too large to be a recording";
    return -1;
  }
  return fd;
}

// Up to size bytes from fd onto bytes: how many, 0 at the end, -1 with errno.
ssize_t ReadSome(int fd, std::string& bytes, size_t size) {
  const size_t had = bytes.size();
  bytes.resize(had + size);
  ssize_t got;
  do got = read(fd, bytes.data() + had, size);
  while (got < 0 && errno == EINTR);
  bytes.resize(had + static_cast<size_t>(std::max<ssize_t>(got, 0)));
  return got;
}

// An index longer than this is no index a recording of at most
// MaxFileBytes needs (a seek point at most every frame of a long run).
constexpr uint64_t MaxIndexBytes = uint64_t{8} << 20;

}  // namespace

bool ReadRecordingFile(const std::string& path, std::string& bytes, std::string& error) {
  const int fd = OpenFile(path, error);
  if (fd < 0) return false;
  bytes.clear();
  for (;;) {
    const ssize_t got = ReadSome(fd, bytes, FileChunk);
    if (got < 0) error = path + ": " + std::strerror(errno);
    else if (bytes.size() > MaxFileBytes) error = path + ": too large to be a recording";
    if (got <= 0 || bytes.size() > MaxFileBytes) {
      close(fd);
      return got == 0;
    }
  }
}

bool OpenRecording(const std::string& path, Reader& reader, std::string& error) {
  const int fd = OpenFile(path, error);
  if (fd < 0) return false;
  if (reader.Open(fd, error)) return true;
  error = path + ": " + error;
  return false;
}

Reader::~Reader() {
  if (Fd_ >= 0) close(Fd_);
}

bool Reader::Open(std::string bytes, std::string& error) {
  size_t used = 0;
  if (!ParseHeader(bytes, Header_, used, error)) return false;
  Held_ = std::move(bytes);
  Size_ = Held_.size();
  BodyAt_ = ReadTo_ = used;
  Segments_.assign(1, {0, used});
  return true;
}

bool Reader::Open(int fd, std::string& error) {
  Fd_ = fd;
  // A header is far shorter than a chunk: one read holds it, or the file ends.
  std::string bytes;
  if (ReadSome(fd, bytes, FileChunk) < 0) {
    error = std::strerror(errno);
    return false;
  }
  size_t used = 0;
  if (!ParseHeader(bytes, Header_, used, error)) return false;
  struct stat info;
  Size_ = fstat(fd, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
  BodyAt_ = ReadTo_ = used;
  Segments_.assign(1, {0, used});
  return true;
}

// Up to size bytes at offset: of the bytes held, or of the file.
bool Reader::ReadAt(uint64_t offset, size_t size, std::string& out) {
  out.clear();
  if (Fd_ < 0) {
    if (offset < Held_.size()) out = Held_.substr(offset, size);
    return true;
  }
  out.resize(size);
  ssize_t got;
  do got = pread(Fd_, out.data(), size, static_cast<off_t>(offset));
  while (got < 0 && errno == EINTR);
  out.resize(static_cast<size_t>(std::max<ssize_t>(got, 0)));
  return got >= 0;
}

// Gives the inflater the next chunk; false at the end, why set when
// reading failed.
bool Reader::GiveMore(std::string& why) {
  std::string bytes;
  if (!ReadAt(ReadTo_, FileChunk, bytes)) {
    why = std::strerror(errno);
    return false;
  }
  if (bytes.empty()) return false;
  ReadTo_ += bytes.size();
  Unzip_.Give(bytes);
  return true;
}

// At the end of a zlib stream: another segment follows, or the index (or
// nothing) ends the recording, or it was cut short in its index.
Reader::After Reader::NextSegment(std::string& why) {
  if (Header_.Version < 2) {
    Trailing_ = Unzip_.Left() != 0 || GiveMore(why);
    return After::End;
  }
  while (Unzip_.Left() < sizeof IndexMagic && GiveMore(why)) {
  }
  const std::string_view next = Unzip_.Waiting();
  if (next.empty()) return After::End;
  const uint64_t at = ReadTo_ - next.size();
  const std::string_view magic(IndexMagic, sizeof IndexMagic);
  if (next.substr(0, magic.size()) != magic.substr(0, std::min(next.size(), magic.size()))) {
    Segments_.push_back({Plain_.size(), at});
    Unzip_.Restart(true);
    return After::Segment;
  }
  // The index must be all that is left.
  std::string bytes;
  Index index;
  const uint64_t size = Size_ > at ? Size_ - at : next.size();
  if (size > MaxIndexBytes || !ReadAt(at, static_cast<size_t>(size), bytes)) {
    Trailing_ = true;
    return After::End;
  }
  if (!ParseIndex(bytes, at, BodyAt_, index)) {
    // Shorter than its own count says, or than its magic: cut short there.
    if (IndexCut(bytes)) return After::Cut;
    Trailing_ = true;
    return After::End;
  }
  if (!KeysKnown_) {
    Index_ = std::move(index);
    KeysKnown_ = true;
  }
  return After::End;
}

ReadStatus Reader::Broken(std::string& error, const std::string& why, bool cut) {
  Failed_ = true;
  const std::string at = FormatTime(AnyFrame_ ? LastMs_ - FirstMs_ : 0);
  error = cut ? "cut short at " + at : "corrupt at " + at + " (" + why + ")";
  return ReadStatus::Broken;
}

// Inflates one more chunk onto Plain_. False at the recording's end or when
// nothing more can come (error then says why, or is empty when cut short).
bool Reader::Fill(std::string& error) {
  if (StreamEnded_) return false;
  for (int emptyChunks = 0;;) {
    const size_t had = Plain_.size();
    switch (Unzip_.Take(Plain_, InflateChunk, error)) {
      case stream::Inflater::Result::More:
        if (Plain_.size() > had) return true;
        continue;  // input taken, nothing out yet: inflate on
      case stream::Inflater::Result::End:
        switch (NextSegment(error)) {
          case After::Segment:
            if (Plain_.size() > had) return true;
            continue;
          case After::End:
            StreamEnded_ = true;
            return Plain_.size() > had;
          case After::Cut:
            return Plain_.size() > had;
        }
        return false;
      case stream::Inflater::Result::NeedInput:
        if (Plain_.size() > had) return true;
        if (++emptyChunks > MaxEmptyChunks) {
          error = "a megabyte of compressed bytes that hold nothing";
          return false;
        }
        if (GiveMore(error)) continue;
        return false;  // the file ends mid-stream, or cannot be read
      case stream::Inflater::Result::Bad:
        return false;
    }
  }
}

ReadStatus Reader::Next(stream::Frame& frame, std::string& error) {
  if (Failed_) return ReadStatus::Broken;
  for (;;) {
    stream::Message message;
    size_t used = 0;
    const std::string_view plain = std::string_view(Plain_).substr(PlainAt_);
    const stream::ReadResult result = stream::ReadMessage(plain, message, used);
    if (result == stream::ReadResult::Bad) return Broken(error, "not a message", false);
    if (result == stream::ReadResult::NeedMore) {
      // Keep only the part of a message not yet taken.
      Plain_.erase(0, PlainAt_);
      for (SegmentStart& segment : Segments_) segment.Plain -= PlainAt_;
      PlainAt_ = 0;
      std::string why;
      if (Fill(why)) continue;
      if (!why.empty()) return Broken(error, why, false);
      if (!StreamEnded_) return Broken(error, "", true);
      if (!Plain_.empty()) return Broken(error, "a message cut short", false);
      if (Trailing_) return Broken(error, "bytes after the end", false);
      return AnyFrame_ ? ReadStatus::End : Broken(error, "no frames", false);
    }
    // Segments begun where this message begins, or before it, are passed.
    uint64_t opens = UINT64_MAX;
    while (!Segments_.empty() && Segments_.front().Plain <= PlainAt_) {
      if (Segments_.front().Plain == PlainAt_) opens = Segments_.front().Offset;
      Segments_.erase(Segments_.begin());
    }
    PlainAt_ += used;
    if (message.Type == static_cast<uint8_t>(stream::MessageType::Mark) && Header_.Version >= 2) {
      KeyPoint key;
      if (!DecodeMark(message.Payload, key)) return Broken(error, "a bad seek point", false);
      if (AnyFrame_ && key.Ms < LastMs_) return Broken(error, "time goes back", false);
      if (WantWhole_) return Broken(error, "a seek point without its page", false);
      Round_ = key.Round;
      WantWhole_ = true;
      if (opens != UINT64_MAX) {
        key.Offset = opens;
        LastKey_ = key;
        NewKey_ = true;
      }
      continue;
    }
    if (message.Type != static_cast<uint8_t>(stream::MessageType::Frame))
      return Broken(error, "a message that is not a frame", false);
    stream::Frame f;
    std::string why;
    if (!stream::DecodeFrame(message.Payload, f, why)) return Broken(error, why, false);
    if (!AnyFrame_ && !f.Whole) return Broken(error, "the first frame is not a whole page", false);
    if ((WantWhole_ || Sought_) && !f.Whole) return Broken(error, "a seek point without its page", false);
    if (AnyFrame_ && f.Ms < LastMs_) return Broken(error, "time goes back", false);
    if (AnyFrame_ && !f.Tones.empty() && f.Tones.front().Ms < LastMs_)
      return Broken(error, "a tone before the frame before it", false);
    if (!AnyFrame_) FirstMs_ = f.Ms;
    AnyFrame_ = true;
    WantWhole_ = Sought_ = false;
    LastMs_ = f.Ms;
    frame = std::move(f);
    return ReadStatus::Frame;
  }
}

// ---- Seeking ----

void Reader::SeekTo(uint64_t offset) {
  Unzip_.Restart(false);
  Plain_.clear();
  PlainAt_ = 0;
  ReadTo_ = offset;
  Segments_.assign(1, {0, offset});
  StreamEnded_ = Trailing_ = Failed_ = WantWhole_ = Sought_ = NewKey_ = false;
}

bool Reader::Rewind(std::string& error) {
  (void)error;
  SeekTo(BodyAt_);
  AnyFrame_ = false;
  LastMs_ = FirstMs_ = 0;
  Round_ = 0;
  return true;
}

bool Reader::SeekKey(size_t i, std::string& error) {
  const std::vector<KeyPoint>& keys = Keys();
  if (i >= keys.size()) {
    error = "no such seek point";
    return false;
  }
  if (!AnyFrame_) FirstMs_ = keys.front().Ms;
  SeekTo(keys[i].Offset);
  Sought_ = true;
  AnyFrame_ = true;
  LastMs_ = keys[i].Ms;
  Round_ = keys[i].Round;
  return true;
}

const std::vector<KeyPoint>& Reader::Keys() {
  FindKeys();
  return Index_.Keys;
}

uint32_t Reader::EndMs() {
  FindKeys();
  return Index_.EndMs;
}

// From the index at the file's end, else by reading the recording through.
void Reader::FindKeys() {
  if (KeysKnown_) return;
  KeysKnown_ = true;
  if (Header_.Version < 2) return;
  std::string trailer, bytes;
  if (Size_ >= BodyAt_ + IndexTrailer && ReadAt(Size_ - IndexTrailer, IndexTrailer, trailer) &&
      trailer.size() == IndexTrailer) {
    uint64_t at = 0;
    for (size_t i = 0; i < IndexTrailer; ++i) at |= static_cast<uint64_t>(static_cast<uint8_t>(trailer[i])) << (8 * i);
    if (at >= BodyAt_ && at < Size_ && Size_ - at <= MaxIndexBytes &&
        ReadAt(at, static_cast<size_t>(Size_ - at), bytes) && ParseIndex(bytes, at, BodyAt_, Index_))
      return;
  }
  ScanKeys();
}

// Reads the recording through on a reader of its own (this one stays where
// it is), keeping each segment's opening mark: up to where it breaks off.
void Reader::ScanKeys() {
  Reader scan;
  std::string error;
  if (Fd_ >= 0) {
    const int fd = dup(Fd_);
    if (fd < 0 || !scan.Open(fd, error)) return;
  } else if (!scan.Open(Held_, error)) {
    return;
  }
  Index found;
  stream::Frame frame;
  while (scan.Next(frame, error) == ReadStatus::Frame) {
    if (!scan.NewKey_) continue;
    scan.NewKey_ = false;
    found.Keys.push_back(scan.LastKey_);
  }
  found.EndMs = scan.AnyFrame_ ? scan.LastMs_ : 0;
  Index_ = std::move(found);
}

}  // namespace record
