// Start-up and exit in a page, and the random source.
//
// The settings file lives in the program's own file system, mirrored from
// and to the page's local storage by page.js: the game's settings code
// applies its rules to it unchanged, so a stored value the game did not
// write is read as a file of that content would be and never replaced.
// The program's end shows its message on the page, which then offers to
// start again.
#include <emscripten.h>

#include <chrono>
#include <random>
#include <string>

#include "platform/console.h"
#include "platform/platform.h"
#include "platform/seeded.h"
#include "platform/web/web.h"

namespace web {
namespace {

struct SessionState {
  bool Seeded = false;
  uint64_t SeedState = 0;
  std::mt19937 Generator{0};
};
SessionState Session;

EM_JS(void, PageLoadSettings, (), { Page.loadSettings(); });
EM_JS(void, PageEnded, (int code, const char* text, int length), { Page.ended(code, UTF8ToString(text, length)); });

}  // namespace

void Start(bool seeded, uint32_t seed) {
  Session.Seeded = seeded;
  Session.SeedState = seed;
  StartClock(seeded);
  PageLoadSettings();
  plat::ConsoleReset(3);
  StartScreen();
}

}  // namespace web

namespace plat {

void Randomize() {
  if (web::Session.Seeded) return;  // a test's run is reproducible from its seed
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::seed_seq seed{static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
                     static_cast<uint32_t>(web::NowMs() * 1000)};
  web::Session.Generator.seed(seed);
}

unsigned Random(unsigned n) {
  if (web::Session.Seeded) return SeededBelow(n, web::Session.SeedState);
  if (n == 0) return 0;
  std::uniform_int_distribution<unsigned> pick(0, n - 1);
  return pick(web::Session.Generator);
}

void Exit(int code, std::string_view message) {
  web::Present();
  NoSound();
  web::PageEnded(code, message.data(), static_cast<int>(message.size()));
  emscripten_force_exit(code);
  __builtin_unreachable();
}

}  // namespace plat
