// brickduel_soak: plays the whole program on the headless backend over many
// seeds, each in a child process of its own (the program ends its process
// when it leaves), in a private temporary directory, and checks that every
// run ends only through the main menu: exit code 0 right after the farewell
// screen, nothing on stderr (no sanitizer report, no error stop). A soak of
// ten virtual minutes or more in all must have locked pieces: one run may
// spend its time in the menus, but all of them doing so means the keys never
// reach play.
//
//   brickduel_soak [--seeds N] [--first-seed S] [--minutes M] [--jobs J]
//   brickduel_soak --seed S --minutes M     one seed, for reproducing a failure
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "platform/headless/headless.h"
#include "soak/soak.h"

namespace soak {

RunPlan Plan;

namespace {

int ReportFd = -1;

void SendFigures() {
  if (ReportFd < 0) return;
  const ssize_t n = write(ReportFd, &Figures, sizeof Figures);
  (void)n;
}

// Some runs start from a settings file: sound off, monochrome, stray bytes.
void WriteSettingsFile(uint32_t seed) {
  static const uint8_t Variants[4][3] = {{1, 1, 1}, {0, 1, 0}, {1, 0, 1}, {7, 0, 2}};
  if (seed % 5 == 0) return;
  std::ofstream file("zelkovar.prm", std::ios::binary);
  file.write(reinterpret_cast<const char*>(Variants[seed % 4]), 3);
}

[[noreturn]] void RunChild(uint32_t seed, uint64_t budgetMs, int reportFd) {
  Plan = {seed, budgetMs};
  ReportFd = reportFd;
  WriteSettingsFile(seed);
  SeedKeys(seed);
  // Tick counters from anywhere in their range, so many runs see it wrap;
  // some runs on a monochrome adapter.
  headless::Reset(seed, static_cast<uint16_t>(seed * 40503u));
  if (seed % 7 == 3) headless::SetVideoMode(7);
  headless::SetKeyPollObserver(ObserveKeyTest);
  headless::SetKeySource(SupplyKey);
  std::atexit(SendFigures);
  ProgramOptions options;
  uint8_t level[3];
  ChooseComputers(seed, options.Computer, level);
  for (int p = 1; p <= 2; ++p) options.Levels[p] = static_cast<bot::Level>(level[p]);
  ProgramMain(options);
}

struct Child {
  uint32_t Seed;
  pid_t Pid;
  int ReportFd;
  std::filesystem::path Directory;
};

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

Child Start(uint32_t seed, uint64_t budgetMs) {
  char pattern[] = "/tmp/brickduel-soak-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("soak: mkdtemp");
    std::exit(2);
  }
  int fds[2];
  if (pipe(fds) != 0) {
    std::perror("soak: pipe");
    std::exit(2);
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("soak: fork");
    std::exit(2);
  }
  if (pid == 0) {
    close(fds[0]);
    if (chdir(pattern) != 0) _exit(2);
    const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_WRONLY);
    if (err < 0 || null < 0) _exit(2);
    dup2(err, 2);
    dup2(null, 1);
    RunChild(seed, budgetMs, fds[1]);
  }
  close(fds[1]);
  return {seed, pid, fds[0], pattern};
}

