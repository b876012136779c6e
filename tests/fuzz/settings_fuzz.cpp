// Fuzz target: reading a settings file of any content. Files shorter than
// three bytes end the program with a message by design, so they are skipped.
// Whatever the bytes, the three settings read must each be 0 or 1.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/match.h"
#include "fuzz_files.h"
#include "frontend/frontend.h"
#include "platform/headless/headless.h"

namespace {

[[noreturn]] void Fail(const char* what) { fuzzfiles::Fail("settings_fuzz", what); }

bool IsFlag(uint8_t value) { return value == 0 || value == 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  fuzzfiles::EnterWithFile("settings_fuzz", "zelkovar.prm", data, size);
  headless::Reset();

  Settings = SettingsRecord{7, 7, 7};
  LoadSettings();
  if (!IsFlag(Settings.MusicOn) || !IsFlag(Settings.SoundOn) || !IsFlag(Settings.MonitorMode))
    Fail("a setting other than 0 or 1");
  // The switches follow the file's first two bytes: any non-zero byte is on.
  if (Settings.MusicOn != (data[0] != 0) || Settings.SoundOn != (data[1] != 0)) Fail("a switch misread");
  fuzzfiles::Leave("settings_fuzz");
  return 0;
}
