// Test-only program for the terminal end-to-end tests and benchmarks: the
// terminal backend with a ProgramMain of its own, so the checks do not
// depend on what the game shows.
//
// Screen (lines and columns 1-based): line 1 a title; lines 3-6 the 256
// code-page-437 bytes, 64 a line, in light grey; line 8 the 16 colours;
// line 12 "keys:" and the last keys read ("0:72" for an extended key);
// line 13 "count N", the number of keys read. It spins on the key test as
// the game does; after t it also reads the tick counter on every pass, as
// the round loop does. Keys: Esc exits 0, m exits 3 with a message, c
// toggles the cursor, t the clock reading, a aborts.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "frontend/frontend.h"
#include "platform/platform.h"

namespace {

void WriteLine(int line, const std::string& text) {
  plat::GotoXY(1, line);
  plat::TextColor(7);
  plat::TextBackground(0);
  std::string padded = text;
  padded.resize(plat::ScreenColumns - 1, ' ');
  plat::Write(padded);
}

}  // namespace

void ProgramMain(const ProgramOptions&) {
  plat::SetCursorLines(0x20, 0);
  WriteLine(1, "terminal probe: Esc ends");
  uint8_t* page = plat::ScreenMemory();
  for (int i = 0; i < 256; ++i) {
    const int at = 2 * ((2 + i / 64) * plat::ScreenColumns + i % 64);
    page[at] = static_cast<uint8_t>(i);
    page[at + 1] = 0x07;
  }
  for (int c = 0; c < 16; ++c) {
    const int at = 2 * (7 * plat::ScreenColumns + 2 * c);
    page[at] = page[at + 2] = 219;
    page[at + 1] = page[at + 3] = static_cast<uint8_t>(c);
  }
  std::deque<std::string> recent;
  unsigned count = 0;
  bool cursorShown = false;
  bool watchClock = false;
  WriteLine(12, "keys:");
  WriteLine(13, "count 0");
  for (;;) {
    while (!plat::KeyPressed()) {
      if (watchClock) plat::TickCount();
    }
    uint8_t key = plat::ReadKey();
    std::string name = std::to_string(key);
    if (key == 0) name = "0:" + std::to_string(plat::ReadKey());
    ++count;
    recent.push_back(name);
    if (recent.size() > 10) recent.pop_front();
    std::string keys = "keys:";
    for (const std::string& k : recent) keys += " " + k;
    WriteLine(12, keys);
    WriteLine(13, "count " + std::to_string(count));
    if (key == 27) plat::Exit(0);
    if (key == 'm') plat::Exit(3, "probe: goodbye");
    if (key == 'a') std::abort();
    if (key == 't') watchClock = !watchClock;
    if (key == 'c') {
      cursorShown = !cursorShown;
      plat::SetCursorLines(cursorShown ? 6 : 0x20, 7);
      plat::GotoXY(10, 20);
    }
  }
}
