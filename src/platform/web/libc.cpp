// What the C library of emscripten lacks and the shared code calls: random
// bytes (the browser's crypto source, through getentropy) and POSIX timers
// (none in a page: creating one fails, and the callers do without, as
// they do where the system refuses one).
#include <cstddef>
#include <sys/random.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

extern "C" {

ssize_t getrandom(void* buffer, size_t length, unsigned) {
  constexpr size_t Most = 256;  // getentropy's limit for one call
  auto* bytes = static_cast<unsigned char*>(buffer);
  for (size_t done = 0; done < length; done += Most) {
    const size_t part = length - done < Most ? length - done : Most;
    if (getentropy(bytes + done, part) != 0) return -1;
  }
  return static_cast<ssize_t>(length);
}

int timer_create(clockid_t, struct sigevent*, timer_t*) {
  errno = ENOSYS;
  return -1;
}

int timer_settime(timer_t, int, const struct itimerspec*, struct itimerspec*) {
  errno = ENOSYS;
  return -1;
}

int timer_delete(timer_t) {
  errno = ENOSYS;
  return -1;
}

}  // extern "C"
