// Reading a recording: the header, then frames inflated a little at a time,
// so a long recording never sits in memory inflated, and each checked before
// anyone uses it. Whatever the bytes, the reader gives good frames up to a
// point and then one reason why it stops there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "record/record.h"

namespace record {

namespace {

constexpr size_t InflateChunk = 16384;

}  // namespace

bool ReadRecordingFile(const std::string& path, std::string& bytes, std::string& error) {
  // Without blocking: a FIFO or a device under the name is refused, not waited on.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    error = path + ": not a regular file";
    return false;
  }
  if (static_cast<uint64_t>(info.st_size) > MaxFileBytes) {
    close(fd);
    error = path + ": too large to be a recording";
    return false;
  }
  bytes.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = path + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
    if (bytes.size() > MaxFileBytes) {
      close(fd);
      error = path + ": too large to be a recording";
      return false;
    }
  }
  close(fd);
  return true;
}

bool OpenRecording(const std::string& path, Reader& reader, std::string& error) {
  std::string bytes;
  if (!ReadRecordingFile(path, bytes, error)) return false;
  if (reader.Open(std::move(bytes), error)) return true;
  error = path + ": " + error;
  return false;
}

bool Reader::Open(std::string bytes, std::string& error) {
  size_t used = 0;
  if (!ParseHeader(bytes, Header_, used, error)) return false;
  Unzip_.Give(std::string_view(bytes).substr(used));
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
  const size_t had = Plain_.size();
  switch (Unzip_.Take(Plain_, InflateChunk, error)) {
    case stream::Inflater::Result::More:
      return true;
    case stream::Inflater::Result::End:
      StreamEnded_ = true;
      Trailing_ = Unzip_.Left() != 0;
      return Plain_.size() > had;
    case stream::Inflater::Result::NeedInput:  // the file ends mid-stream
    case stream::Inflater::Result::Bad:
      break;
  }
  return false;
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
