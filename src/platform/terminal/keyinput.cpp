// The decoder's events put to use: presses and releases drive the repeat
// of held keys (or the terminal's repeats strike, where releases may not
// come), a lost focus lets every key go, the answers are noted.
#include "platform/terminal/keyinput.h"

namespace terminal {

void KeyInput::Reset() {
  DecoderReset(Decoder);
  Repeat.ReleaseAll();
  Events.clear();
}

void KeyInput::Feed(const uint8_t* bytes, size_t count, uint64_t nowMs, std::string& keys) {
  for (size_t i = 0; i < count; ++i) {
    DecoderFeed(Decoder, bytes[i], keys, Events);
    for (const KeyEvent& event : Events) Apply(event, nowMs, keys);
    Events.clear();
  }
}

void KeyInput::SetRepeating(bool on) {
  Repeating = on;
  if (!on) Repeat.ReleaseAll();
}

void KeyInput::ExpectAnswers() {
  Flags = Attributes = false;
  FlagsValue = 0;
}

void KeyInput::Apply(const KeyEvent& event, uint64_t nowMs, std::string& keys) {
  const std::string_view stroke(reinterpret_cast<const char*>(event.Stroke), event.StrokeLength);
  switch (event.What) {
    case KeyEvent::Press:
      if (Repeating) Repeat.Press(event.Id, stroke, nowMs);
      break;
    case KeyEvent::Repeat:
      if (!Repeating) keys.append(stroke);
      break;
    case KeyEvent::Release: Repeat.Release(event.Id); break;
    case KeyEvent::FocusLost: Repeat.ReleaseAll(); break;
    case KeyEvent::KeyboardFlags:
      if (!Attributes) {
        Flags = true;
        FlagsValue = event.Flags;
      }
      break;
    case KeyEvent::DeviceAttributes: Attributes = true; break;
  }
}

}  // namespace terminal
