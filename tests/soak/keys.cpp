// The soak's keys: one key at a time, chosen when it arrives from what the
// screen shows then, so the players' keys come often in rounds and the
// shop, Esc often enough to end rounds, menu letters mostly P, and X (leave
// the program) rarely, so a run covers many games; a pause mostly goes on,
// now and then leaves the game. Past the run's budget of virtual time the
// keys wind the program down: drops until the game ends (Q from a pause),
// Esc, then X on the main menu.
#include <random>

#include "platform/headless/headless.h"
#include "soak/soak.h"

namespace soak {

namespace {

std::mt19937_64 Random;
uint64_t NextKeyMs = 0;
// Share of round keys that are not the placing player's (percent): careless
// players end games by topping out, careful ones play long games of many
// rounds, high levels and full purses.
unsigned StrayKeys = 22;

unsigned Pick(unsigned n) { return static_cast<unsigned>(Random() % n); }
bool Chance(unsigned percent) { return Pick(100) < percent; }

const KeyRecord& Binding(int slot) {
  const KeyBindings& player = Bindings[1 + slot / 8];
  const KeyRecord* keys[8] = {&player.UpKey,        &player.DownKey,      &player.LowerKey,
                              &player.RotateKey,    &player.DropKey,      &player.Shopping1Key,
                              &player.Shopping2Key, &player.Shopping3Key};
  return *keys[slot % 8];
}

std::vector<uint8_t> Plain(uint8_t code) { return {code}; }
std::vector<uint8_t> Extended(uint8_t scan) { return {0, scan}; }

// Any key a PC keyboard can send, the odd ones included.
std::vector<uint8_t> AnyKey() {
  static const uint8_t Scans[] = {72, 80, 75, 77, 71, 79, 73, 81, 82, 83, 59, 60, 61, 62, 63,
                                  64, 65, 66, 67, 68, 15, 115, 116, 119, 117, 132, 118, 45, 30, 3};
  static const char Letters[] = "POCXGSMDKREpocxgsmdkre";
  switch (Pick(9)) {
    case 0: return Plain(27);
    case 1: return Plain(13);
    case 2: return Plain(static_cast<uint8_t>(1 + Pick(26)));  // Ctrl+letter, Tab, Backspace...
    case 3: return Extended(Scans[Pick(sizeof Scans)]);
    case 4: return Plain(static_cast<uint8_t>(Letters[Pick(sizeof Letters - 1)]));
    case 5: return Plain(static_cast<uint8_t>(128 + Pick(128)));
    case 6: return KeyBytes(Binding(static_cast<int>(Pick(16))));
    default: return Plain(static_cast<uint8_t>(32 + Pick(95)));
  }
}

std::vector<uint8_t> OneOf(const char* letters) {
  size_t n = 0;
  while (letters[n] != '\0') ++n;
  return Plain(static_cast<uint8_t>(letters[Pick(static_cast<unsigned>(n))]));
}

// The key for slot k of the key settings box: mostly the default, so games
// stay playable, sometimes another key.
std::vector<uint8_t> KeyForSlot(int slot, bool windingDown) {
  // Screen order is Up, Down, Rotate, Lower, Drop, Shopping 1-3; the
  // defaults are in the order Up, Down, Lower, Rotate, Drop, Shopping 1-3.
  static const int DefaultIndex[8] = {0, 1, 3, 2, 4, 5, 6, 7};
  if (slot < 0 || (!windingDown && Chance(15))) return AnyKey();
  return KeyBytes(DefaultBindings[8 * (slot / 8) + DefaultIndex[slot % 8]]);
}

std::vector<uint8_t> RoundKey(bool windingDown) {
  const int p = 1 + static_cast<int>(Pick(2));
  if (windingDown) return KeyBytes(Bindings[p].DropKey);
  const unsigned roll = Pick(100);
  if (roll >= StrayKeys) return BotKeys(p);
  if (roll < StrayKeys / 2) return KeyBytes(Binding(static_cast<int>(Pick(16))));
  return AnyKey();
}

std::vector<uint8_t> ChooseKey(Screen screen, bool windingDown) {
  switch (screen) {
    case Screen::RunningRound:
      return RoundKey(windingDown);
    case Screen::Paused: {
      KeyRecord pause{};
      if (windingDown || Chance(10) || !FindPauseKey(pause)) return OneOf("Qq");
      return Chance(70) ? KeyBytes(pause) : AnyKey();
    }
    case Screen::RoundEnd:
      return windingDown || Chance(60) ? Plain(27) : AnyKey();
    case Screen::Shop:
      if (windingDown || Chance(20)) return Plain(27);
      return Chance(80) ? KeyBytes(Binding(static_cast<int>(Pick(16)))) : AnyKey();
    case Screen::MainMenu: {
      if (windingDown) return OneOf("Xx");
      const unsigned roll = Pick(1000);
      if (roll < 2) return OneOf("Xx");
      if (roll < 760) return OneOf("Pp");
      if (roll < 880) return OneOf("Oo");
      if (roll < 940) return OneOf("Cc");
      return AnyKey();
    }
    case Screen::Options: {
      if (windingDown) return Plain('E');
      const unsigned roll = Pick(100);
      if (roll < 35) return OneOf("Ee");
      if (roll < 65) return OneOf("GSMgsm");
      if (roll < 75) return OneOf("Dd");
      if (roll < 82) return OneOf("Kk");
      if (roll < 90) return OneOf("Rr");
      return AnyKey();
    }
    case Screen::KeyEntry:
      return KeyForSlot(KeyEntrySlot(), windingDown);
    case Screen::GameEnd:
    case Screen::KeyDisplay:
    case Screen::Farewell:
    case Screen::Other:
      return windingDown ? Plain(27) : AnyKey();
  }
  return AnyKey();
}

// Virtual time to the next key: players press keys quickly, the rest
// takes a moment to read.
uint64_t GapAfter(Screen screen, bool windingDown) {
  if (screen == Screen::RunningRound) return windingDown ? 40 : 20 + Pick(180);
  if (screen == Screen::RoundEnd) return 200 + Pick(1300);
  return 50 + Pick(700);
}

// A game that computers alone play runs by itself and a key stops it: the
// soak watches such a game for a while before its key ends it.
bool WatchingComputers = false;

bool ComputersPlaying(Screen screen) {
  if (!ComputersOnly()) return false;
  return screen == Screen::RunningRound || screen == Screen::RoundEnd || screen == Screen::GameEnd ||
         screen == Screen::Shop;
}

}  // namespace

void SeedKeys(uint32_t seed) {
  Random.seed(0x5EEDull * 1000003u + seed);
  NextKeyMs = 0;
  WatchingComputers = false;
  StrayKeys = seed % 3 == 0 ? 3 : seed % 3 == 1 ? 12 : 25;
}

void SupplyKey(bool blocking) {
  uint64_t now = headless::NowMs();
  if (now < NextKeyMs) {
    if (!blocking) return;
    headless::Advance(NextKeyMs - now);
    now = NextKeyMs;
  }
  const bool windingDown = now >= Plan.BudgetMs;
  // The wind-down gives each screen plenty of time; a program that does not
  // get back to the menu by then is stuck.
  if (now >= Plan.BudgetMs + 60 * 60 * 1000) FailRun("no way back to the main menu within a virtual hour of Esc and X");
  const Screen screen = ClassifyScreen();
  const bool watching = ComputersPlaying(screen) && !windingDown && !blocking;
  if (watching && !WatchingComputers) {
    WatchingComputers = true;
    NextKeyMs = now + 30000 + Pick(150000);
    return;
  }
  WatchingComputers = false;
  const std::vector<uint8_t> bytes = ChooseKey(screen, windingDown);
  for (uint8_t byte : bytes) headless::QueueKey(byte);
  ++Figures.Keys;
  if (screen == Screen::MainMenu) Figures.LastMenuKey = bytes.back();
  NextKeyMs = now + GapAfter(screen, windingDown);
}

}  // namespace soak
