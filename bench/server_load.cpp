// The public server under load, on loopback: N matches at once between
// computer players (Normal), each with one watcher, watched by this
// program's own native clients (the lobby's W, then the game). Prints, on
// one line each:
//   server_cpu_percent_per_match P   (server and match processes, % of a core)
//   server_pss_mib_per_match M       (proportional set size, shared pages split)
//   frames N late K late_percent L   (later than 100 ms after the quickest one)
//   quick_match_first_frame_ms median M max X  (Q pressed to the game's page)
//   kept_bytes_per_game_hour B        (the matches' recordings, as written so far)
//   lobby_flood flooders F quiet_answer_ms Q flood_answer_ms A
//     quiet_frame_late_max_ms L flood_frame_late_max_ms M
//     quiet_late_percent Q flood_late_percent P flood_server_cpu_percent C
//     (FLOODERS native connections from one address press lobby keys as
//     fast as they can: another person's key's answer, median, and the
//     watched matches' frames, later than the quickest, beside the same
//     without the flood)
// Usage: server_load [MATCHES] [SECONDS] [PAIRS] [FLOODERS] [keep|nokeep]
// (keep: every match recorded, as the server does unless told --keep-games 0)
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/socket.h"
#include "net/wire.h"
#include "platform/terminal/terminal.h"
#include "server/server.h"

