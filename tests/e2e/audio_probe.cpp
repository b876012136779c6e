// Test-only program for the speaker tests. "audio_probe play MS" plays the
// jingle through the music service for MS milliseconds on the terminal
// backend's speaker (no screen); "audio_probe effects" plays the tones of
// the sound effects and the error beep, apart; "audio_probe quiet" only asks for
// silence and tones the output cannot carry. They then print whether
// libSDL2 is in the process ("sdl loaded" / "sdl not loaded").
// "audio_probe analyse FILE" reads 16-bit mono 44100 Hz samples and prints,
// one a line, the frequency of each stretch of steady tone ("tone HZ MS"),
// from the spacing of its zero crossings. "audio_probe lengths FILE HZ,HZ..
// ..." measures how long each tone of each sounding stretch lasted, given
// the tones' frequencies (one argument a stretch, in order).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/terminal/terminal.h"
#include "sound/music.h"

namespace {

void ReportSdl() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  bool loaded = false;
  while (std::getline(maps, line)) loaded = loaded || line.find("libSDL2") != std::string::npos;
  std::printf("sdl %s\n", loaded ? "loaded" : "not loaded");
}

int Play(unsigned ms) {
  terminal::StartSpeaker();
  InitMusic();
  PlayJingle();
  const uint64_t end = terminal::NowUs() + ms * 1000ull;
  while (terminal::NowUs() < end) {
    ServiceMusic();
    plat::Delay(1);
  }
  StopMusic();
  plat::NoSound();
  plat::Delay(100);  // let the ramp out reach the output
  terminal::StopSpeaker();
  ReportSdl();
  return 0;
}

// The tones of the row-cleared effect, the level-up effect and the error
// beep, with the game's frequencies and lengths, 150 ms apart. Each change
// is printed with the monotonic time just after it was made ("change HZ
// US"), so a test can tell the lengths the program asked for even where a
// busy machine wakes its delays late.
int Effects() {
  struct Step {
    unsigned Hz, Ms;
  };
  std::vector<std::vector<Step>> sounds = {{{500, 15}, {750, 15}}, {}, {{100, 20}, {150, 20}}};
  for (unsigned i = 1; i <= 10; ++i) sounds[1].push_back({2500 + 80 * i, 20});
  terminal::StartSpeaker();
  for (const std::vector<Step>& sound : sounds) {
    for (const Step& step : sound) {
      plat::Sound(step.Hz);
      std::printf("change %u %llu\n", step.Hz, static_cast<unsigned long long>(terminal::NowUs()));
      plat::Delay(step.Ms);
    }
    plat::NoSound();
    std::printf("change 0 %llu\n", static_cast<unsigned long long>(terminal::NowUs()));
    plat::Delay(150);
  }
  terminal::StopSpeaker();
  ReportSdl();
  return 0;
}

int Quiet() {
  terminal::StartSpeaker();
  InitMusic();
  plat::NoSound();
  plat::Sound(0);
  plat::Sound(30000);  // beyond half the sample rate
  plat::Delay(50);
  terminal::StopSpeaker();
  ReportSdl();
  return 0;
}

constexpr int Rate = 44100;

bool ReadSamples(const char* path, std::vector<int16_t>& samples) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::perror(path);
    return false;
  }
  int16_t buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, sizeof(int16_t), 4096, file)) > 0) samples.insert(samples.end(), buffer, buffer + got);
  std::fclose(file);
  return true;
}

int Analyse(const char* path) {
  constexpr int Window = Rate / 25;  // 40 ms
  std::vector<int16_t> samples;
  if (!ReadSamples(path, samples)) return 1;
  // Each window's frequency from the span of its zero crossings (0 for
  // silence), then runs of windows that agree within 1.5 %.
  double runSum = 0;
  int runWindows = 0;
  auto report = [&] {
    if (runWindows >= 2 && runSum > 0) std::printf("tone %ld %d\n", std::lround(runSum / runWindows), runWindows * 40);
  };
  for (size_t start = 0; start + Window <= samples.size(); start += Window) {
    long first = -1, last = -1;
    int crossings = 0, loud = 0;
    for (size_t i = start + 1; i < start + Window; ++i) {
      if (std::abs(samples[i]) > 500) ++loud;
      if ((samples[i - 1] < 0) != (samples[i] < 0)) {
        if (first < 0) first = static_cast<long>(i);
        last = static_cast<long>(i);
        ++crossings;
      }
    }
    double hz = 0;
    if (loud > Window * 9 / 10 && crossings >= 3) hz = (crossings - 1) / 2.0 * Rate / static_cast<double>(last - first);
    const double runHz = runWindows ? runSum / runWindows : -1;
    if (runWindows && ((hz == 0 && runHz == 0) || (runHz > 0 && std::fabs(hz - runHz) <= runHz * 0.015))) {
      runSum += hz;
      ++runWindows;
    } else {
      report();
      runSum = hz;
      runWindows = 1;
    }
  }
  report();
  return 0;
}

}  // namespace

