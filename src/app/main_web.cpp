// The game's entry in a web page. The page has no command line: what it
// runs comes from its address (page.js reads it): the game at one
// keyboard, or, with "#join=CODE" or "#watch=CODE", a viewer of the game
// hosted where the page came from. A test run may fix the random seed.
#include <emscripten.h>

#include <string>

#include "app/app.h"
#include "platform/web/web.h"

namespace {

// Page.runMode: 0 the game, 1 join, 2 watch; the seed when a test gave one.
EM_JS(int, PageRunMode, (), { return Page.runMode(); });
EM_JS(int, PageSeeded, (), { return Page.seed() !== null ? 1 : 0; });
EM_JS(unsigned, PageSeed, (), { return Page.seed() >>> 0; });

void StartThePage() { web::Start(PageSeeded() != 0, PageSeed()); }

}  // namespace

int main() {
  ProgramOptions options;
  const int mode = PageRunMode();
  if (mode != 0) options.Mode = mode == 1 ? RunMode::Join : RunMode::Watch;
  app::Run(options, StartThePage);
}
