// The settings file: three bytes (music on, sound on, monitor mode) in
// "zelkovar.prm" in the current directory, whatever the case of its name.
//
// Saving writes a new file beside the old one (beside its target when the
// name is a link) with the old file's permissions and renames it over it,
// so an interrupted save never leaves a torn file. Where no new file can be
// made but the old one is writable, it is rewritten in place instead, so
// the settings are still kept. An unreadable or short file, or a failing
// write, ends the program with a message naming the file.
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

[[noreturn]] void StopOnFileError(const std::string& name, const char* what, int error) {
  std::string message = "Brickduel: settings file " + name + ": " + what;
  if (error != 0) message += std::string(": ") + std::strerror(error);
  plat::Exit(InputOutputErrorCode, message);
}

// Reads up to count bytes, retrying interrupted or partial reads; the number
// read, or -1 with errno set.
ssize_t ReadFully(int fd, uint8_t* data, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = read(fd, data + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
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

// No write permission for anyone: the file is read-only, even to a superuser
// whom the permission bits do not bind.
bool MarkedReadOnly(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

void LoadSettings() {
  std::string name = plat::FindFileNoCase(SettingsFileName);
  // Opened for reading and writing, so a read-only file counts as missing.
  int fd = open(name.c_str(), O_RDWR);
  if (fd >= 0 && MarkedReadOnly(fd)) {
    close(fd);
    fd = -1;
  }
  if (fd < 0) {
    Settings.SoundOn = 1;
    Settings.MusicOn = 1;
    Settings.MonitorMode = 1;
    return;
  }
  uint8_t record[3];
  ssize_t got = ReadFully(fd, record, sizeof record);
  if (got < 0) {
    int error = errno;
    close(fd);
    StopOnFileError(name, "cannot be read", error);
  }
  if (got < static_cast<ssize_t>(sizeof record)) {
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

void SaveSettings() {
  const std::string name = plat::FindFileNoCase(SettingsFileName);
  std::string target = name;  // the file itself, through a link
  mode_t mode = 0666;         // narrowed by the umask for a new file
  bool exists = false;
  if (access(name.c_str(), F_OK) == 0) {
    // A file that cannot be written is left alone, as a failed create would.
    int probe = open(name.c_str(), O_WRONLY);
    if (probe < 0) return;
    struct stat status;
    bool readOnly = MarkedReadOnly(probe);
    if (fstat(probe, &status) == 0) mode = status.st_mode & 07777;
    close(probe);
    if (readOnly) return;
    exists = true;
    char resolved[PATH_MAX];
    if (realpath(name.c_str(), resolved) != nullptr) target = resolved;
  }
  const uint8_t record[3] = {Settings.MusicOn, Settings.SoundOn, Settings.MonitorMode};
  const size_t slash = target.rfind('/');
  const std::string temporary = slash == std::string::npos
                                    ? "." + target + ".new"
                                    : target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".new";
  unlink(temporary.c_str());
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
  if (fd < 0) {
    if (!exists) return;  // cannot be created: nothing is saved
    // No room for a new file beside it, but the file itself is writable.
    fd = open(target.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) return;
    int error;
    if (!WriteAndClose(fd, record, sizeof record, error)) StopOnFileError(name, "cannot be written", error);
    return;
  }
  if (exists) fchmod(fd, mode);  // the umask must not narrow a file the player set
  int error;
  if (!WriteAndClose(fd, record, sizeof record, error)) {
    unlink(temporary.c_str());
    StopOnFileError(name, "cannot be written", error);
  }
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    error = errno;
    unlink(temporary.c_str());
    StopOnFileError(name, "cannot be replaced", error);
  }
}
