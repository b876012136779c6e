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
  HeldAt_ = used;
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
  return Open(std::move(bytes), error);
}

// Gives the inflater the next chunk, of the bytes held or else of the
// file; false at their end, why set when reading failed.
bool Reader::GiveMore(std::string& why) {
  if (HeldAt_ < Held_.size()) {
    const size_t size = std::min(FileChunk, Held_.size() - HeldAt_);
    Unzip_.Give(std::string_view(Held_).substr(HeldAt_, size));
    HeldAt_ += size;
    return true;
  }
  if (Fd_ < 0) return false;
  std::string bytes;
  const ssize_t got = ReadSome(Fd_, bytes, FileChunk);
  if (got < 0) why = std::strerror(errno);
  if (got <= 0) {
    close(Fd_);
    Fd_ = -1;
    return false;
  }
  Unzip_.Give(bytes);
  return true;
}

ReadStatus Reader::Broken(std::string& error, const std::string& why, bool cut) {
  Failed_ = true;
  const std::string at = FormatTime(AnyFrame_ ? LastMs_ - FirstMs_ : 0);
  error = cut ? "cut short at " + at : "corrupt at " + at + " (" + why + ")";
  return ReadStatus::Broken;
}

// Inflates one more chunk onto Plain_. False at the stream's end or when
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
        StreamEnded_ = true;
        Trailing_ = Unzip_.Left() != 0 || GiveMore(error);
        return Plain_.size() > had;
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
      PlainAt_ = 0;
      std::string why;
      if (Fill(why)) continue;
      if (!why.empty()) return Broken(error, why, false);
      if (!StreamEnded_) return Broken(error, "", true);
      if (!Plain_.empty()) return Broken(error, "a message cut short", false);
      if (Trailing_) return Broken(error, "bytes after the end", false);
      return AnyFrame_ ? ReadStatus::End : Broken(error, "no frames", false);
    }
    PlainAt_ += used;
    if (message.Type != static_cast<uint8_t>(stream::MessageType::Frame))
      return Broken(error, "a message that is not a frame", false);
    stream::Frame f;
    std::string why;
    if (!stream::DecodeFrame(message.Payload, f, why)) return Broken(error, why, false);
    if (!AnyFrame_ && !f.Whole) return Broken(error, "the first frame is not a whole page", false);
    if (AnyFrame_ && f.Ms < LastMs_) return Broken(error, "time goes back", false);
    if (AnyFrame_ && !f.Tones.empty() && f.Tones.front().Ms < LastMs_)
      return Broken(error, "a tone before the frame before it", false);
    if (!AnyFrame_) FirstMs_ = f.Ms;
    AnyFrame_ = true;
    LastMs_ = f.Ms;
    frame = std::move(f);
    return ReadStatus::Frame;
  }
}

}  // namespace record
