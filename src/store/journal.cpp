// The journal file: "CRC32 id first second level winner rated time", one
// line a result, fields separated by tabs (none can hold a tab, space or
// newline: ids, keys and level names are checked tokens), the CRC in hex
// over the rest of the line. Appends are fsynced before Record answers.
#include "store/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>

namespace store {
namespace {

// Eight digits, zero-padded, since ParseJournalLine expects the tab at index 8. uLong may be 64
// bits wide, hence the mask.
std::string Crc(std::string_view text) {
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()),
                          static_cast<uInt>(text.size()));
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08lx", crc & 0xffffffffUL);
  return hex;
}

const char* WinnerWord(Winner w) { return w == Winner::First ? "first" : w == Winner::Second ? "second" : "draw"; }

// n separators give n + 1 parts, empty ones included: "a\tb\t" splits into "a", "b" and "".
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + 1)
    parts.emplace_back(text.substr(start, at - start));
  parts.emplace_back(text.substr(start));
  return parts;
}

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// Writes all of text to fd; false on a failure.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The whole file; false (errno set) when it cannot be read.
bool ReadAll(const std::string& path, std::string* text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) text->append(buffer, static_cast<std::size_t>(n));
  const int failure = n < 0 ? errno : 0;
  ::close(fd);
  // close may overwrite errno, which Open puts in its error text.
  errno = failure;
  return failure == 0;
}

// Makes a new file's name durable too.
void SyncFolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

// The checksum covers the body alone, not the tab before it or the newline.
std::string JournalLine(const GameResult& r) {
  const std::string body = r.id + '\t' + r.first + '\t' + r.second + '\t' + r.level + '\t' + WinnerWord(r.winner) +
                           '\t' + (r.rated ? "1" : "0") + '\t' + std::to_string(r.time);
  return Crc(body) + '\t' + body + '\n';
}

// Expects the line without its newline. *r is assigned only after every check has passed, so a
// damaged line leaves it untouched.
bool ParseJournalLine(std::string_view line, GameResult* r) {
  // Eight hex digits, a tab and at least one character of body make ten.
  if (line.size() < 10 || line[8] != '\t') return false;
  const std::string_view body = line.substr(9);
  if (Crc(body) != line.substr(0, 8)) return false;
  const std::vector<std::string> f = Split(body, '\t');
  if (f.size() != 7) return false;
  if (f[4] != "first" && f[4] != "second" && f[4] != "draw") return false;
  if (f[5] != "0" && f[5] != "1") return false;
  char* end = nullptr;
  // strtoll reports overflow through errno and does not reset it on success, so it is cleared
  // first.
  errno = 0;
  const long long time = std::strtoll(f[6].c_str(), &end, 10);
  // An empty field needs its own test: strtoll stops at once on the terminating zero, so *end
  // alone would accept it.
  if (errno || f[6].empty() || *end) return false;
  *r = {f[0], f[1], f[2], f[3], f[4] == "first" ? Winner::First : f[4] == "second" ? Winner::Second : Winner::Draw,
        f[5] == "1", time};
  return true;
}

std::unique_ptr<Journal> Journal::Open(const std::string& path, std::function<void(std::string_view)> log,
                                       std::string* error) {
  std::unique_ptr<Journal> journal(new Journal(path, std::move(log)));
  std::string text;
  if (!ReadAll(path, &text)) {
    // No file yet means nothing waits; the first Append creates it.
    if (errno == ENOENT) return journal;
    *error = Errno(path);
    return nullptr;
  }
  // Counts the bytes up to and including the last newline: for "aaa\nbb" it is 4 and the last two
  // bytes go; with no newline it is 0 and the whole text goes.
  const std::size_t complete = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
  if (complete < text.size()) {
    // A crash while appending: that result was never acknowledged.
    if (::truncate(path.c_str(), static_cast<off_t>(complete)) != 0) {
      *error = Errno(path);
      return nullptr;
    }
    journal->log_("ratings: " + path + ": an unfinished last line (a crash while writing it) was cut off");
  }
  std::size_t number = 0;
  for (const std::string& line : Split(std::string_view(text).substr(0, complete), '\n')) {
    ++number;
    // Split gives an empty part after the final newline, and for an empty file.
    if (line.empty()) continue;
    GameResult result;
    if (ParseJournalLine(line, &result)) journal->waiting_.push_back(std::move(result));
    else journal->SetAside(line, "line " + std::to_string(number) + " is damaged");
  }
  return journal;
}

Journal::~Journal() {
  if (fd_ >= 0) ::close(fd_);
}

void Journal::Written(std::size_t count) {
  waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(std::min(count, waiting_.size())));
}

// Opened on first need and kept. O_APPEND puts each write at the current end, which stays right
// after Clear shortens the file by its path.
std::string Journal::OpenForAppend() {
  if (fd_ >= 0) return "";
  // Must be asked before open, as O_CREAT makes the file.
  const bool is_new = ::access(path_.c_str(), F_OK) != 0;
  fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return Errno(path_);
  if (is_new) SyncFolderOf(path_);
  return "";
}

// The results go out as one block and join waiting_ only after the fsync, so a failed append
// leaves the list in memory as it was.
std::string Journal::Append(std::span<const GameResult> results) {
  if (std::string error = OpenForAppend(); !error.empty()) return error;
  std::string lines;
  for (const GameResult& result : results) lines += JournalLine(result);
  const off_t before = ::lseek(fd_, 0, SEEK_END);
  if (!WriteAll(fd_, lines) || ::fsync(fd_) != 0) {
    // The message is taken before ftruncate and fsync can change errno.
    const std::string error = Errno(path_);
    // No half line left behind for the next append to run into.
    if (before >= 0 && ::ftruncate(fd_, before) == 0) ::fsync(fd_);
    return error;
  }
  waiting_.insert(waiting_.end(), results.begin(), results.end());
  return "";
}

std::string Journal::Clear() {
  waiting_.clear();
  if (::access(path_.c_str(), F_OK) != 0) return "";
  if (::truncate(path_.c_str(), 0) != 0) return Errno(path_);
  // The descriptor is needed to sync the truncation, and is not open yet if nothing was appended
  // in this run.
  if (std::string error = OpenForAppend(); !error.empty()) return error;
  if (::fsync(fd_) != 0) return Errno(path_);
  return "";
}

// why is written as a "# " line above the rejected one. A line from Open has no newline while one
// from JournalLine has, so it is added only where lacking.
void Journal::SetAside(const std::string& line, const std::string& why) {
  log_("ratings: " + path_ + ": " + why + "; kept in " + path_ + ".rejected");
  const int fd = ::open((path_ + ".rejected").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  WriteAll(fd, "# " + why + "\n" + line + (line.ends_with('\n') ? "" : "\n"));
  ::fsync(fd);
  ::close(fd);
}

// Encodes the result again with its checksum, so ParseJournalLine can read the kept line back.
void Journal::Reject(const GameResult& result, const std::string& why) {
  SetAside(JournalLine(result), "result " + result.id + " was refused (" + why + ")");
}

}  // namespace store
