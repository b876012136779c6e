// The game's entry on a real terminal: the command line first (a bad one is
// refused before the terminal is touched), then the machine, then the program.
// A network viewer connects, and a host greets, before the terminal is taken.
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
  if (options.Net.Host) net::PrepareHost(options.Net);
  terminal::Start();
  ProgramMain(options);
}
