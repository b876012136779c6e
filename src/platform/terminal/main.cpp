// The game's entry on a real terminal: the command line first (a bad one is
// refused before the terminal is touched), then the machine, then the
// program, a viewer of another terminal's game, a replay of a recording, or
// an export (which needs no terminal). A recording that cannot be read, a
// file that cannot be recorded to, a host that cannot be reached or a port
// that cannot be listened on is refused before the terminal is touched too.
#include "frontend/cmdline.h"
#include "frontend/frontend.h"
#include "net/net.h"
#include "platform/terminal/terminal.h"

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  const ProgramOptions options = TakeCommandLine(argc, argv, "", 0, positional);
  if (options.Mode == RunMode::Join || options.Mode == RunMode::Watch) {
    net::PrepareViewer(options.Net, options.Mode == RunMode::Watch);
    terminal::Start();
    net::RunViewer();
  }
  EnterRecordingModes(options, terminal::Start);
  if (options.Net.Host) net::PrepareHost(options.Net);
  terminal::Start();
  ProgramMain(options);
}
