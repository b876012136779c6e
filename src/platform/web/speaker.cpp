// The PC speaker: each tone change goes to the page stamped with the
// page's clock, and the page's square wave takes it at that time's place
// on the audio clock (see page.js), so a tone lasts exactly as long as the
// program let it sound.
#include <emscripten.h>

#include <vector>

#include "platform/platform.h"
#include "platform/publish.h"
#include "platform/web/web.h"

namespace web {
namespace {

EM_JS(void, PageTone, (unsigned hz, double ms), { Page.tone(hz, ms); });
EM_JS(int, PageAudible, (), { return Page.audible() ? 1 : 0; });
// changes: count pairs of (program ms, hz).
EM_JS(int, PageTonesAhead, (const double* changes, int count), {
  const list = [];
  for (let i = 0; i < count; ++i) list.push([HEAPF64[(changes >> 3) + 2 * i], HEAPF64[(changes >> 3) + 2 * i + 1]]);
  return Page.tonesAhead(list) ? 1 : 0;
});
EM_JS(void, PageWithdrawAhead, (int kept), { Page.withdrawAhead(kept); });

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

// A wake of the program is a return to the browser: a tune's changes go to
// the audio clock at once, each at its tick's start. Not while the stream
// carries the tones, which takes each as it is made.
bool PlaceTonesAhead(const ToneAhead* changes, size_t count) {
  if (TonesConsumed()) return false;
  std::vector<double> stamped;
  stamped.reserve(2 * count);
  for (size_t i = 0; i < count; ++i) {
    stamped.push_back(web::TickMs(changes[i].Tick));
    stamped.push_back(changes[i].Hz);
  }
  return web::PageTonesAhead(stamped.data(), static_cast<int>(count)) != 0;
}

void WithdrawTonesAhead(size_t kept) { web::PageWithdrawAhead(static_cast<int>(kept)); }

}  // namespace plat
