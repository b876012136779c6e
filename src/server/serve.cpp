// The server's loop: the data folder, the doors, the lobby's matches and the
// signals, all in one poll(); SIGTERM and SIGINT end it cleanly (every match
// told, every session closed with a line, the children reaped); with TLS,
// SIGHUP reads the certificate and key again.
#include <poll.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "net/socket.h"
#include "server/archive.h"
#include "server/lobby.h"
#include "server/native.h"
#include "server/ratings.h"
#include "server/server.h"
#include "server/tls.h"

namespace server {

namespace {

constexpr uint64_t StopWithinMs = 3000;
// At most one pass a this many milliseconds: the frames of many matches
// are then taken in one pass rather than one poll() each, which with many
// matches would cost more than the frames themselves. A key or a frame
// waits no longer than this.
constexpr uint64_t PassMs = 10;

[[noreturn]] void Refuse(const std::string& line) {
  std::fprintf(stderr, "brickduel: %s\n", line.c_str());
  std::exit(1);
}

// The folder named, which must be there (a mistyped folder would start an
// empty ladder), or the state folder's, made (0700) when missing.
std::string DataFolder(const std::string& given) {
  std::string folder = given;
  if (folder.empty()) {
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    if (state != nullptr && state[0] == '/') folder = std::string(state) + "/brickduel";
    else if (home != nullptr && home[0] == '/') folder = std::string(home) + "/.local/state/brickduel";
    else Refuse("no data folder: give one with --data DIR");
  }
  // Each missing folder on the way is made; only the last is the server's own.
  for (size_t at = 1; given.empty() && at != std::string::npos;) {
    at = folder.find('/', at + 1);
    const std::string part = folder.substr(0, at);
    if (mkdir(part.c_str(), at == std::string::npos ? 0700 : 0755) != 0 && errno != EEXIST)
      Refuse("cannot make the data folder " + part + ": " + std::strerror(errno));
  }
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 && errno == ENOENT) Refuse("the data folder " + folder + " does not exist");
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) Refuse("the data folder " + folder + " is not a folder");
  if (access(folder.c_str(), R_OK | X_OK) != 0) Refuse("cannot use the data folder " + folder + ": " + std::strerror(errno));
  if (access(folder.c_str(), W_OK) != 0) Refuse("the data folder " + folder + " is read-only (" + std::strerror(errno) + ")");
  return folder;
}

// As many descriptors as the system lets us: every connection is one.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

int SignalDescriptor(bool hangup) {
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGTERM, SIGINT, SIGCHLD}) sigaddset(&signals, s);
  if (hangup) sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  // A file size limit met (the keeper's) fails a write, not the server.
  std::signal(SIGXFSZ, SIG_IGN);
  return signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
}

