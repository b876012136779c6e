// The soak: whole programs on the headless backend, both players pressing
// keys chosen at random (and by the computer player's planner), some sides
// played by computer players, many seeds, with the game's state checked at
// every key test. Shared declarations of its files; Well rows 1..37,
// columns 1..10, screen (column, line) 1-based.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/match.h"

namespace soak {

// What the screen shows at a key test, told from the screen alone.
enum class Screen : uint8_t {
  Other,         // intro, credits, messages
  MainMenu,
  Options,
  KeyEntry,      // the key settings box reading a new binding
  KeyDisplay,    // the key settings box shown, or its messages
  RunningRound,  // a round screen with no result box
  Paused,        // a round screen under the pause notice
  RoundEnd,      // " End of Round " shown, waiting for Esc
  GameEnd,       // " End of Game " shown
  Shop,
  Farewell,
};
const char* ScreenName(Screen screen);
Screen ClassifyScreen();
// The key settings slot (0..15, player 1's eight then player 2's, in screen
// order) whose binding is being read; -1 when none.
int KeyEntrySlot();

// Figures of one run, sent to the parent at exit.
struct Stats {
  uint64_t VirtualMs;
  uint64_t Games;
  uint64_t Rounds;
  uint64_t Locks;
  uint64_t RowsCleared;
  uint64_t Pushes;
  uint64_t RoundPasses;  // key tests seen in a running round
  uint64_t Keys;
  uint64_t ShopVisits;
  uint64_t OptionsVisits;
  uint64_t HighestLevel;
  uint8_t FarewellLast;  // the last key test was on the farewell screen
  uint8_t LastMenuKey;   // the last key given on the main menu
};
extern Stats Figures;

// ---- Run settings (soak_main.cpp) -----------------------------------------------
struct RunPlan {
  uint32_t Seed;
  uint64_t BudgetMs;  // play normally this long, then wind down to the menu and exit
};
extern RunPlan Plan;

// ---- The checks (checks.cpp): the key-poll observer -----------------------------
void ObserveKeyTest();
[[noreturn]] void FailRun(const char* what, const char* detail = "");

// ---- Computer players (seats.cpp) ----------------------------------------------
// The computers a run seats from the start (the options menu may change them).
void ChooseComputers(uint32_t seed, bool (&computer)[3], uint8_t (&level)[3]);
// Puts the soak's watch between each seated computer and the game: every
// command it gives is checked (never one its player could not give, never
// a purchase the shop refuses). Called at every key test.
void WatchSeats();

// ---- The keys (keys.cpp): the key source ----------------------------------------
void SupplyKey(bool blocking);
void SeedKeys(uint32_t seed);

// ---- The placing player (bot.cpp) ---------------------------------------------
// Player p's next key toward the best placement found for its piece; none
// while the placement waits for gravity.
std::vector<uint8_t> BotKeys(int p);
std::vector<uint8_t> KeyBytes(const KeyRecord& key);

}  // namespace soak
