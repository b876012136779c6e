// The presenter: each frame of the screen stream goes to the page, which
// draws only the cells that changed on its canvas. Nothing is drawn while
// nothing changes; the page repaints on its own when it is shown again or
// resized, from the page it keeps.
#include <emscripten.h>

#include <string>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/palette.h"
#include "platform/publish.h"
#include "platform/web/web.h"

namespace web {
namespace {

bool Started = false;

EM_JS(void, PageDraw, (const uint8_t* cells, int column, int line, int visible),
      { Page.draw(cells, column, line, visible); });
EM_JS(void, PagePalette, (const uint8_t* rgb), { Page.setPalette(rgb); });
EM_JS(void, PageNote, (const char* text, int length), { Page.note(UTF8ToString(text, length)); });
EM_JS(void, PageSaveSettings, (), { Page.saveSettings(); });

void Draw(const stream::Frame&, const stream::Page& page) {
  PageDraw(page.Cells, page.CursorColumn, page.CursorLine, page.CursorVisible ? 1 : 0);
}

}  // namespace

void StartScreen() {
  if (Started) return;
  Started = true;
  PagePalette(&plat::CgaRgb[0][0]);
  plat::AddFrameConsumer(Draw, plat::Hears::PageOnly);
}

void Present() {
  plat::PublishFrame(static_cast<uint64_t>(NowMs()));
  PageSaveSettings();
}

}  // namespace web

namespace plat {

// The note is a line of the page under the canvas, never in screen memory.
void ShowNote(std::string_view text) {
  std::string utf8;
  for (char c : text) AppendUtf8(utf8, Cp437ToUnicode(static_cast<uint8_t>(c)));
  web::PageNote(utf8.data(), static_cast<int>(utf8.size()));
}

}  // namespace plat
