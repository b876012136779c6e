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
#include "server/gamefiles.h"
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

// The server's one loop: its doors, the lobby's matches, the ratings'
// answers and the signals, polled together.
class Loop {
 public:
  Loop(Lobby& lobby, Ratings& ratings, Archive& archive, std::vector<Door*> doors, int signals, TlsContext* tls)
      : Hall(lobby), Rated(ratings), Shelf(archive), Doors(std::move(doors)), Signals(signals), Tls(tls) {}
  [[noreturn]] void Run() {
    for (;;) {
      const uint64_t now = Paced();
      if (Stopping && (Quiet() || now >= StopBy)) End();
      Pass(now);
    }
  }

 private:
  // At most one pass every PassMs.
  uint64_t Paced() {
    uint64_t now = net::MonotonicMs();
    if (now - LastPass < PassMs) {
      usleep(static_cast<useconds_t>((PassMs - (now - LastPass)) * 1000));
      now = net::MonotonicMs();
    }
    return LastPass = now;
  }

  bool Quiet() const {
    return !Hall.MatchesLeft() && Rated.Drained() &&
           std::all_of(Doors.begin(), Doors.end(), [](Door* d) { return d->Drained(); });
  }

  [[noreturn]] void End() {
    Hall.KillMatches();
    while (Hall.MatchesLeft() && net::MonotonicMs() < StopBy + 1000) {
      Hall.Reap(net::MonotonicMs());
      usleep(10000);
    }
    Hall.Reap(net::MonotonicMs());
    Shelf.Settle(StopWithinMs);  // the games' last rows
    Log("stopped");
    std::exit(0);
  }

  // The descriptors in order: the signals, the ratings' answers, each
  // door's, the lobby's matches.
  void Pass(uint64_t now) {
    Fds.clear();
    Firsts.clear();
    Fds.push_back({Signals, POLLIN, 0});
    Fds.push_back({Rated.Descriptor(), POLLIN, 0});
    for (Door* door : Doors) {
      Firsts.push_back(Fds.size());
      door->Watch(Fds);
    }
    const size_t lobbyFirst = Fds.size();
    Hall.Watch(Fds);
    if (poll(Fds.data(), Fds.size(), Timeout(now)) < 0 && errno != EINTR) Refuse(std::string("poll: ") + std::strerror(errno));
    const uint64_t after = net::MonotonicMs();
    if (Fds[0].revents & POLLIN) TakeSignals(after);
    if (Fds[1].revents & POLLIN) Hall.Written(Rated.Answers(), after);
    // The matches' frames first: no amount of people's input in the
    // doors (each connection's read bounded per pass) delays them.
    Hall.Serve(Fds.data() + lobbyFirst, Fds.size() - lobbyFirst, after);
    for (size_t d = 0; d < Doors.size(); ++d) {
      const size_t end = d + 1 < Doors.size() ? Firsts[d + 1] : lobbyFirst;
      Doors[d]->Serve(Fds.data() + Firsts[d], end - Firsts[d], after);
    }
  }

  int Timeout(uint64_t now) const {
    uint64_t wake = Hall.WakeAt();
    for (Door* door : Doors) wake = std::min(wake, door->WakeAt());
    if (Stopping) wake = std::min(wake, now + 50);
    return wake <= now ? 0 : static_cast<int>(std::min<uint64_t>(wake - now, 60000));
  }

