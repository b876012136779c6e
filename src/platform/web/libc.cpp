// What the C library of emscripten lacks, or has only in a form that
// cannot wait, for the shared code: random bytes (the browser's crypto
// source, through getentropy); a poll that waits by returning to the
// browser, so a viewer's socket (emscripten's, over a WebSocket) can
// connect and receive while the program waits on it; and timers whose
// expiry wakes the program's wait, which then runs the outside-input
// service, as the signal they ask for does on a terminal. And a
// getaddrinfo for the viewer's one connection: emscripten's refuses the
// flags the shared code passes, and a page's socket goes to the host that
// served it whatever the address (its WebSocket's address is the page's).
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstddef>
#include <emscripten.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/web/web.h"

namespace {

EM_JS(int, PageSetTimer, (int id, double ms), { return Page.setTimer(id, ms); });

}  // namespace

extern "C" {

int __syscall_poll(intptr_t fds, intptr_t count, intptr_t timeout);

// One stream address, as emscripten's freeaddrinfo frees it (the address
// and the record, each allocated alone): the numeric address given, or
// the loopback's for a name.
int getaddrinfo(const char* node, const char* service, const struct addrinfo*, struct addrinfo** result) {
  auto* info = static_cast<addrinfo*>(std::calloc(1, sizeof(addrinfo)));
  auto* address = static_cast<sockaddr_in6*>(std::calloc(1, sizeof(sockaddr_in6)));
  if (info == nullptr || address == nullptr) {
    std::free(info);
    std::free(address);
    return EAI_MEMORY;
  }
  const uint16_t port = htons(static_cast<uint16_t>(service != nullptr ? std::atoi(service) : 0));
  auto* v4 = reinterpret_cast<sockaddr_in*>(address);
  if (node != nullptr && inet_pton(AF_INET6, node, &address->sin6_addr) == 1) {
    address->sin6_family = AF_INET6;
    address->sin6_port = port;
    info->ai_family = AF_INET6;
    info->ai_addrlen = sizeof(sockaddr_in6);
  } else {
    if (node == nullptr || inet_pton(AF_INET, node, &v4->sin_addr) != 1) v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4->sin_family = AF_INET;
    v4->sin_port = port;
    info->ai_family = AF_INET;
    info->ai_addrlen = sizeof(sockaddr_in);
  }
  info->ai_socktype = SOCK_STREAM;
  info->ai_protocol = IPPROTO_TCP;
  info->ai_addr = reinterpret_cast<sockaddr*>(address);
  *result = info;
  return 0;
}

int poll(struct pollfd* fds, nfds_t count, int timeoutMs) {
  const double until = timeoutMs < 0 ? -1 : web::NowMs() + timeoutMs;
  for (;;) {
    const int ready = __syscall_poll(reinterpret_cast<intptr_t>(fds), static_cast<intptr_t>(count), 0);
    if (ready < 0) {
      errno = -ready;
      return -1;
    }
    if (ready > 0 || timeoutMs == 0 || (until >= 0 && web::NowMs() >= until)) return ready;
    web::WaitForPage(until);
  }
}

ssize_t getrandom(void* buffer, size_t length, unsigned) {
  constexpr size_t Most = 256;  // getentropy's limit for one call
  auto* bytes = static_cast<unsigned char*>(buffer);
  for (size_t done = 0; done < length; done += Most) {
    const size_t part = length - done < Most ? length - done : Most;
    if (getentropy(bytes + done, part) != 0) return -1;
  }
  return static_cast<ssize_t>(length);
}

// A timer is its number; only one-shot expiries are kept (all the callers use).
int timer_create(clockid_t, struct sigevent*, timer_t* timer) {
  static intptr_t next = 0;
  *timer = reinterpret_cast<timer_t>(++next);
  return 0;
}

int timer_settime(timer_t timer, int, const struct itimerspec* value, struct itimerspec*) {
  const double ms = static_cast<double>(value->it_value.tv_sec) * 1000 + value->it_value.tv_nsec / 1e6;
  PageSetTimer(static_cast<int>(reinterpret_cast<intptr_t>(timer)), ms);
  return 0;
}

int timer_delete(timer_t timer) {
  PageSetTimer(static_cast<int>(reinterpret_cast<intptr_t>(timer)), 0);
  return 0;
}

}  // extern "C"
