// Every held key repeating on its own: see typematic.h.
#include "platform/typematic.h"

#include <algorithm>

namespace plat {

// Held keys sit packed in the first Count slots of Keys, oldest press first, each with its own due
// time. Press adds one, Collect appends the due strokes and moves their times on, and NextDueMs
// gives the earliest.
void Typematic::Press(uint32_t id, std::string_view stroke, uint64_t nowMs) {
  if (stroke.empty() || stroke.size() > 2 || Count == MaxHeld) return;
  // A second press of a held id changes nothing, so its delay does not restart.
  for (int i = 0; i < Count; ++i)
    if (Keys[i].Id == id) return;
  Held& key = Keys[Count++];
  key.Id = id;
  key.DueMs = nowMs + DelayMs;
  key.Length = static_cast<uint8_t>(stroke.size());
  std::copy(stroke.begin(), stroke.end(), key.Stroke);
}

void Typematic::Release(uint32_t id) {
  for (int i = 0; i < Count; ++i) {
    if (Keys[i].Id != id) continue;
    // Shifting down keeps press order, which Collect follows for strokes due together.
    std::copy(Keys + i + 1, Keys + Count, Keys + i);
    --Count;
    return;
  }
}

void Typematic::ReleaseAll() { Count = 0; }

void Typematic::Collect(uint64_t nowMs, std::string& keys) {
  for (int i = 0; i < Count; ++i) {
    Held& key = Keys[i];
    if (key.DueMs > nowMs) continue;
    keys.append(reinterpret_cast<const char*>(key.Stroke), key.Length);
    // A late collector gets no burst: the next repeat counts from now.
    key.DueMs = key.DueMs + IntervalMs > nowMs ? key.DueMs + IntervalMs : nowMs + IntervalMs;
  }
}

uint64_t Typematic::NextDueMs() const {
  // Stays Never when no key is held.
  uint64_t next = Never;
  for (int i = 0; i < Count; ++i) next = std::min(next, Keys[i].DueMs);
  return next;
}

}  // namespace plat
