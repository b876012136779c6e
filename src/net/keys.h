// What a viewer's keys mean (keys.cpp): the actions a key stands for on a
// side, and leaving on purpose. The viewer and the server's lobby use them.
#pragma once

#include <cstdint>

#include "input/commands.h"

struct KeyRecord;

namespace net {

// ---- keys.cpp ----------------------------------------------------------------------------
// The actions a viewer's key stands for as player `side`: either player's
// default keys, and the arrows (toward the side's fall Lower, away
// Rotate). NoCommands for any other key.
Commands ViewerCommands(const KeyRecord& key, int side);
// A watcher leaves with Esc or Ctrl-C. A remote player leaves only on
// purpose: Ctrl-C at once, Esc when a second Esc comes within LeaveAskMs
// of the first (which asks); any other key, or the time passing, lets the
// question go.
constexpr uint64_t LeaveAskMs = 2500;
constexpr const char* LeaveQuestion = "Leave the game? Esc again to leave";
class LeaveKeys {
 public:
  enum class Step : uint8_t { Stay, Ask, Leave };
  Step Key(const KeyRecord& key, bool player, uint64_t nowMs);
  // True while the question stands; false once it has lapsed.
  bool Asking(uint64_t nowMs);

 private:
  bool Asked = false;
  uint64_t AskedAtMs = 0;
};

}  // namespace net