// The child's verdict; adds its figures to total.
bool Finish(const Child& child, int status, uint64_t minutes, Stats& total, const char* self) {
  Stats figures{};
  const ssize_t got = read(child.ReportFd, &figures, sizeof figures);
  close(child.ReportFd);
  const std::string errors = ReadAll(child.Directory / "stderr.txt");
  std::error_code ignored;
  std::filesystem::remove_all(child.Directory, ignored);

  std::string problem;
  if (WIFSIGNALED(status)) {
    problem = "ended by signal " + std::to_string(WTERMSIG(status));
  } else if (WEXITSTATUS(status) != 0) {
    problem = "exit code " + std::to_string(WEXITSTATUS(status));
  } else if (got != static_cast<ssize_t>(sizeof figures)) {
    problem = "exit code 0 without going through the normal exit";
  } else if (!figures.FarewellLast) {
    problem = "exit code 0, but not right after the farewell screen (an error stop?)";
  } else if (figures.LastMenuKey != 'X' && figures.LastMenuKey != 'x') {
    problem = "left the main menu on a key other than X";
  } else if (!errors.empty()) {
    problem = "wrote to stderr";
  }
  if (!problem.empty()) {
    std::printf("seed %u: FAILED: %s\n%s", child.Seed, problem.c_str(), errors.c_str());
    std::printf("reproduce: %s --seed %u --minutes %llu\n", self, child.Seed,
                static_cast<unsigned long long>(minutes));
    return false;
  }
  total.VirtualMs += figures.VirtualMs;
  total.Games += figures.Games;
  total.Rounds += figures.Rounds;
  total.Locks += figures.Locks;
  total.RowsCleared += figures.RowsCleared;
  total.Pushes += figures.Pushes;
  total.RoundPasses += figures.RoundPasses;
  total.Keys += figures.Keys;
  total.ShopVisits += figures.ShopVisits;
  total.OptionsVisits += figures.OptionsVisits;
  if (figures.HighestLevel > total.HighestLevel) total.HighestLevel = figures.HighestLevel;
  return true;
}

uint64_t Number(const char* text) { return std::strtoull(text, nullptr, 10); }

}  // namespace

}  // namespace soak

int main(int argc, char** argv) {
  using namespace soak;
  uint64_t seeds = 4, firstSeed = 1, minutes = 5;
  long jobs = sysconf(_SC_NPROCESSORS_ONLN);
  for (int i = 1; i < argc; i += 2) {
    const std::string option = i + 1 < argc ? argv[i] : "";  // an option needs its value
    if (option == "--seeds") seeds = Number(argv[i + 1]);
    else if (option == "--first-seed") firstSeed = Number(argv[i + 1]);
    else if (option == "--seed") firstSeed = Number(argv[i + 1]), seeds = 1;
    else if (option == "--minutes") minutes = Number(argv[i + 1]);
    else if (option == "--jobs") jobs = static_cast<long>(Number(argv[i + 1]));
    else {
      std::fprintf(stderr, "usage: %s [--seeds N] [--first-seed S | --seed S] [--minutes M] [--jobs J]\n", argv[0]);
      return 2;
    }
  }
  if (jobs < 1) jobs = 1;
  const uint64_t budgetMs = minutes * 60 * 1000;

  Stats total{};
  int failures = 0;
  std::vector<Child> running;
  uint64_t next = 0;
  while (next < seeds || !running.empty()) {
    while (next < seeds && static_cast<long>(running.size()) < jobs)
      running.push_back(Start(static_cast<uint32_t>(firstSeed + next++), budgetMs));
    int status = 0;
    const pid_t pid = wait(&status);
    if (pid < 0) break;
    for (size_t i = 0; i < running.size(); ++i) {
      if (running[i].Pid != pid) continue;
      if (!Finish(running[i], status, minutes, total, argv[0])) ++failures;
      running.erase(running.begin() + static_cast<long>(i));
      break;
    }
  }
  if (total.VirtualMs >= 10 * 60 * 1000 && total.Locks == 0) {
    std::printf("soak: FAILED: no piece was locked in any run\n");
    ++failures;
  }
  std::printf("soak: %llu seeds, %.2f virtual hours, %llu games, %llu rounds, %llu locks, "
              "%llu rows cleared, %llu pushes, %llu round passes, %llu keys, %llu shop visits, "
              "%llu options visits, highest level %llu, %d failed\n",
              static_cast<unsigned long long>(seeds), total.VirtualMs / 3600000.0,
              static_cast<unsigned long long>(total.Games), static_cast<unsigned long long>(total.Rounds),
              static_cast<unsigned long long>(total.Locks), static_cast<unsigned long long>(total.RowsCleared),
              static_cast<unsigned long long>(total.Pushes), static_cast<unsigned long long>(total.RoundPasses),
              static_cast<unsigned long long>(total.Keys), static_cast<unsigned long long>(total.ShopVisits),
              static_cast<unsigned long long>(total.OptionsVisits),
              static_cast<unsigned long long>(total.HighestLevel), failures);
  return failures == 0 ? 0 : 1;
}
