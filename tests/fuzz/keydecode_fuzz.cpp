// Fuzz target: the terminal key decoder on arbitrary terminal byte streams.
//
// The first input byte sets how often the escape time passes (every N bytes,
// never when N is 0); the rest is what the terminal sends. After every byte
// the keys produced must be whole DOS keys (a non-zero code, or 0 and a scan
// code), a press's stroke must be exactly the keys that byte struck (a
// repeat's none), and after the escape time nothing may be left waiting.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/termcodes/keydecode.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "keydecode_fuzz: %s\n", what);
  std::abort();
}

// The keys one call appended, from byte `from` on.
void CheckKeys(const std::string& keys, size_t from) {
  for (size_t i = from; i < keys.size(); ++i) {
    if (keys[i] != '\0') continue;
    if (i + 1 >= keys.size()) Fail("an extended key without its scan code");
    const uint8_t scan = static_cast<uint8_t>(keys[++i]);
    if (scan == 0 || scan > 163) Fail("a scan code no PC keyboard sends");
  }
}

void CheckState(const termcodes::KeyDecoder& decoder) {
  if (decoder.Length < 0 || decoder.Length > termcodes::DecoderCapacity) Fail("pending length out of range");
  if (decoder.Length > 0 && decoder.Pending[0] != 0x1B &&
      (decoder.Utf8Needed < 2 || decoder.Utf8Needed > 4 || decoder.Length >= decoder.Utf8Needed))
    Fail("an unfinished character of impossible length");
}

// A byte strikes at most one key; a press event carries exactly that key,
// a repeat a whole stroke and strikes nothing.
void CheckEvents(const termcodes::KeyEvents& events, const std::string& keys, size_t from) {
  const std::string struck = keys.substr(from);
  bool told = false;
  for (const termcodes::KeyEvent& event : events) {
    const bool press = event.What == termcodes::KeyEvent::Press;
    if (!press && event.What != termcodes::KeyEvent::Repeat) continue;
    if (told) Fail("two keys told from one byte");
    told = true;
    const std::string stroke(reinterpret_cast<const char*>(event.Stroke), event.StrokeLength);
    if (stroke.empty() || stroke.size() > 2) Fail("a key told without a whole stroke");
    CheckKeys(stroke, 0);
    if (press && struck != stroke) Fail("a press whose stroke is not the key struck");
    if (!press && !struck.empty()) Fail("a repeat struck a key");
  }
}

void TimeOut(termcodes::KeyDecoder& decoder, std::string& keys) {
  const size_t before = keys.size();
  termcodes::DecoderTimeout(decoder, keys);
  CheckKeys(keys, before);
  if (termcodes::DecoderWaiting(decoder)) Fail("still waiting after the escape time");
  // A fresh decoder passes a plain letter straight through.
  std::string probe;
  termcodes::KeyEvents events;
  termcodes::DecoderFeed(decoder, 'a', probe, events);
  if (probe != "a" || !events.empty() || termcodes::DecoderWaiting(decoder)) Fail("not fresh after the escape time");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned period = data[0] % 16;
  termcodes::KeyDecoder decoder;
  termcodes::DecoderReset(decoder);
  std::string keys;
  termcodes::KeyEvents events;
  for (size_t i = 1; i < size; ++i) {
    const bool wasWaiting = termcodes::DecoderWaiting(decoder);
    const size_t before = keys.size();
    events.clear();
    termcodes::DecoderFeed(decoder, data[i], keys, events);
    CheckKeys(keys, before);
    CheckEvents(events, keys, before);
    CheckState(decoder);
    // Printable ASCII typed at rest is that key and nothing else.
    if (!wasWaiting && data[i] >= 0x20 && data[i] < 0x7F &&
        (keys.size() != before + 1 || static_cast<uint8_t>(keys.back()) != data[i]))
      Fail("a printable byte at rest is not its own key");
    if (period != 0 && i % period == 0 && termcodes::DecoderWaiting(decoder)) TimeOut(decoder, keys);
  }
  TimeOut(decoder, keys);
  return 0;
}
