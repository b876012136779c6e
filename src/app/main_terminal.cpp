// The game's entry on a real terminal: the command line first (a bad one is
// refused before the terminal is touched), then the start sequence that
// every entry shares (app.h) on the terminal backend. --serve is the server
// program's (main_server.cpp), so the game never loads the server's
// libraries.
#include "app/app.h"
#include "platform/terminal/terminal.h"

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  const ProgramOptions options = TakeCommandLine(argc, argv, "", 0, positional);
  if (options.Mode == RunMode::Serve) app::StartServer(argv);
  terminal::AllowGamepads(options.Gamepads);
  app::Run(options, terminal::Start);
}
