// TCP sockets for the host and the viewers: listening, connecting with a
// time limit, SIGIO on input, and sending and receiving without blocking.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "net/internal.h"

namespace net {

namespace {

constexpr int ListenQueue = 256;

// With the interval and probe count below, an idle peer that vanished without closing is given up
// after about 20 + 4 x 5 = 40 seconds.
constexpr int KeepIdleSeconds = 20;
constexpr int KeepIntervalSeconds = 5;
constexpr int KeepProbes = 4;

// An IPv6 address has colons of its own, so brackets keep the port apart: "::1" and 4000 become
// "[::1]:4000".
std::string Endpoint(const std::string& host, uint16_t port) {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// The caller owns the returned list and must release it with freeaddrinfo. On null, error is
// already filled in.
addrinfo* Resolve(const std::string& host, uint16_t port, bool passive, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = passive ? AI_PASSIVE : AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (status != 0) {
    error = "cannot find " + host + ": " + gai_strerror(status);
    return nullptr;
  }
  return found;
}

void IgnoreSigio(int) {}

// A connection that completes within timeoutMs, or -1.
int ConnectOne(const addrinfo& address, int timeoutMs, int& failure) {
  // Non-blocking from the start, so connect returns at once with EINPROGRESS and poll can set the
  // time limit.
  const int fd = socket(address.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    failure = errno;
    return -1;
  }
  if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) return fd;
  if (errno == EINPROGRESS) {
    pollfd wait = {fd, POLLOUT, 0};
    int ready;
    do {
      ready = poll(&wait, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    // poll sets no errno when it times out, so that case gets its own code. When the socket is
    // ready, getsockopt overwrites this value.
    int status = ready == 0 ? ETIMEDOUT : errno;
    socklen_t length = sizeof status;
    // Writable only means the attempt has ended. SO_ERROR tells whether it succeeded (0) or why it
    // was refused.
    if (ready > 0) getsockopt(fd, SOL_SOCKET, SO_ERROR, &status, &length);
    if (ready > 0 && status == 0) return fd;
    failure = status;
  } else {
    failure = errno;
  }
  close(fd);
  return -1;
}

}  // namespace

// Tries each resolved address until one binds and listens, and returns that socket, which the
// caller owns. If all fail, error gives the reason of the last one tried.
int ListenOn(const std::string& address, uint16_t port, std::string& error) {
  const std::string host = address.empty() ? "127.0.0.1" : address;
  addrinfo* found = Resolve(host, port, true, error);
  if (found == nullptr) return -1;
  int fd = -1, failure = 0;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      failure = errno;
      continue;
    }
    const int on = 1;
    // Lets a restarted host bind its port again while connections of the previous run linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Room in the kernel's queue of new connections, so that under a flood
    // of them a friend's is queued rather than dropped (and tried again
    // only a second later): the host takes them all at each service.
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, ListenQueue) != 0) {
      // Saved before close, which may change errno.
      failure = errno;
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) error = "cannot listen on " + Endpoint(host, port) + ": " + std::strerror(failure);
  return fd;
}

// The port actually bound, which is how to learn the kernel's choice after listening on port 0.
// Returns 0 on failure.
uint16_t LocalPort(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

// timeoutMs applies to each address in turn, not to the whole call: a name with two silent
// addresses and a limit of 1000 takes about 2000 ms, plus the lookup.
int ConnectTo(const std::string& host, uint16_t port, int timeoutMs, std::string& error) {
  addrinfo* found = Resolve(host, port, false, error);
  if (found == nullptr) return -1;
  int fd = -1, failure = 0;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) fd = ConnectOne(*a, timeoutMs, failure);
  freeaddrinfo(found);
  if (fd < 0) error = "cannot reach " + Endpoint(host, port) + ": " + std::strerror(failure);
  return fd;
}

bool RaiseSigio(int fd) {
  struct sigaction current {};
  // Only the default action is replaced, so a handler installed elsewhere stays. This comes before
  // O_ASYNC is set, as a signal may arrive right after.
  if (sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = IgnoreSigio;  // the default would end the process
    action.sa_flags = SA_RESTART;
    sigaction(SIGIO, &action, nullptr);
  }
  // The owner is set first, so that SIGIO has a process to go to once O_ASYNC is on.
  return fcntl(fd, F_SETOWN, getpid()) == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK | O_ASYNC) == 0;
}

void TuneConnection(int fd) {
  const int on = 1, idle = KeepIdleSeconds, interval = KeepIntervalSeconds, probes = KeepProbes;
  // Small writes go out at once instead of waiting for earlier ones to be acknowledged.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

// Asks for the numeric form, so no name lookup can stall the caller. The text stays "?" when the
// peer's address cannot be had.
std::string PeerAddress(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  char text[INET6_ADDRSTRLEN] = "?";
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    getnameinfo(reinterpret_cast<sockaddr*>(&address), length, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
  }
  return text;
}

// True means the connection still stands, not that all was sent: compare at with out.size(). If
// the kernel takes 4096 of 10000 bytes and is then full, at is 4096 and the next call goes on from
// there.
bool SendSome(int fd, const std::string& out, size_t& at) {
  while (at < out.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; SIGPIPE would by
    // default end the process.
    const ssize_t sent = send(fd, out.data() + at, out.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      at += static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

// Appends at most `most` bytes, so one busy peer cannot hold the caller here. Bytes that came
// before a close are already in `in` when this returns false.
bool ReceiveSome(int fd, std::string& in, size_t most) {
  char buffer[4096];
  while (most > 0) {
    const ssize_t got = recv(fd, buffer, most < sizeof buffer ? most : sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      in.append(buffer, static_cast<size_t>(got));
      most -= static_cast<size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // A got of 0 is the peer's orderly close and counts as the end, like an error. Only an empty
    // queue returns true here.
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

// Counts from an arbitrary start and ignores changes to the wall clock, so only differences
// between two readings mean anything.
uint64_t MonotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

}  // namespace net
