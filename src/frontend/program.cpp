// Program entry. Placeholder until the front end is built: shows the code
// page and waits for Esc.
#include "frontend/frontend.h"
#include "platform/platform.h"

void ProgramMain() {
  uint8_t* page = plat::ScreenMemory();
  for (int i = 0; i < 256; ++i) {
    page[2 * (80 * 2 + i)] = static_cast<uint8_t>(i);
    page[2 * (80 * 2 + i) + 1] = static_cast<uint8_t>(i & 0x7F ? i & 0x7F : 7);
  }
  while (plat::ReadKey() != 27) {
  }
  plat::Exit(0);
}
