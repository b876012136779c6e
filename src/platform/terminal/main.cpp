// The game's entry on a real terminal: the command line first (a bad one is
// refused before the terminal is touched), then the machine, then the program.
#include "frontend/cmdline.h"
#include "frontend/frontend.h"
#include "platform/terminal/terminal.h"

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  const ProgramOptions options = TakeCommandLine(argc, argv, "", 0, positional);
  terminal::Start();
  ProgramMain(options);
}
