// store_writer DATA_DIR CONNECTION|- COUNT: records the results r00000 ...
// of a fixed stream (six people, now and then the computer, now and then
// unrated) and prints "ack ID" the moment each is acknowledged. The crash
// tests kill it at any point and run it again over the whole stream.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "store/store.h"

namespace {

store::GameResult Nth(int i) {
  const int a = i % 6, b = (a + 1 + i / 6 % 5) % 6;
  store::GameResult result;
  char id[16];
  std::snprintf(id, sizeof id, "r%05d", i);
  result.id = id;
  result.first = "SHA256:player" + std::to_string(a);
  if (i % 7 == 3) result.level = "level4";
  else result.second = "SHA256:player" + std::to_string(b);
  result.winner = i % 3 == 0 ? store::Winner::Second : i % 5 == 4 ? store::Winner::Draw : store::Winner::First;
  result.rated = i % 11 != 10;
  result.time = 1800000000 + i;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: store_writer DATA_DIR CONNECTION|- COUNT\n");
    return 2;
  }
  store::Options options;
  options.data_dir = argv[1];
  if (std::string(argv[2]) != "-") options.ratings = argv[2];
  store::Opened opened = store::Open(options);
  if (!opened.store) {
    std::fprintf(stderr, "%s\n", opened.error.c_str());
    return 1;
  }
  if (auto set = opened.store->SetLevel({"level4", {1600, 40, 0.06}}); !set) {
    std::fprintf(stderr, "%s\n", set.error.c_str());
    return 1;
  }
  const int count = std::atoi(argv[3]);
  for (int i = 0; i < count; ++i) {
    const store::GameResult result = Nth(i);
    store::Got<store::Recorded> got = opened.store->Record(result);
    if (!got) {
      std::fprintf(stderr, "%s\n", got.error.c_str());
      return 1;
    }
    const std::string ack = "ack " + result.id + "\n";
    if (::write(1, ack.data(), ack.size()) != static_cast<ssize_t>(ack.size())) return 1;
  }
  return 0;
}
