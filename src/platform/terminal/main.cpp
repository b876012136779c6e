// The game's entry on a real terminal: start the machine, run the program.
#include <cstdio>

#include "frontend/frontend.h"
#include "platform/terminal/terminal.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    std::fprintf(stderr, "usage: %s (the game takes no arguments)\n", argv[0]);
    return 2;
  }
  terminal::Start();
  ProgramMain();
}
