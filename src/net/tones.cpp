// A viewer's speaker schedule. The host's tones arrive in frames, several
// at once when the game changed the tone more than once between two
// flushes or the host held them (ToneHoldMs), and late by however long the
// network took; played as they come a tune would lose its rhythm. Each
// tone is placed at its distance from an anchor (a tone, and ToneHoldMs
// after the local time it came), so tones keep their spacing; the anchor
// moves to the newest tone when the schedule runs behind by more than
// MaxLagMs or when a tone comes while none waits and would wait MaxHoldMs
// more than a tone that came at once (the network got quicker).
#include "net/internal.h"

namespace net {

namespace {

constexpr uint64_t MaxLagMs = 100;
constexpr uint64_t MaxHoldMs = 40;
constexpr size_t MaxQueuedTones = 256;

}  // namespace

void ToneSchedule::Add(const stream::Tone& tone, uint64_t nowMs) {
  if (Queue.size() >= MaxQueuedTones) return;
  const uint64_t due = AnchorLocal + static_cast<uint32_t>(tone.Ms - AnchorStream);
  const bool behind = due + MaxLagMs < nowMs;
  const bool held = Queue.empty() && due > nowMs + ToneHoldMs + MaxHoldMs;
  if (!Anchored || behind || held || tone.Ms < AnchorStream) {
    Anchored = true;
    AnchorLocal = nowMs + ToneHoldMs;
    AnchorStream = tone.Ms;
  }
  Queue.push_back({AnchorLocal + (tone.Ms - AnchorStream), tone.Hz});
}

bool ToneSchedule::TakeDue(uint64_t nowMs, uint16_t& hz) {
  if (Queue.empty() || Queue.front().Ms > nowMs) return false;
  hz = Queue.front().Hz;
  Queue.pop_front();
  return true;
}

bool ToneSchedule::NextDue(uint64_t& ms) const {
  if (Queue.empty()) return false;
  ms = Queue.front().Ms;
  return true;
}

}  // namespace net
