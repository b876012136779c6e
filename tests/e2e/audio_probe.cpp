// Test-only program for the speaker tests. "audio_probe play MS" plays the
// jingle through the music service for MS milliseconds on the terminal
// backend's speaker (no screen); "audio_probe quiet" only asks for silence
// and tones the output cannot carry. Both then print whether libSDL2 is in
// the process ("sdl loaded" / "sdl not loaded"). "audio_probe analyse FILE"
// reads 16-bit mono 44100 Hz samples and prints, one a line, the frequency
// of each stretch of steady tone ("tone HZ MS"), from the spacing of its
// zero crossings.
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

int Analyse(const char* path) {
  constexpr int Rate = 44100;
  constexpr int Window = Rate / 25;  // 40 ms
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::perror(path);
    return 1;
  }
  std::vector<int16_t> samples;
  int16_t buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, sizeof(int16_t), 4096, file)) > 0) samples.insert(samples.end(), buffer, buffer + got);
  std::fclose(file);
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

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "play") == 0) return Play(static_cast<unsigned>(std::atoi(argv[2])));
  if (argc == 2 && std::strcmp(argv[1], "quiet") == 0) return Quiet();
  if (argc == 3 && std::strcmp(argv[1], "analyse") == 0) return Analyse(argv[2]);
  std::fprintf(stderr, "usage: audio_probe play MS | quiet | analyse FILE\n");
  return 2;
}
