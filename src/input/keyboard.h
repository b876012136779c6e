// Keyboard subsystem: key records with their classes, names, comparison,
// waiting and flushing, the error beep and the default bindings.
#pragma once

#include <cstdint>
#include <string>

// A key as the game compares it. Equal only when all three bytes are equal.
struct KeyRecord {
  uint8_t Character;  // character code, or scan code of an extended key
  uint8_t Extended;   // 1 extended, 0 plain
  uint8_t KeyClass;   // 0..38; 38: no classified key
};

struct KeyboardState {
  KeyRecord LastKey;         // copy of the record most recently read
  uint8_t ErrorBeepEnabled;  // off at start-up until the front end turns it on
};
extern KeyboardState Keyboard;

// Player 1's eight then player 2's eight, each in the order Up, Down, Lower,
// Rotate, Drop, Shopping 1, Shopping 2, Shopping 3.
extern const KeyRecord DefaultBindings[16];

// One player's key for each of the eight actions.
struct KeyBindings {
  KeyRecord UpKey;
  KeyRecord DownKey;
  KeyRecord DropKey;
  KeyRecord LowerKey;
  KeyRecord RotateKey;
  KeyRecord Shopping1Key;
  KeyRecord Shopping2Key;
  KeyRecord Shopping3Key;
};
// The keys each player plays with: players 1 and 2 (index 0 unused). Set
// from DefaultBindings at start-up and on the key settings screen.
extern KeyBindings Bindings[3];

void InitKeyboard();  // ErrorBeepEnabled := 0
uint8_t ClassifyKey(uint8_t character, uint8_t extended);
// Mode 0: extended keys keep their scan code, classified. Mode 1: scan code
// discarded, plain keys classified. Mode 2: scan code kept, class 38. Mode 3:
// scan code discarded, class 38 (the menus).
void ReadKeyRecord(KeyRecord& key, uint8_t mode);
void FlushKeys();
void WaitForKey();  // wait for a key, then discard it and all others waiting
bool KeysEqual(const KeyRecord& a, const KeyRecord& b);
// A menu key's character in upper case: only a to z change.
uint8_t UpperCase(uint8_t character);
std::string KeyName(const KeyRecord& key);  // code-page-437 text
void WaitForChar(uint8_t character);
void ErrorBeep();
void DisableBreakCheck();
void InstallDefaultBindings();
// The key that pauses a round: one that no player has bound, Esc while it
// is unbound, else F10; false when both are bound.
bool FindPauseKey(KeyRecord& key);
