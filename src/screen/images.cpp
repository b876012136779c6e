// Screen images: copying the visible page and the cursor into a ScreenImage
// and back, the buffered redraw built on that, and loading an image file.
//
// The visible page is plat::ScreenMemory(), 4000 bytes laid out like the first
// half of a ScreenImage's cell area. Cursor positions are those the console
// reports (1-based, relative to its window).
#include <cstring>

#include <unistd.h>

#include "platform/platform.h"
#include "screen/textscreen.h"

void SaveScreen(ScreenImage& image) {
  std::memcpy(image.Cells, plat::ScreenMemoryForReading(), plat::ScreenBytes);
  image.CursorColumn = static_cast<uint8_t>(plat::WhereX());
  image.CursorLine = static_cast<uint8_t>(plat::WhereY());
}

void RestoreScreen(const ScreenImage& image) {
  std::memcpy(plat::ScreenMemory(), image.Cells, plat::ScreenBytes);
  plat::GotoXY(image.CursorColumn, image.CursorLine);
}

// The page's meanings for a monochrome display go along with it.
void BeginBufferedRedraw() {
  TextScreen.BufferedOutput = 1;
  SaveScreen(TextScreen.OffScreenBuffer);
  plat::TakeMeanings(TextScreen.OffScreenMeanings);
}

void EndBufferedRedraw() {
  TextScreen.BufferedOutput = 0;
  RestoreScreen(TextScreen.OffScreenBuffer);
  plat::PutMeanings(TextScreen.OffScreenMeanings);
}

// A missing file, or one that is not a regular file, leaves the image as it
// was. A short file replaces only as many leading bytes as it holds; the
// rest keeps its old content. Bytes past the first 8002 are never read.
void LoadScreenImage(ScreenImage& image, const char* fileName) {
  if (fileName == nullptr) return;
  const int fd = plat::OpenRegularFile(plat::FindFileNoCase(fileName));
  if (fd < 0) return;
  uint8_t record[sizeof(ScreenImage)];
  const long got = plat::ReadFully(fd, record, sizeof record);
  close(fd);
  if (got > 0) std::memcpy(&image, record, static_cast<size_t>(got));
}
