// Test-only program for the gamepads' end-to-end test: the game itself
// (same command line, same start) with SDL's virtual controllers, which a
// thread of its own plugs in, presses and unplugs as the test writes to
// the FIFO named by PAD_PROBE_FIFO, one command a line:
//   plug                 a controller (numbered from 0 in order)
//   down N B | up N B    controller N's button B (SDL's number) held or let go
//   unplug N
// Without --no-gamepads the game's controllers start at once (no joystick
// device is needed); with it, the probe starts SDL's joysticks itself so
// its controllers are there for a game that must not read them.
#include <SDL.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "platform/terminal/terminal.h"
#include "terminal/virtual_pads.h"

namespace {


void Obey(const padtest::VirtualPads& sdl, const std::string& line, std::vector<SDL_Joystick*>& pads) {
  std::istringstream words(line);
  std::string what;
  int n = -1, button = -1;
  words >> what >> n >> button;
  if (what == "plug") {
    pads.push_back(sdl.Plug());
  } else if ((what == "down" || what == "up") && n >= 0 && n < static_cast<int>(pads.size()) && pads[n]) {
    sdl.SetButton(pads[n], button, what == "down" ? 1 : 0);
  } else if (what == "unplug" && n >= 0 && n < static_cast<int>(pads.size()) && pads[n]) {
    sdl.Unplug(sdl.InstanceId(pads[n]));
    pads[n] = nullptr;
  }
}

void Serve(padtest::VirtualPads sdl, std::string fifo) {
  std::vector<SDL_Joystick*> pads;
  for (;;) {
    FILE* in = std::fopen(fifo.c_str(), "r");  // each writer in turn
    if (in == nullptr) return;
    char line[256];
    while (std::fgets(line, sizeof line, in)) Obey(sdl, line, pads);
    std::fclose(in);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  const ProgramOptions options = TakeCommandLine(argc, argv, "", 0, positional);
  const char* fifo = std::getenv("PAD_PROBE_FIFO");
  // The key waits take SIGIO and SIGWINCH with sigtimedwait: no thread
  // started before the terminal is taken (SDL's, ours) may take them.
  sigset_t waits;
  sigemptyset(&waits);
  sigaddset(&waits, SIGIO);
  sigaddset(&waits, SIGWINCH);
  pthread_sigmask(SIG_BLOCK, &waits, nullptr);
  terminal::AllowGamepads(options.Gamepads);
  terminal::StartGamepads(terminal::PadStart::Now);
  if (!options.Gamepads) terminal::StartSdlPart(SDL_INIT_JOYSTICK);
  padtest::VirtualPads sdl;
  if (fifo == nullptr || !sdl.Find()) {
    std::fputs("pad_probe: needs PAD_PROBE_FIFO and SDL's joysticks\n", stderr);
    return 1;
  }
  std::thread(Serve, sdl, std::string(fifo)).detach();
  app::Run(options, terminal::Start);
}