std::string Endpoint(const std::string& address, uint16_t port) {
  const std::string host = address.empty() ? "127.0.0.1" : address;
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace

void Serve(const ServerOptions& options, StartMatchMachine startMatchMachine, int computerMatches) {
  const std::string data = DataFolder(options.DataDir);
  // The store first: a folder or database it refuses ends the start with
  // nothing changed (no host key made, no port taken).
  std::string error;
  std::unique_ptr<Ratings> ratings = Ratings::Open(data, options.Ratings, error);
  if (ratings == nullptr) Refuse(error);
  if (!options.ExportRatings.empty()) {
    std::lock_guard<std::mutex> hold(ratings->StoreLock());
    if (std::string failed = store::ExportCsv(ratings->Store(), options.ExportRatings); !failed.empty()) Refuse(failed);
    Log("ratings written to " + options.ExportRatings);
    ratings.reset();
    std::exit(0);
  }
  // The certificate before any port is taken: a file it refuses ends the start.
  TlsContext tls;
  const bool secure = !options.TlsCertificate.empty();
  if (secure && !tls.Load(options.TlsCertificate, options.TlsKey, error)) Refuse(error);
  RaiseDescriptorLimit();
  const int signals = SignalDescriptor(secure);
  if (signals < 0) Refuse(std::string("no signal descriptor: ") + std::strerror(errno));

  Limits limits;
  limits.MaxMatches = options.MaxMatches;
  // The names live in the ratings' store (SQLite or PostgreSQL), read and
  // written under its lock, as its writer thread shares it.
  Lobby lobby(limits, startMatchMachine);
  lobby.UseRatings(ratings.get());
  // Every match kept as it is played; a folder that refuses only means
  // none is, said once.
  KeepRule keep;
  keep.Days = options.KeepGamesDays;
  keep.Bytes = options.GamesSizeBytes;
  Archive archive(data, *ratings, keep);
  if (std::string why; !archive.Ready(why)) Log("games are not kept: " + why);
  if (options.KeepGamesDays > 0) lobby.UseArchive(&archive);
  NativeDoor native(lobby);
  if (secure) native.UseTls(&tls);
  if (!native.Listen(options.Address, options.Port, error)) Refuse(error);

  SshConfig ssh{options.Address, 0, data};
  if (options.SshPort >= 0) ssh.Port = static_cast<uint16_t>(options.SshPort);
  else if (native.ListeningPort() != 0 && options.Port != 0) ssh.Port = static_cast<uint16_t>(options.Port + 1);
  std::unique_ptr<Door> sshDoor = OpenSshDoor(ssh, lobby, error);
  if (sshDoor == nullptr && !error.empty()) Refuse(error);

  std::string ready = "serving on " + Endpoint(options.Address, native.ListeningPort()) + (secure ? " (https)" : "");
  if (sshDoor != nullptr) ready += ", ssh on " + Endpoint(options.Address, SshDoorPort(*sshDoor));
  Log(ready + ", data in " + data);

  for (int i = 0; i < computerMatches; ++i) lobby.StartComputerMatch(bot::Level::Normal, bot::Level::Normal);

  std::vector<Door*> doors = {&native, ratings.get()};
  if (sshDoor != nullptr) doors.push_back(sshDoor.get());
  bool stopping = false;
  uint64_t stopBy = 0;
  std::vector<pollfd> fds;
  std::vector<size_t> firsts;
  uint64_t lastPass = 0;
  for (;;) {
    uint64_t now = net::MonotonicMs();
    if (now - lastPass < PassMs) {
      usleep(static_cast<useconds_t>((PassMs - (now - lastPass)) * 1000));
      now = net::MonotonicMs();
    }
    lastPass = now;
    if (stopping && ((!lobby.MatchesLeft() && std::all_of(doors.begin(), doors.end(), [](Door* d) { return d->Drained(); })) ||
                     now >= stopBy)) {
      lobby.KillMatches();
      while (lobby.MatchesLeft() && net::MonotonicMs() < stopBy + 1000) {
        lobby.Reap(net::MonotonicMs());
        usleep(10000);
      }
      lobby.Reap(net::MonotonicMs());
      archive.Settle(StopWithinMs);  // the games' last rows
      Log("stopped");
      std::exit(0);
    }
    fds.clear();
    firsts.clear();
    fds.push_back({signals, POLLIN, 0});
    for (Door* door : doors) {
      firsts.push_back(fds.size());
      door->Watch(fds);
    }
    const size_t lobbyFirst = fds.size();
    lobby.Watch(fds);
    uint64_t wake = lobby.WakeAt();
    for (Door* door : doors) wake = std::min(wake, door->WakeAt());
    if (stopping) wake = std::min(wake, now + 50);
    const int timeout = wake <= now ? 0 : static_cast<int>(std::min<uint64_t>(wake - now, 60000));
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) Refuse(std::string("poll: ") + std::strerror(errno));
    const uint64_t after = net::MonotonicMs();
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info;
      while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGCHLD) {
          lobby.Reap(after);
        } else if (info.ssi_signo == SIGHUP) {
          std::string why;
          Log(tls.Reload(why) ? "the TLS certificate and key were read again" : "kept the TLS certificate in use: " + why);
        } else if (!stopping) {
          Log(std::string("stopping (") + (info.ssi_signo == SIGTERM ? "SIGTERM" : "SIGINT") + ")");
          stopping = true;
          stopBy = after + StopWithinMs;
          lobby.Stop("The server is stopping. Goodbye!");
          for (Door* door : doors) door->Stop("The server is stopping. Goodbye!");
        }
      }
    }
    // The matches' frames first: no amount of people's input in the
    // doors (each connection's read bounded per pass) delays them.
    lobby.Serve(fds.data() + lobbyFirst, fds.size() - lobbyFirst, after);
    for (size_t d = 0; d < doors.size(); ++d) {
      const size_t first = firsts[d];
      const size_t end = d + 1 < doors.size() ? firsts[d + 1] : lobbyFirst;
      doors[d]->Serve(fds.data() + first, end - first, after);
    }
  }
}

}  // namespace server
