// brickduel-headless SCRIPT: runs the whole program on the headless backend
// in the current directory, driven by the script's keys, printing its
// screen, attribute and tone reports on stdout.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "frontend/frontend.h"
#include "platform/headless/driver.h"
#include "platform/headless/script.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: brickduel-headless SCRIPT\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  if (!file) {
    std::fprintf(stderr, "brickduel-headless: cannot read %s\n", argv[1]);
    return 2;
  }
  headless::Script script;
  std::string error;
  if (!headless::ParseScript(text.str(), script, error)) {
    std::fprintf(stderr, "brickduel-headless: %s: %s\n", argv[1], error.c_str());
    return 2;
  }
  headless::StartScript(script);
  ProgramMain();
}
