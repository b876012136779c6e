// The game's way to the server program: found from this program's own path
// only (app.h), so no one else's program runs in its place.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "platform/platform.h"

#ifndef BRICKDUEL_SERVER_FROM_GAME
#define BRICKDUEL_SERVER_FROM_GAME "../libexec/brickduel"
#endif

namespace app {

void StartServer(char** argv) {
  const std::string folder = plat::ProgramFolder();
  if (folder.empty()) {
    std::fputs("brickduel: cannot find where this program lies, so not the server beside it either\n", stderr);
    std::exit(1);
  }
  const std::string candidates[] = {folder + "/brickduel-server",
                                    folder + "/" BRICKDUEL_SERVER_FROM_GAME "/brickduel-server"};
  int failure = ENOENT;
  for (const std::string& program : candidates) {
    execv(program.c_str(), argv);
    if (errno != ENOENT) failure = errno;
  }
  std::fprintf(stderr, "brickduel: cannot start the server program brickduel-server (looked in %s and %s/%s): %s\n",
               folder.c_str(), folder.c_str(), BRICKDUEL_SERVER_FROM_GAME, std::strerror(failure));
  std::exit(1);
}

}  // namespace app
