// brickduel-server: the public server (`brickduel --serve`), a program of its
// own so that its libraries (ssh, the databases and theirs) are loaded only
// when serving. The game starts it with its own arguments (StartServer);
// its match processes run the game on the terminal backend, detached.
#include <cstdio>

#include "app/app.h"
#include "platform/terminal/terminal.h"
#include "server/server.h"

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  const ProgramOptions options = TakeCommandLine(argc, argv, "", 0, positional);
  if (options.Mode != RunMode::Serve) {
    std::fputs("brickduel-server: serves only (brickduel --serve PORT); play with brickduel\n", stderr);
    return 2;
  }
  server::Serve(options.Server, terminal::StartDetached);
}
