// The random source: a Mersenne Twister, seeded from the clock by Randomize
// and from a fixed value before that, as DOS programs start.
#include <chrono>
#include <random>

#include "platform/platform.h"

namespace plat {
namespace {

std::mt19937& Generator() {
  static std::mt19937 generator(0);
  return generator;
}

}  // namespace

void Randomize() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto steady = std::chrono::steady_clock::now().time_since_epoch();
  std::seed_seq seed{static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
                     static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(steady).count())};
  Generator().seed(seed);
}

unsigned Random(unsigned n) {
  if (n == 0) return 0;
  std::uniform_int_distribution<unsigned> pick(0, n - 1);
  return pick(Generator());
}

}  // namespace plat
