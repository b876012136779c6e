// Fuzz target: loading a screen-image file of any content and length over an
// image, then showing it. The file's leading bytes (up to one image) must
// land in the image unchanged, and every character shown must be a glyph,
// never a control code a terminal would act on.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cp437.h"
#include "platform/headless/driver.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "screen/textscreen.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "images_fuzz: %s\n", what);
  std::abort();
}

char ScratchDirectory[] = "/tmp/brickduel-images-fuzz-XXXXXX";

void RemoveScratchDirectory() {
  const std::string file = std::string(ScratchDirectory) + "/ZELKOVAR.BIN";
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

void WriteFile(const char* name, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr) Fail("cannot create the image file");
  if (size != 0 && std::fwrite(data, 1, size, file) != size) Fail("cannot write the image file");
  if (std::fclose(file) != 0) Fail("cannot close the image file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnterScratchDirectory();
  headless::Reset();
  WriteFile("ZELKOVAR.BIN", data, size);

  static ScreenImage image;
  std::memset(&image, 0xDB, sizeof image);
  LoadScreenImage(image, "ZELKOVAR.BIN");
  const size_t kept = size < sizeof image ? size : sizeof image;
  if (std::memcmp(&image, data, kept) != 0) Fail("the image differs from the file's leading bytes");

  RestoreScreen(image);
  const uint8_t* page = plat::ScreenMemoryForReading();
  for (int cell = 0; cell < plat::ScreenColumns * plat::ScreenLines; ++cell) {
    if (plat::Cp437ToUnicode(page[2 * cell]) < 0x20) Fail("a character shows as a control code");
  }
  // The cursor stays on the page whatever position the file names.
  if (plat::WhereX() < 1 || plat::WhereX() > plat::ScreenColumns || plat::WhereY() < 1 ||
      plat::WhereY() > plat::ScreenLines)
    Fail("the cursor left the page");
  // The page as text: 25 lines, no control characters but the line ends.
  const std::string text = headless::ScreenReport(0);
  int lines = 0;
  for (char c : text) {
    if (c == '\n') ++lines;
    else if (static_cast<unsigned char>(c) < 0x20) Fail("a control character in the shown page");
  }
  if (lines != 1 + plat::ScreenLines) Fail("the shown page is not 25 lines");
  LeaveScratchDirectory();
  return 0;
}
