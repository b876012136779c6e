// Fuzz target: reading a settings file of any content. Files shorter than
// three bytes end the program with a message by design, so they are skipped.
// Whatever the bytes, the three settings read must each be 0 or 1.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/match.h"
#include "frontend/frontend.h"
#include "platform/headless/headless.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "settings_fuzz: %s\n", what);
  std::abort();
}

char ScratchDirectory[] = "/tmp/brickduel-settings-fuzz-XXXXXX";

void RemoveScratchDirectory() {
  const std::string file = std::string(ScratchDirectory) + "/zelkovar.prm";
  unlink(file.c_str());
  rmdir(ScratchDirectory);
}

// A private working directory, made once and removed at exit, entered for
// each input only, so the loader's current-directory lookup sees just our
// file and libFuzzer's relative corpus paths keep working.
int OriginalDirectory = -1;

void EnterScratchDirectory() {
  if (OriginalDirectory < 0) {
    OriginalDirectory = open(".", O_RDONLY | O_DIRECTORY);
    if (OriginalDirectory < 0 || mkdtemp(ScratchDirectory) == nullptr) Fail("no scratch directory");
    std::atexit(RemoveScratchDirectory);
  }
  if (chdir(ScratchDirectory) != 0) Fail("cannot enter the scratch directory");
}

void LeaveScratchDirectory() {
  if (fchdir(OriginalDirectory) != 0) Fail("cannot go back to the working directory");
}

bool IsFlag(uint8_t value) { return value == 0 || value == 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  EnterScratchDirectory();
  headless::Reset();
  std::FILE* file = std::fopen("zelkovar.prm", "wb");
  if (file == nullptr) Fail("cannot create the settings file");
  if (std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) Fail("cannot write the settings file");

  Settings = SettingsRecord{7, 7, 7};
  LoadSettings();
  if (!IsFlag(Settings.MusicOn) || !IsFlag(Settings.SoundOn) || !IsFlag(Settings.MonitorMode))
    Fail("a setting other than 0 or 1");
  // The switches follow the file's first two bytes: any non-zero byte is on.
  if (Settings.MusicOn != (data[0] != 0) || Settings.SoundOn != (data[1] != 0)) Fail("a switch misread");
  LeaveScratchDirectory();
  return 0;
}
