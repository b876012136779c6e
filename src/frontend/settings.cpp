// The settings file: three bytes (music on, sound on, monitor mode) in
// "zelkovar.prm" in the current directory, whatever the case of its name.
//
// Saving writes a new file beside the old one (beside its target when the
// name is a link) with the old file's permissions and renames it over it,
// so an interrupted save never leaves a torn file. Where no new file can be
// made but the old one is writable, it is rewritten in place instead, so
// the settings are still kept. Only a settings file is ever replaced: a
// name that stands for anything but a regular file of exactly 3 bytes (a
// link judged by its target) is read as usual but left alone, and the
// caller is told why. An unreadable or short file, or a failing write, ends
// the program with a message naming the file.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/match.h"
#include "frontend/frontend.h"
#include "platform/platform.h"

namespace {

constexpr const char* SettingsFileName = "zelkovar.prm";
constexpr int InputOutputErrorCode = 1;
constexpr off_t RecordSize = 3;

[[noreturn]] void StopOnFileError(const std::string& name, const char* what, int error) {
  std::string message = "Brickduel: settings file " + name + ": " + what;
  if (error != 0) message += std::string(": ") + std::strerror(error);
  plat::Exit(InputOutputErrorCode, message);
}

bool WriteFully(int fd, const uint8_t* data, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(fd, data + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes the record, syncs and closes fd; false with error set when any
// step fails.
bool WriteAndClose(int fd, const uint8_t* record, size_t count, int& error) {
  bool written = WriteFully(fd, record, count) && fsync(fd) == 0;
  error = errno;
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  return written;
}

// Not writable by us, or no write permission for anyone: the file is
// read-only, even to a superuser whom the permission bits do not bind.
bool ReadOnly(const std::string& name, const struct stat& status) {
  return access(name.c_str(), W_OK) != 0 || (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Why what the name stands for is not a settings file, as the end of a
// sentence naming it; empty when it is one. Short enough that the whole
// note fits one line of an 80-column terminal.
std::string NotASettingsFile(const struct stat& status) {
  if (S_ISREG(status.st_mode)) {
    return status.st_size == RecordSize ? "" : "is " + std::to_string(status.st_size) + " bytes long, not 3";
  }
  if (S_ISDIR(status.st_mode)) return "is a directory, not a file";
  if (S_ISFIFO(status.st_mode)) return "is a FIFO, not a file";
  if (S_ISSOCK(status.st_mode)) return "is a socket, not a file";
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "is a device, not a file";
  return "is not a regular file";
}

// The same settings file as judged before: not replaced by anything since.
bool StillTheSameFile(const std::string& path, const struct stat& judged) {
  struct stat now;
  return lstat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_size == RecordSize &&
         now.st_dev == judged.st_dev && now.st_ino == judged.st_ino;
}

// The name of the new file written beside target: ".NAME.new".
std::string NewFileBeside(const std::string& target) {
  const size_t slash = target.rfind('/');
  return slash == std::string::npos ? "." + target + ".new"
                                    : target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".new";
}

// Where no new file can be made beside it: the old 3-byte file itself gets
// the new bytes, without ever being truncated.
void RewriteInPlace(const std::string& name, const std::string& target, const struct stat& judged,
                    const uint8_t* record) {
  const int fd = open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat status;
  if (fstat(fd, &status) != 0 || status.st_dev != judged.st_dev || status.st_ino != judged.st_ino ||
      status.st_size != RecordSize) {
    close(fd);
    return;
  }
  int error;
  if (!WriteAndClose(fd, record, RecordSize, error)) StopOnFileError(name, "cannot be written", error);
}

}  // namespace

void LoadSettings() {
  std::string name = plat::FindFileNoCase(SettingsFileName);
  int fd = plat::OpenRegularFile(name);
  // A file that could not be opened for writing too counts as missing.
  struct stat status;
  if (fd >= 0 && (fstat(fd, &status) != 0 || ReadOnly(name, status))) {
    close(fd);
    fd = -1;
  }
  if (fd < 0) {
    Settings.SoundOn = 1;
    Settings.MusicOn = 1;
    Settings.MonitorMode = 1;
    return;
  }
  uint8_t record[RecordSize];
  const long got = plat::ReadFully(fd, record, sizeof record);
  if (got < 0) {
    int error = errno;
    close(fd);
    StopOnFileError(name, "cannot be read", error);
  }
  if (got < RecordSize) {
    close(fd);
    std::string what = "is too short (" + std::to_string(got) + " of 3 bytes)";
    StopOnFileError(name, what.c_str(), 0);
  }
  if (close(fd) != 0) StopOnFileError(name, "cannot be closed", errno);
  // Bytes other than 0 and 1 come only from other writers; read them as the
  // rest of the game would: any non-zero switch is on, only 1 is colour.
  Settings.MusicOn = record[0] != 0 ? 1 : 0;
  Settings.SoundOn = record[1] != 0 ? 1 : 0;
  Settings.MonitorMode = record[2] == 1 ? 1 : 0;
}

std::string SaveSettings() {
  const std::string name = plat::FindFileNoCase(SettingsFileName);
  std::string target = name;  // the file itself, through a link
  mode_t mode = 0666;         // narrowed by the umask for a new file
  struct stat judged;
  const bool exists = stat(name.c_str(), &judged) == 0;
  if (exists) {
    // A file that cannot be written is left alone, as a failed create would.
    if (ReadOnly(name, judged)) return {};
    const std::string why = NotASettingsFile(judged);
    if (!why.empty()) {
      return "Brickduel: settings not saved: " + name + " " + why;
    }
    mode = judged.st_mode & 07777;
    char resolved[PATH_MAX];
    if (realpath(name.c_str(), resolved) == nullptr) return {};
    target = resolved;
  }
  const uint8_t record[RecordSize] = {Settings.MusicOn, Settings.SoundOn, Settings.MonitorMode};
  const std::string temporary = NewFileBeside(target);
  unlink(temporary.c_str());
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    // Cannot be created: nothing is saved. No room for a new file beside
    // an existing one: that one is rewritten.
    if (exists) RewriteInPlace(name, target, judged, record);
    return {};
  }
  if (exists) fchmod(fd, mode);  // the umask must not narrow a file the player set
  int error;
  if (!WriteAndClose(fd, record, sizeof record, error)) {
    unlink(temporary.c_str());
    StopOnFileError(name, "cannot be written", error);
  }
  if (exists && !StillTheSameFile(target, judged)) {
    unlink(temporary.c_str());
    return {};
  }
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    error = errno;
    unlink(temporary.c_str());
    StopOnFileError(name, "cannot be replaced", error);
  }
  return {};
}
