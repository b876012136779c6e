// The text cursor's shape: hidden during the run, put back to the adapter's
// normal shape at shutdown. Shapes are scan lines of the character cell.
#include "platform/platform.h"
#include "screen/textscreen.h"

namespace {
constexpr uint8_t HiddenCursorLine = 32;  // bit 5 of the start line hides the cursor
}

void SetCursorShape(uint8_t startLine, uint8_t endLine) { plat::SetCursorLines(startLine, endLine); }

void HideCursor() { SetCursorShape(HiddenCursorLine, HiddenCursorLine); }

void RestoreCursor() {
  const uint8_t end = TextScreen.CursorEndLine;
  SetCursorShape(static_cast<uint8_t>(end - 1), end);
}
