// A player's commands for one pass: the small value that stands between
// whoever plays a side (the keyboard, a computer player, a remote player,
// a recording) and the rules. The round loop and the shop apply commands and
// never know where they came from.
#pragma once

#include <cstdint>

// The eight actions a player has, in the order of the key bindings. Leave
// is no key of a player's: a computer player says with it that it is done
// (with the shop), which moves on a game that only computers play.
enum class Action : uint8_t { Up, Down, Lower, Rotate, Drop, Shopping1, Shopping2, Shopping3, Leave };
constexpr int PlayerActions = 8;  // Up..Shopping3

// A set of actions, one bit each.
using Commands = uint16_t;
constexpr Commands NoCommands = 0;
constexpr Commands CommandOf(Action action) { return static_cast<Commands>(1u << static_cast<unsigned>(action)); }
constexpr bool Has(Commands commands, Action action) { return (commands & CommandOf(action)) != 0; }
// The eight player actions, without Leave: all a remote player may send.
constexpr Commands PlayerCommandMask = static_cast<Commands>((1u << PlayerActions) - 1);

// Both sides' commands for one pass; index 0 unused, as for Players.
struct PassCommands {
  Commands Of[3] = {};
  bool KeyTaken = false;  // a key was read this pass (a person is there)
  bool Paused = false;    // the round stood paused in this pass: no commands
};

struct KeyRecord;
// The commands a key stands for under player p's bindings: every binding is
// compared on its own, so a key bound to several actions gives them all.
Commands KeyCommands(const KeyRecord& key, int p);
