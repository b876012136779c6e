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
EM_JS(void, PageCode, (char* out, int size), { stringToUTF8(Page.code(), out, size); });
EM_JS(void, PageHostName, (char* out, int size), { stringToUTF8(Page.hostName(), out, size); });
EM_JS(int, PageHostPort, (), { return Page.hostPort(); });

// A line of the page's address, cut to a sane length.
std::string FromPage(void (*read)(char*, int)) {
  char text[256];
  read(text, sizeof text);
  return text;
}

void StartThePage() { web::Start(PageSeeded() != 0, PageSeed()); }

}  // namespace

int main() {
  ProgramOptions options;
  const int mode = PageRunMode();
  if (mode != 0) {
    options.Mode = mode == 1 ? RunMode::Join : RunMode::Watch;
    options.Net.Address = FromPage(PageHostName);
    options.Net.Port = static_cast<uint16_t>(PageHostPort());
    options.Net.Code = FromPage(PageCode);
  }
  app::Run(options, StartThePage);
}
