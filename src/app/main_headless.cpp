// brickduel-headless [OPTIONS] SCRIPT: runs the whole program on the
// headless backend in the current directory, with the game's own options,
// driven by the script's keys, printing its screen, attribute and tone
// reports on stdout. A replay of a recording (--replay) runs instead of
// the program under the same script; an export (--export) needs none.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app.h"
#include "platform/headless/driver.h"
#include "platform/headless/script.h"
#include "record/record.h"

namespace {

headless::Script Script;

void StartTheScript() { headless::StartScript(Script); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  const ProgramOptions options = TakeCommandLine(argc, argv, " SCRIPT", 1, positional);
  if (options.Mode == RunMode::Export) app::Run(options, StartTheScript);  // needs no script
  const std::string& path = positional[0];
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  if (!file) {
    std::fprintf(stderr, "brickduel-headless: cannot read %s\n", path.c_str());
    return 2;
  }
  std::string error;
  if (!headless::ParseScript(text.str(), Script, error)) {
    std::fprintf(stderr, "brickduel-headless: %s: %s\n", path.c_str(), error.c_str());
    return 2;
  }
  headless::SetScriptRecorder(record::StartRecording);
  app::Run(options, StartTheScript);
}
