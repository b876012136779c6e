// Fuzz target: loading a screen-image file of any content and length over an
// image, then showing it. The file's leading bytes (up to one image) must
// land in the image unchanged, and every character shown must be a glyph,
// never a control code a terminal would act on.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_files.h"
#include "platform/cp437.h"
#include "platform/headless/driver.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "screen/textscreen.h"

namespace {

[[noreturn]] void Fail(const char* what) { fuzzfiles::Fail("images_fuzz", what); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzfiles::EnterWithFile("images_fuzz", "ZELKOVAR.BIN", data, size);
  headless::Reset();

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
  fuzzfiles::Leave("images_fuzz");
  return 0;
}
