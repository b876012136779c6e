// The recording modes of a program entry, shared by the terminal game and
// the headless driver: they run before the machine starts, so a file that
// cannot be read or created is refused before the terminal is touched.
#include <cstdio>
#include <cstdlib>

#include "frontend/frontend.h"
#include "record/record.h"

void EnterRecordingModes(const ProgramOptions& options, void (*startMachine)()) {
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
