// brickduel-headless [OPTIONS] SCRIPT: runs the whole program on the
// headless backend in the current directory, with the game's own options,
// driven by the script's keys, printing its screen, attribute and tone
// reports on stdout. A replay of a recording (--replay) runs instead of
// the program under the same script; an export (--export) needs none.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "frontend/cmdline.h"
#include "frontend/frontend.h"
#include "platform/headless/driver.h"
#include "platform/headless/script.h"
#include "record/record.h"

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  const ProgramOptions options = TakeCommandLine(argc, argv, " SCRIPT", 1, positional);
  const std::string& path = positional[0];
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  if (!file) {
    std::fprintf(stderr, "brickduel-headless: cannot read %s\n", path.c_str());
    return 2;
  }
  headless::Script script;
  std::string error;
  if (!headless::ParseScript(text.str(), script, error)) {
    std::fprintf(stderr, "brickduel-headless: %s: %s\n", path.c_str(), error.c_str());
    return 2;
  }
  if (options.Mode == RunMode::Export) return record::ExportCast(options.RecordingPath, options.CastPath);
  if (options.Mode == RunMode::Replay) {
    record::Reader reader;
    if (!record::OpenRecording(options.RecordingPath, reader, error)) {
      std::fprintf(stderr, "brickduel: %s\n", error.c_str());
      return 1;
    }
    headless::StartScript(script);
    record::Replay(reader, options.RecordingPath);
  }
  if (!options.RecordPath.empty() && !record::StartRecording(options.RecordPath, error)) {
    std::fprintf(stderr, "brickduel: %s\n", error.c_str());
    return 1;
  }
  headless::StartScript(script);
  ProgramMain(options);
}
