// Gamepads in the terminal backend, on the real clock with SDL's virtual
// controllers: a button's press to the key the game reads (through the
// backend's own waits, pressed from another thread at random moments as a
// hand would), the CPU a waiting game spends with a pad connected and with
// none, and the peak memory once SDL's controllers are up. SDL's virtual
// controllers have no device to wake the waits, so they are looked at every
// few milliseconds: the CPU is that fallback's, not a real pad's.
// Usage: pad_bench [PRESSES] [IDLE_SECONDS]
// Prints: "pad_key_ms MEDIAN P90 MAX", "pad_idle_cpu_percent WITH NONE",
// "pad_vmhwm_kib K".
#include <SDL.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/controls.h"
#include "platform/platform.h"
#include "platform/terminal/terminal.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakKib() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word)
    if (word == "VmHWM:" && status >> word) return std::atol(word.c_str());
  return -1;
}

// CPU of a game waiting on keys for seconds, % of one core.
double IdleCpu(double seconds) {
  const double cpu = CpuSeconds();
  const uint64_t start = terminal::NowUs();
  while (terminal::NowUs() - start < seconds * 1e6) plat::KeyWithin(100);
  return (CpuSeconds() - cpu) * 100 / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int presses = argc > 1 ? std::atoi(argv[1]) : 100;
  const double idleSeconds = argc > 2 ? std::atof(argv[2]) : 10;
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // The keyboard's input is a pipe nobody writes to: the waits are the backend's own.
  int input[2];
  if (pipe(input) != 0 || dup2(input[0], STDIN_FILENO) < 0) return 1;
  plat::ActionKey keys[plat::BoundActions];
  for (int a = 0; a < plat::BoundActions; ++a) keys[a] = {{static_cast<uint8_t>('a' + a), 0}, 1, "k"};
  plat::SetPlayerKeys(1, keys);
  terminal::StartKeyboard();
  terminal::StartGamepads(terminal::PadStart::Now);
  decltype(&SDL_JoystickAttachVirtual) attach;
  decltype(&SDL_JoystickDetachVirtual) detach;
  decltype(&SDL_JoystickOpen) open;
  decltype(&SDL_JoystickSetVirtualButton) setButton;
  if (!terminal::GamepadsRunning() || !terminal::FindSdl("SDL_JoystickAttachVirtual", attach) ||
      !terminal::FindSdl("SDL_JoystickDetachVirtual", detach) || !terminal::FindSdl("SDL_JoystickOpen", open) ||
      !terminal::FindSdl("SDL_JoystickSetVirtualButton", setButton)) {
    std::fprintf(stderr, "pad_bench: SDL's game controllers did not start\n");
    return 1;
  }
  const int index = attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
  SDL_Joystick* pad = open(index);
  plat::KeyWithin(50);  // the pad arrives
  const double withPad = IdleCpu(idleSeconds);

  std::atomic<uint64_t> pressedUs{0};
  std::thread hand([&] {
    std::mt19937 random(7);
    for (int i = 0; i < presses; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 100));
      pressedUs.store(terminal::NowUs());
      setButton(pad, SDL_CONTROLLER_BUTTON_B, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      setButton(pad, SDL_CONTROLLER_BUTTON_B, 0);
    }
  });
  std::vector<double> ms;
  while (static_cast<int>(ms.size()) < presses) {
    plat::ReadKey();
    ms.push_back((terminal::NowUs() - pressedUs.load()) / 1000.0);
  }
  hand.join();
  std::sort(ms.begin(), ms.end());
  std::printf("pad_key_ms %.2f %.2f %.2f\n", ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back());

  detach(index);
  plat::KeyWithin(50);  // the pad leaves
  terminal::StopGamepads();  // as a game that never saw one
  const double none = IdleCpu(idleSeconds);
  std::printf("pad_idle_cpu_percent %.3f %.3f\n", withPad, none);
  std::printf("pad_vmhwm_kib %ld\n", PeakKib());
  return 0;
}
