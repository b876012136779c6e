// The way into network play from the command line, before the terminal is
// taken over: the host's greeting (how to join and watch) and its wait for
// Enter, and a viewer's connection. Failures end the process with one line.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/door.h"
#include "net/internal.h"
#include "net/net.h"

namespace net {

namespace {

constexpr int ServeEveryMs = 200;  // while waiting for Enter (SIGIO cuts it short)

[[noreturn]] void Refuse(const std::string& why) {
  std::fprintf(stderr, "brickduel: %s\n", why.c_str());
  std::exit(1);
}

bool Wildcard(const std::string& address) { return address == "0.0.0.0" || address == "::"; }

std::string Bracketed(const std::string& address) {
  return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

}  // namespace

std::string HostGreeting(const std::string& command) {
  const std::string address = Bracketed(HostAddress().empty() ? "127.0.0.1" : HostAddress());
  const std::string reach = (Wildcard(HostAddress()) ? "THIS-COMPUTER" : address) + ":" + std::to_string(HostPort());
  const std::string side = std::to_string(HostRemoteSide());
  std::string text = "Brickduel is hosting on " + address + ":" + std::to_string(HostPort()) + ". Player " + side +
                     " plays from another terminal:\n";
  text += "    " + command + " --join " + reach + " --code " + JoinCode() + "\n";
  text += "Up to 8 watchers:\n";
  text += "    " + command + " --watch " + reach + " --code " + WatchCode() + "\n";
  text += PageLinks(reach, JoinCode(), WatchCode(), HostRemoteSide());
  if (Wildcard(HostAddress())) {
    text += "(THIS-COMPUTER: this computer's name or address on your network.)\n";
  } else if (HostAddress().empty() || HostAddress() == "127.0.0.1" || HostAddress() == "localhost") {
    text += "Only this computer can reach it: for a LAN or ssh -L, see the README.\n";
  }
  text += "The codes are shown again in the options menu. Press Enter to start.\n";
  return text;
}

// The host's waiting screen says when the remote player comes and goes.
void SayWhoIsHere(bool& here) {
  if (RemotePlayerHere() == here) return;
  here = !here;
  const std::string side = std::to_string(HostRemoteSide());
  std::fputs(here ? ("Player " + side + " has connected.\n").c_str()
                  : ("Player " + side + " has left; they may join again.\n").c_str(),
             stdout);
  std::fflush(stdout);
}

bool WaitForEnter() {
  bool here = false;
  for (;;) {
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, ServeEveryMs) > 0) {
      char line[256];
      const ssize_t got = read(STDIN_FILENO, line, sizeof line);
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return false;
      if (got > 0 && std::memchr(line, '\n', static_cast<size_t>(got)) != nullptr) return true;
    }
    ServeHost();
    SayWhoIsHere(here);
  }
}

void PrepareHost(const NetOptions& options) {
  std::string error;
  if (!StartHost({options.Address, options.Port, options.RemoteSide}, error)) Refuse(error);
  std::fputs(HostGreeting(options.Command).c_str(), stdout);
  std::fflush(stdout);
  if (!WaitForEnter()) Refuse("the input ended before Enter; the game did not start");
}

void PrepareViewer(const NetOptions& options, bool watch) {
  std::string error;
  if (!ConnectViewer({options.Address, options.Port, options.Code, watch}, error)) Refuse(error);
}

}  // namespace net