// Where each tone of one sounding stretch starts and ends. The wave keeps
// its phase across tone changes, so the k-th sign change after the start
// lies on a straight line in k within one tone (slope: half a period) and
// bends where the tone changes. The sign changes are split among the given
// tones where straight lines of those slopes fit them best; a tone change
// lies where two neighbouring lines meet, the first start where the volume
// starts rising and the last end where it starts falling. Prints "tone HZ
// MS" each, and "fit RMS" (in samples) for the stretch.
void MeasureStretch(const std::vector<int16_t>& samples, size_t from, size_t to, const std::vector<double>& tones) {
  int peak = 0;
  for (size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
  // The volume ramps in from the first sample; it ramps out as long, ending at the last.
  size_t ramp = 0;
  while (from + ramp < to && std::abs(samples[from + ramp]) < peak) ++ramp;
  std::vector<double> flips;
  for (size_t i = from + 1; i < to; ++i) {
    if ((samples[i - 1] < 0) != (samples[i] < 0)) flips.push_back(static_cast<double>(i));
  }
  const size_t n = tones.size(), m = flips.size();
  // Prefix sums, so a segment's least-squares cost for a given slope is O(1).
  std::vector<double> sF(m + 1, 0), sFF(m + 1, 0), sKF(m + 1, 0), sK(m + 1, 0), sKK(m + 1, 0);
  for (size_t k = 0; k < m; ++k) {
    const double f = flips[k], kk = static_cast<double>(k);
    sF[k + 1] = sF[k] + f;
    sFF[k + 1] = sFF[k] + f * f;
    sKF[k + 1] = sKF[k] + kk * f;
    sK[k + 1] = sK[k] + kk;
    sKK[k + 1] = sKK[k] + kk * kk;
  }
  auto slope = [&](size_t tone) { return Rate / (2.0 * tones[tone]); };
  // Residuals r_k = F_k - k s about their mean over flips [a, b).
  auto fit = [&](size_t tone, size_t a, size_t b, double& offset) {
    const double s = slope(tone), count = static_cast<double>(b - a);
    const double sumR = (sF[b] - sF[a]) - s * (sK[b] - sK[a]);
    const double sumRR = (sFF[b] - sFF[a]) - 2 * s * (sKF[b] - sKF[a]) + s * s * (sKK[b] - sKK[a]);
    offset = sumR / count;
    return sumRR - sumR * sumR / count;
  };
  constexpr double Infinite = 1e300;
  // cost[t][k]: the first k flips split among the first t tones, two flips a tone at least.
  std::vector<std::vector<double>> cost(n + 1, std::vector<double>(m + 1, Infinite));
  std::vector<std::vector<size_t>> from_(n + 1, std::vector<size_t>(m + 1, 0));
  cost[0][0] = 0;
  double offset;
  for (size_t t = 1; t <= n; ++t) {
    for (size_t k = 2 * t; k <= m; ++k) {
      for (size_t j = 2 * (t - 1); j + 2 <= k; ++j) {
        if (cost[t - 1][j] >= Infinite) continue;
        const double c = cost[t - 1][j] + fit(t - 1, j, k, offset);
        if (c < cost[t][k]) {
          cost[t][k] = c;
          from_[t][k] = j;
        }
      }
    }
  }
  if (m < 2 * n || cost[n][m] >= Infinite) {
    std::printf("fit none\n");
    return;
  }
  std::vector<size_t> bounds(n + 1);
  bounds[n] = m;
  for (size_t t = n; t > 0; --t) bounds[t - 1] = from_[t][bounds[t]];
  std::vector<double> offsets(n);
  for (size_t t = 0; t < n; ++t) fit(t, bounds[t], bounds[t + 1], offsets[t]);
  std::vector<double> edges(n + 1);
  edges[0] = static_cast<double>(from);
  edges[n] = static_cast<double>(to - ramp);
  for (size_t t = 1; t < n; ++t) {
    const double sa = slope(t - 1), sb = slope(t);
    edges[t] = (offsets[t - 1] * sb - offsets[t] * sa) / (sb - sa);
  }
  for (size_t t = 0; t < n; ++t) {
    std::printf("tone %.0f %.2f\n", tones[t], (edges[t + 1] - edges[t]) * 1000.0 / Rate);
  }
  std::printf("fit %.2f\n", std::sqrt(cost[n][m] / static_cast<double>(m)));
}

int Lengths(const char* path, int stretches, char** tones) {
  std::vector<int16_t> samples;
  if (!ReadSamples(path, samples)) return 1;
  size_t i = 0;
  for (int stretch = 0; stretch < stretches; ++stretch) {
    while (i < samples.size() && samples[i] == 0) ++i;
    const size_t from = i;
    while (i < samples.size() && samples[i] != 0) ++i;
    if (i == from) {
      std::printf("stretch missing\n");
      return 0;
    }
    std::vector<double> hz;
    for (char* p = tones[stretch]; *p;) {
      hz.push_back(std::strtod(p, &p));
      if (*p == ',') ++p;
    }
    std::printf("stretch %d\n", stretch + 1);
    MeasureStretch(samples, from, i, hz);
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "play") == 0) return Play(static_cast<unsigned>(std::atoi(argv[2])));
  if (argc == 2 && std::strcmp(argv[1], "quiet") == 0) return Quiet();
  if (argc == 2 && std::strcmp(argv[1], "effects") == 0) return Effects();
  if (argc >= 4 && std::strcmp(argv[1], "lengths") == 0) return Lengths(argv[2], argc - 3, argv + 3);
  if (argc == 3 && std::strcmp(argv[1], "analyse") == 0) return Analyse(argv[2]);
  std::fprintf(stderr, "usage: audio_probe play MS | effects | quiet | analyse FILE | lengths FILE HZ,HZ.. ...\n");
  return 2;
}
