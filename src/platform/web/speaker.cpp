// The PC speaker: each tone change goes to the page stamped with the
// page's clock, and the page's square wave takes it at that time's place
// on the audio clock (see page.js), so a tone lasts exactly as long as the
// program let it sound.
#include <emscripten.h>

#include "platform/platform.h"
#include "platform/publish.h"
#include "platform/web/web.h"

namespace web {
namespace {

EM_JS(void, PageTone, (unsigned hz, double ms), { Page.tone(hz, ms); });
EM_JS(int, PageAudible, (), { return Page.audible() ? 1 : 0; });

}  // namespace
}  // namespace web

namespace plat {

void Sound(unsigned hz) {
  const double now = web::NowMs();
  PublishTone(static_cast<uint64_t>(now), hz);
  web::PageTone(hz, now);
}

void NoSound() { Sound(0); }

bool SpeakerAudible() { return TonesConsumed() || web::PageAudible() != 0; }

}  // namespace plat