namespace {

struct Client {
  int Fd = -1;
  bool Welcomed = false;
  std::string In, Plain;
  std::unique_ptr<stream::Inflater> Unzip;
  stream::Page Page = stream::BlankPage();
  int64_t Offset = INT64_MAX;  // least (received - stream time) seen
  std::vector<int64_t> Lags;   // received - stream time, per frame
};

std::string Text(const stream::Page& page) {
  std::string text;
  for (int i = 0; i < stream::PageCells; ++i) text.push_back(static_cast<char>(page.Cells[2 * i]));
  return text;
}

void Send(Client& c, stream::MessageType type, std::string_view payload) {
  std::string out;
  stream::AppendMessage(out, type, payload);
  size_t at = 0;
  while (at < out.size() && net::SendSome(c.Fd, out, at)) {
    if (at < out.size()) usleep(1000);
  }
}

void Key(Client& c, std::string_view key) { Send(c, stream::MessageType::Keys, key); }

// Each client from an address of its own in 127.0.0.0/8 (all loopback), as
// people come from addresses of their own: the server's limits per address
// are not what is measured.
Client Connect(uint16_t port, uint32_t address = 0) {
  static int next = 0;
  Client c;
  c.Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{}, to{};
  from.sin_family = to.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(address != 0 ? address : 0x7F000002u + static_cast<uint32_t>(next++ % 60000));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  if (bind(c.Fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      connect(c.Fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    std::perror("server_load: connect");
    std::exit(1);
  }
  fcntl(c.Fd, F_SETFL, fcntl(c.Fd, F_GETFL) | O_NONBLOCK);
  net::TuneConnection(c.Fd);
  Send(c, stream::MessageType::Hello, net::HelloPayload({stream::ProtocolVersion, net::Role::Lobby, ""}));
  return c;
}

// Takes what came; true when the page changed.
bool Read(Client& c, bool measure) {
  std::string bytes;
  net::ReceiveSome(c.Fd, bytes, 1 << 20);
  const int64_t now = static_cast<int64_t>(net::MonotonicMs());
  bool changed = false;
  if (!c.Welcomed) {
    c.In += bytes;
    stream::Message m;
    size_t used = 0;
    if (stream::ReadMessage(c.In, m, used) != stream::ReadResult::Message) return false;
    c.Welcomed = true;
    c.Unzip = std::make_unique<stream::Inflater>();
    bytes = c.In.substr(used);
    c.In.clear();
  }
  c.Unzip->Give(bytes);
  std::string why;
  while (c.Unzip->Take(c.Plain, 1 << 16, why) == stream::Inflater::Result::More) {
  }
  size_t at = 0;
  for (;;) {
    stream::Message m;
    size_t used = 0;
    if (stream::ReadMessage(std::string_view(c.Plain).substr(at), m, used) != stream::ReadResult::Message) break;
    at += used;
    stream::Frame frame;
    if (m.Type != 'F' || !stream::DecodeFrame(m.Payload, frame, why)) continue;
    stream::ApplyFrame(c.Page, frame);
    changed = true;
    if (measure) {
      const int64_t lag = now - static_cast<int64_t>(frame.Ms);
      c.Offset = std::min(c.Offset, lag);
      c.Lags.push_back(lag);
    }
  }
  c.Plain.erase(0, at);
  return changed;
}

// Reads every client until done() says so or seconds pass.
template <typename Done>
void Pump(std::vector<Client>& clients, double seconds, bool measure, Done done) {
  const uint64_t until = net::MonotonicMs() + static_cast<uint64_t>(seconds * 1000);
  std::vector<pollfd> fds;
  while (net::MonotonicMs() < until && !done()) {
    fds.clear();
    for (Client& c : clients) fds.push_back({c.Fd, POLLIN, 0});
    poll(fds.data(), fds.size(), 50);
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents) Read(clients[i], measure);
    }
  }
}

// The bytes of every file in a folder (the kept games' recordings).
double KeptBytes(const std::string& folder) {
  double total = 0;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return 0;
  while (dirent* entry = readdir(dir)) {
    struct stat info {};
    if (stat((folder + "/" + entry->d_name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) total += static_cast<double>(info.st_size);
  }
  closedir(dir);
  return total;
}

std::vector<pid_t> Family(pid_t server) {
  std::vector<pid_t> pids = {server};
  std::ifstream children("/proc/" + std::to_string(server) + "/task/" + std::to_string(server) + "/children");
  pid_t pid;
  while (children >> pid) pids.push_back(pid);
  return pids;
}

double CpuSeconds(const std::vector<pid_t>& pids) {
  double total = 0;
  for (pid_t pid : pids) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
      if (i == 14) utime = std::stoull(f);
      if (i == 15) stime = std::stoull(f);
    }
    total += static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return total;
}

double PssMib(const std::vector<pid_t>& pids) {
  double kib = 0;
  for (pid_t pid : pids) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    double value;
    std::string unit;
    while (rollup >> key) {
      if (key == "Pss:") {
        rollup >> value >> unit;
        kib += value;
        break;
      }
      rollup.ignore(1 << 10, '\n');
    }
  }
  return kib / 1024;
}

// ---- The lobby's key flood ------------------------------------------------------------------

// All flooders come from this one address, beyond those Connect hands out.
constexpr uint32_t FloodAddress = 0x7F00FFFEu;

struct Flooder {
  Client Line;
  std::string Out;  // keys waiting for room in the socket
  size_t OutAt = 0;
  uint64_t Since = 0;
};

// Lobby keys that each change the page (the watch list, the leaderboard
// and back), one message a key as a client sends them, enough to fill a
// socket's buffer.
std::string FloodKeys() {
  std::string out;
  while (out.size() < 65536) {
    for (std::string_view key : {"w", "\x1b", "l", "\x1b"}) stream::AppendMessage(out, stream::MessageType::Keys, key);
  }
  return out;
}

// One pass over everyone: watchers' frames timed, the prober's page read,
// flooders' answers read and thrown away and their sockets kept full.
void FloodPass(std::vector<Client>& watchers, Client& prober, std::vector<Flooder>& flooders, bool flooding) {
  std::vector<pollfd> fds;
  for (Client& c : watchers) fds.push_back({c.Fd, POLLIN, 0});
  fds.push_back({prober.Fd, POLLIN, 0});
  for (Flooder& f : flooders) fds.push_back({f.Line.Fd, static_cast<short>(POLLIN | (flooding ? POLLOUT : 0)), 0});
  poll(fds.data(), fds.size(), 5);
  for (size_t i = 0; i < watchers.size(); ++i) {
    if (fds[i].revents) Read(watchers[i], true);
  }
  if (fds[watchers.size()].revents) Read(prober, false);
  static const std::string keys = FloodKeys();
  for (size_t i = 0; i < flooders.size(); ++i) {
    Flooder& f = flooders[i];
    const short revents = fds[watchers.size() + 1 + i].revents;
    if (revents & POLLIN) {
      char sink[65536];
      while (recv(f.Line.Fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
      }
    }
    if (flooding && (revents & POLLOUT)) {
      if (f.OutAt == f.Out.size()) f.Out = keys, f.OutAt = 0;
      net::SendSome(f.Line.Fd, f.Out, f.OutAt);
    }
  }
}

struct FloodFigures {
  double AnswerMedianMs = -1;
  int64_t LateMaxMs = 0;
  double LatePercent = 0;
};

// The prober presses W and Esc in turn, each once the last was answered;
// each answer's time is its page changing to what the key asks for.
FloodFigures MeasureLobby(std::vector<Client>& watchers, Client& prober, std::vector<Flooder>& flooders, bool flooding,
                          int presses, double seconds) {
  // A second first: whatever waited unread is read, and the flood is under way.
  const uint64_t settle = net::MonotonicMs();
  while (net::MonotonicMs() < settle + 1000) FloodPass(watchers, prober, flooders, flooding);
  for (Client& c : watchers) c.Lags.clear();
  const uint64_t start = net::MonotonicMs();
  std::vector<double> answers;
  for (int p = 0; p < presses; ++p) {
    const bool toList = p % 2 == 0;
    const uint64_t pressed = net::MonotonicMs();
    Key(prober, toList ? "w" : "\x1b");
    const char* want = toList ? "Live games: press" : "Quick match";
    bool answered = false;
    while (!answered && net::MonotonicMs() < pressed + 5000) {
      FloodPass(watchers, prober, flooders, flooding);
      answered = Text(prober.Page).find(want) != std::string::npos;
    }
    answers.push_back(static_cast<double>(net::MonotonicMs() - pressed));
  }
  while (net::MonotonicMs() < start + static_cast<uint64_t>(seconds * 1000)) FloodPass(watchers, prober, flooders, flooding);
  FloodFigures figures;
  std::sort(answers.begin(), answers.end());
  if (!answers.empty()) figures.AnswerMedianMs = answers[answers.size() / 2];
  size_t frames = 0, late = 0;
  for (const Client& c : watchers) {
    for (int64_t lag : c.Lags) {
      figures.LateMaxMs = std::max(figures.LateMaxMs, lag - c.Offset);
      late += lag - c.Offset > 100;
    }
    frames += c.Lags.size();
  }
  figures.LatePercent = frames ? 100.0 * static_cast<double>(late) / static_cast<double>(frames) : 0.0;
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const int matches = argc > 1 ? std::atoi(argv[1]) : 200;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 20;
  const int pairs = argc > 3 ? std::atoi(argv[3]) : 20;
  const int floodCount = argc > 4 ? std::atoi(argv[4]) : 16;
  const bool keep = argc <= 5 || std::string(argv[5]) != "nokeep";
  char folder[] = "/tmp/brickduel-server-load.XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const std::string log = std::string(folder) + "/server.log";

  const uint64_t serverStart = net::MonotonicMs();
  const pid_t server = fork();
  if (server == 0) {
    const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    ServerOptions options;
    options.DataDir = std::string(folder) + "/data";
    mkdir(options.DataDir.c_str(), 0700);  // a --data folder must be there
    options.MaxMatches = matches + pairs + 8;
    if (!keep) options.KeepGamesDays = 0;
    server::Serve(options, terminal::StartDetached, matches);
  }
  uint16_t port = 0;
  for (int i = 0; i < 500 && port == 0; ++i) {
    usleep(10000);
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
      const size_t at = line.find("serving on 127.0.0.1:");
      if (at != std::string::npos) port = static_cast<uint16_t>(std::atoi(line.c_str() + at + 21));
    }
  }
  if (port == 0) {
    std::fprintf(stderr, "server_load: the server did not start\n");
    kill(server, SIGKILL);
    return 1;
  }

  // The flooders first: one address's sessions are let in a few at a
  // time, so those turned away come again while the watchers settle.
  std::vector<Flooder> flooders(static_cast<size_t>(floodCount));
  for (Flooder& f : flooders) f.Line = Connect(port, FloodAddress), f.Since = net::MonotonicMs();
  const auto inLobby = [](const Client& c) { return Text(c.Page).find("Quick match") != std::string::npos; };
  const auto settleFlooders = [&](double seconds) {
    const uint64_t until = net::MonotonicMs() + static_cast<uint64_t>(seconds * 1000);
    while (net::MonotonicMs() < until) {
      bool all = true;
      for (Flooder& f : flooders) {
        if (inLobby(f.Line)) continue;
        all = false;
        std::vector<Client> one;
        one.push_back(std::move(f.Line));
        Pump(one, 0.05, false, [&] { return inLobby(one[0]); });
        f.Line = std::move(one[0]);
        if (!inLobby(f.Line) && net::MonotonicMs() - f.Since > 1500) {
          close(f.Line.Fd);  // turned away: again once the address's bucket has refilled a little
          f.Line = Connect(port, FloodAddress);
          f.Since = net::MonotonicMs();
        }
      }
      if (all) return true;
    }
    return false;
  };
  settleFlooders(1);

  // One watcher a match: W, the game's page of the list, its number.
  std::vector<Client> watchers;
  for (int i = 0; i < matches; ++i) {
    watchers.push_back(Connect(port));
    Client& c = watchers.back();
    Pump(watchers, 2, false, [&] { return c.Welcomed && Text(c.Page).find("Quick match") != std::string::npos; });
    Key(c, "w");
    for (int page = 0; page < i / 9; ++page) Key(c, std::string("\0Q", 2));
    Key(c, std::string(1, static_cast<char>('1' + i % 9)));
  }
  Pump(watchers, 5, false, [&] {
    return std::all_of(watchers.begin(), watchers.end(),
                       [](const Client& c) { return Text(c.Page).find("1 watching") != std::string::npos; });
  });
  int watching = 0;
  for (const Client& c : watchers) watching += Text(c.Page).find("1 watching") != std::string::npos;

  const std::vector<pid_t> family = Family(server);
  const double cpuBefore = CpuSeconds(family);
  const double serverBefore = CpuSeconds({server});
  const uint64_t start = net::MonotonicMs();
  Pump(watchers, seconds, true, [] { return false; });
  const double elapsed = static_cast<double>(net::MonotonicMs() - start) / 1000;
  const double cpu = CpuSeconds(family) - cpuBefore;
  const double serverCpu = CpuSeconds({server}) - serverBefore;
  const double pss = PssMib(Family(server));
  const double kept = KeptBytes(std::string(folder) + "/data/games");
  const double gameHours = matches * static_cast<double>(net::MonotonicMs() - serverStart) / 3600000;

  size_t frames = 0, late = 0;
  for (const Client& c : watchers) {
    for (int64_t lag : c.Lags) late += lag - c.Offset > 100;
    frames += c.Lags.size();
  }

  // Quick matches while the load runs: the second Q to the game's page.
  std::vector<double> firsts;
  for (int p = 0; p < pairs; ++p) {
    std::vector<Client> two;
    two.push_back(Connect(port));
    two.push_back(Connect(port));
    Pump(two, 2, false, [&] { return Text(two[1].Page).find("Quick match") != std::string::npos; });
    Key(two[0], "q");
    Pump(two, 2, false, [&] { return Text(two[0].Page).find("Waiting") != std::string::npos; });
    const uint64_t pressed = net::MonotonicMs();
    Key(two[1], "q");
    Pump(two, 5, false, [&] { return Text(two[1].Page).find("Min Rows") != std::string::npos; });
    if (Text(two[1].Page).find("Min Rows") != std::string::npos)
      firsts.push_back(static_cast<double>(net::MonotonicMs() - pressed));
    for (Client& c : two) close(c.Fd);
    Pump(watchers, 0.2, false, [] { return false; });
  }
  std::sort(firsts.begin(), firsts.end());

  // The lobby's key flood: the same measures without it, then with it.
  const bool floodersIn = settleFlooders(40);
  Client prober = Connect(port);
  {
    std::vector<Client> one;
    one.push_back(std::move(prober));
    Pump(one, 2, false, [&] { return inLobby(one[0]); });
    prober = std::move(one[0]);
  }
  const FloodFigures quiet = MeasureLobby(watchers, prober, flooders, false, 20, 5);
  const double floodCpuBefore = CpuSeconds({server});
  const uint64_t floodStart = net::MonotonicMs();
  const FloodFigures flood = MeasureLobby(watchers, prober, flooders, true, 20, 6);
  const double floodCpu = 100 * (CpuSeconds({server}) - floodCpuBefore) /
                          (static_cast<double>(net::MonotonicMs() - floodStart) / 1000);

  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  std::printf("server_load matches %d watching %d seconds %.1f\n", matches, watching, elapsed);
  std::printf("server_cpu_percent_per_match %.3f\n", 100 * cpu / elapsed / matches);
  std::printf("server_process_cpu_percent_per_match %.3f\n", 100 * serverCpu / elapsed / matches);
  std::printf("server_pss_mib_per_match %.2f\n", pss / matches);
  std::printf("kept_bytes_per_game_hour %.0f (%s)\n", gameHours > 0 ? kept / gameHours : 0.0, keep ? "keep" : "nokeep");
  std::printf("frames %zu late %zu late_percent %.3f\n", frames, late, frames ? 100.0 * late / frames : 0.0);
  if (!firsts.empty())
    std::printf("quick_match_first_frame_ms median %.0f max %.0f of %zu\n", firsts[firsts.size() / 2], firsts.back(),
                firsts.size());
  std::printf("lobby_flood flooders %d%s quiet_answer_ms %.0f flood_answer_ms %.0f quiet_frame_late_max_ms %lld "
              "flood_frame_late_max_ms %lld quiet_late_percent %.3f flood_late_percent %.3f flood_server_cpu_percent %.0f\n",
              floodCount, floodersIn ? "" : " (not all let in)", quiet.AnswerMedianMs, flood.AnswerMedianMs,
              static_cast<long long>(quiet.LateMaxMs), static_cast<long long>(flood.LateMaxMs), quiet.LatePercent,
              flood.LatePercent, floodCpu);
  std::string rm = "rm -rf '" + std::string(folder) + "'";
  return std::system(rm.c_str()) == 0 ? 0 : 0;
}
