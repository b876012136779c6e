// Files the recordings write: always new ones, so nothing a player has is
// ever overwritten, and never through a link.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "record/record.h"

namespace record {

// O_EXCL with O_CREAT refuses any existing name, a link included, whatever
// it points to.
int CreateNewFile(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) return fd;
  error = errno == EEXIST ? path + " already exists (give a new name, or remove it first)"
                          : "cannot create " + path + ": " + std::strerror(errno);
  return -1;
}

bool WriteFileBytes(int fd, std::string_view bytes, std::string& error) {
  while (!bytes.empty()) {
    const ssize_t wrote = write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      error = wrote < 0 ? std::strerror(errno) : "nothing written";
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
  return true;
}

}  // namespace record
