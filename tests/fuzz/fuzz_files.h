// Shared by the fuzz targets that feed a file to a loader: a private working
// directory made once and removed at exit, entered for each input only, so
// the loader's current-directory lookup sees just our file and libFuzzer's
// relative corpus paths keep working.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzfiles {

[[noreturn]] inline void Fail(const char* target, const char* what) {
  std::fprintf(stderr, "%s: %s\n", target, what);
  std::abort();
}

struct ScratchState {
  char Directory[40] = "/tmp/brickduel-fuzz-XXXXXX";
  const char* FileName = nullptr;
  int OriginalDirectory = -1;
};
inline ScratchState Scratch;

inline void RemoveScratchDirectory() {
  const std::string file = std::string(Scratch.Directory) + "/" + Scratch.FileName;
  unlink(file.c_str());
  rmdir(Scratch.Directory);
}

// Enters the scratch directory and writes the input there as fileName.
inline void EnterWithFile(const char* target, const char* fileName, const uint8_t* data, size_t size) {
  ScratchState& s = Scratch;
  if (s.OriginalDirectory < 0) {
    s.FileName = fileName;
    s.OriginalDirectory = open(".", O_RDONLY | O_DIRECTORY);
    if (s.OriginalDirectory < 0 || mkdtemp(s.Directory) == nullptr) Fail(target, "no scratch directory");
    std::atexit(RemoveScratchDirectory);
  }
  if (chdir(s.Directory) != 0) Fail(target, "cannot enter the scratch directory");
  std::FILE* file = std::fopen(fileName, "wb");
  if (file == nullptr) Fail(target, "cannot create the input file");
  if (size != 0 && std::fwrite(data, 1, size, file) != size) Fail(target, "cannot write the input file");
  if (std::fclose(file) != 0) Fail(target, "cannot close the input file");
}

inline void Leave(const char* target) {
  if (fchdir(Scratch.OriginalDirectory) != 0) Fail(target, "cannot go back to the working directory");
}

}  // namespace fuzzfiles
