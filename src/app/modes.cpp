// The recording modes of the start sequence every entry shares: they run before the machine starts, so a file that
// cannot be read or created is refused before the terminal is touched.
#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "record/record.h"

namespace app {

void EnterRecordingModes(const ProgramOptions& options, StartMachine startMachine) {
  std::string error;
  if (options.Mode == RunMode::Export) std::exit(record::ExportCast(options.RecordingPath, options.CastPath));
  if (options.Mode == RunMode::Replay) {
    record::Reader reader;
    if (!record::OpenRecording(options.RecordingPath, reader, error)) {
      std::fprintf(stderr, "brickduel: %s\n", error.c_str());
      std::exit(1);
    }
    startMachine();
    record::Replay(reader, options.RecordingPath);
  }
  if (!options.RecordPath.empty() && !record::StartRecording(options.RecordPath, error)) {
    std::fprintf(stderr, "brickduel: %s\n", error.c_str());
    std::exit(1);
  }
}

}  // namespace app
