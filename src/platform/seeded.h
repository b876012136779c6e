// The seeded random source that makes a run reproducible from its seed:
// SplitMix64, small and the same on every machine, and a uniform pick
// below n from it. The headless backend always uses it; the web page uses
// it when a test gives the seed, so both draw the same pieces.
#pragma once

#include <cstdint>

namespace plat {

inline uint64_t SplitMix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Uniform 0..n-1 (0 when n is 0): rejecting the lowest 2^64 mod n values
// leaves a whole number of cycles.
inline unsigned SeededBelow(unsigned n, uint64_t& state) {
  if (n == 0) return 0;
  const uint64_t range = n;
  const uint64_t threshold = (0 - range) % range;
  uint64_t value;
  do {
    value = SplitMix64(state);
  } while (value < threshold);
  return static_cast<unsigned>(value % range);
}

}  // namespace plat
