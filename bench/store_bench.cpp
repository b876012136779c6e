// store_bench DATA_DIR [CONNECTION|-] [RESULTS] [BATCH]: results recorded a
// second by the server's store (SQLite in DATA_DIR, or PostgreSQL at
// CONNECTION), on the disk when acknowledged. BATCH results share a
// transaction, as when results queue up while a commit is on its way; 1
// is a result at a time. 200 people already known play each other, one
// game in ten against the computer. Prints
// "store_results_per_s NAME BATCH N" and the slowest call in ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "store/store.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 5) {
    std::fprintf(stderr, "usage: store_bench DATA_DIR [CONNECTION|-] [RESULTS] [BATCH]\n");
    return 2;
  }
  store::Options options;
  options.data_dir = argv[1];
  if (argc > 2 && std::string(argv[2]) != "-") options.ratings = argv[2];
  const int results = argc > 3 ? std::atoi(argv[3]) : 5000;
  const int batch = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
  store::Opened opened = store::Open(options);
  if (!opened.store) {
    std::fprintf(stderr, "store_bench: %s\n", opened.error.c_str());
    return 1;
  }
  store::Store& s = *opened.store;
  constexpr int kPeople = 200;
  auto key = [](int i) { return "SHA256:bench-person-" + std::to_string(i); };
  for (int i = 0; i < kPeople; ++i)
    if (!s.PersonFor(key(i))) return 1;
  if (!s.SetLevel({"level5", {1700, 40, 0.06}})) return 1;

  std::mt19937 random(1);
  std::uniform_int_distribution<int> person(0, kPeople - 1);
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  double slowest = 0;
  std::vector<store::GameResult> games;
  for (int i = 0; i < results; ++i) {
    store::GameResult game;
    game.id = "bench-" + std::to_string(i);
    const int a = person(random);
    int b = person(random);
    if (b == a) b = (a + 1) % kPeople;
    game.first = key(a);
    if (i % 10 == 9) game.level = "level5";
    else game.second = key(b);
    game.winner = random() % 2 ? store::Winner::First : store::Winner::Second;
    game.time = 1800000000 + i;
    games.push_back(game);
    if (static_cast<int>(games.size()) < batch && i + 1 < results) continue;
    const auto call = Clock::now();
    store::Got<std::vector<store::Recorded>> got = s.RecordAll(games);
    slowest = std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - call).count());
    if (!got || got.value.back().how != store::Recorded::How::Written) {
      std::fprintf(stderr, "store_bench: result %d: %s\n", i, got.error.c_str());
      return 1;
    }
    games.clear();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("store_results_per_s %s %d %.0f slowest_ms %.1f\n", options.ratings.empty() ? "sqlite" : "postgresql",
              batch, results / seconds, slowest);
  return 0;
}