  void TakeSignals(uint64_t now) {
    signalfd_siginfo info;
    while (read(Signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      if (info.ssi_signo == SIGCHLD) Hall.Reap(now);
      else if (info.ssi_signo == SIGHUP) Reread();
      else if (!Stopping) Stop(info.ssi_signo == SIGTERM ? "SIGTERM" : "SIGINT", now);
    }
  }

  // SIGHUP: a renewed certificate and key, taken without dropping anyone.
  void Reread() {
    if (Tls == nullptr) return;
    std::string why;
    Log(Tls->Reload(why) ? "the TLS certificate and key were read again" : "kept the TLS certificate in use: " + why);
  }

  void Stop(const char* signal, uint64_t now) {
    Log(std::string("stopping (") + signal + ")");
    Stopping = true;
    StopBy = now + StopWithinMs;
    Hall.Stop("The server is stopping. Goodbye!");
    for (Door* door : Doors) door->Stop("The server is stopping. Goodbye!");
  }

  Lobby& Hall;
  Ratings& Rated;
  Archive& Shelf;
  std::vector<Door*> Doors;
  int Signals;
  TlsContext* Tls;
  bool Stopping = false;
  uint64_t StopBy = 0, LastPass = 0;
  std::vector<pollfd> Fds;
  std::vector<size_t> Firsts;
};

// The store, opened last: a start refused for anything else (a host key,
// a certificate, a port) leaves no database made or migrated. A store
// refused in turn takes back what this start made before it (madeKey: the
// ssh host key, "" when it was there already), so that too changes nothing.
std::unique_ptr<Ratings> OpenRatings(const std::string& data, const ServerOptions& options,
                                     const std::string& madeKey = "") {
  std::string error;
  std::unique_ptr<Ratings> ratings = Ratings::Open(data, options.Ratings, error);
  if (ratings == nullptr) {
    if (!madeKey.empty()) unlink(madeKey.c_str());
    Refuse(error);
  }
  return ratings;
}

// --export-ratings: the ladder written to a new file, and the end.
[[noreturn]] void ExportRatings(std::unique_ptr<Ratings> ratings, const std::string& file) {
  {
    std::lock_guard<std::mutex> hold(ratings->StoreLock());
    if (std::string failed = store::ExportCsv(ratings->Store(), file); !failed.empty()) Refuse(failed);
  }
  Log("ratings written to " + file);
  ratings.reset();
  std::exit(0);
}

// The ssh door on its own port: asked for, or the game's port's next one.
std::unique_ptr<Door> OpenSsh(const ServerOptions& options, const std::string& data, uint16_t nativePort, Hub& hub) {
  SshConfig ssh{options.Address, 0, data};
  if (options.SshPort >= 0) ssh.Port = static_cast<uint16_t>(options.SshPort);
  else if (nativePort != 0 && options.Port != 0) ssh.Port = static_cast<uint16_t>(options.Port + 1);
  std::string error;
  std::unique_ptr<Door> door = OpenSshDoor(ssh, hub, error);
  if (door == nullptr && !error.empty()) Refuse(error);
  return door;
}

}  // namespace

void Serve(const ServerOptions& options, StartMatchMachine startMatchMachine, int computerMatches) {
  const std::string data = DataFolder(options.DataDir);
  if (!options.ExportRatings.empty()) ExportRatings(OpenRatings(data, options), options.ExportRatings);
  // The certificate before any port is taken: a file it refuses ends the start.
  std::string error;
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
  NativeDoor native(lobby);
  if (secure) native.UseTls(&tls);
  native.BehindProxies(options.Proxies, options.Origins);
  if (!native.Listen(options.Address, options.Port, error)) Refuse(error);
  const std::string hostKey = SshHostKeyPath(data);
  const bool hadKey = access(hostKey.c_str(), F_OK) == 0;
  std::unique_ptr<Door> sshDoor = OpenSsh(options, data, native.ListeningPort(), lobby);
  // Nobody is let in before the loop runs, so the lobby takes the store now.
  std::unique_ptr<Ratings> ratings = OpenRatings(data, options, hadKey ? "" : hostKey);
  lobby.UseRatings(ratings.get());
  // Every match kept as it is played; a folder that refuses only means
  // none is, said once.
  KeepRule keep;
  keep.Days = options.KeepGamesDays;
  keep.Bytes = options.GamesSizeBytes;
  Archive archive(data, *ratings, keep);
  if (std::string why; !archive.Ready(why)) Log("games are not kept: " + why);
  if (options.KeepGamesDays > 0) {
    lobby.UseArchive(&archive);
    native.ServeFiles(GameFiles(archive));
  }

  std::string ready = "serving on " + Endpoint(options.Address, native.ListeningPort()) + (secure ? " (https)" : "");
  if (sshDoor != nullptr) ready += ", ssh on " + Endpoint(options.Address, SshDoorPort(*sshDoor));
  for (size_t i = 0; i < options.Proxies.size(); ++i) ready += (i == 0 ? ", behind proxy " : " and ") + options.Proxies[i];
  Log(ready + ", data in " + data);

  for (int i = 0; i < computerMatches; ++i) lobby.StartComputerMatch(bot::Level::Normal, bot::Level::Normal);

  std::vector<Door*> doors = {&native};
  if (sshDoor != nullptr) doors.push_back(sshDoor.get());
  Loop(lobby, *ratings, archive, doors, signals, secure ? &tls : nullptr).Run();
}

}  // namespace server
