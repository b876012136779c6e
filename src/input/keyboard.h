// Keyboard subsystem: key records with their classes, names, comparison,
// waiting and flushing, the error beep, and each player's key bindings
// with their defaults. Keys reach the rules only as commands (commands.h).
#pragma once

#include <cstdint>
#include <string>

// A key as the game compares it. Equal only when all three bytes are equal.
struct KeyRecord {
  uint8_t Character;  // character code, or scan code of an extended key
  uint8_t Extended;   // 1 extended, 0 plain
  uint8_t KeyClass;   // one of keyclass below
};

// Key classes: keys that are shown alike share one (KeyName).
namespace keyclass {
constexpr uint8_t Enter = 0;
constexpr uint8_t Up = 1, Down = 2, Left = 3, Right = 4, PgUp = 5, PgDn = 6;
constexpr uint8_t Esc = 7, Backspace = 8, Home = 9, End = 10, Ins = 11, Del = 12;
constexpr uint8_t Control = 13;  // any other control character, 1..31
constexpr uint8_t High = 14;     // 127..255
constexpr uint8_t F1 = 15;       // F1..F10 are 15..24
constexpr uint8_t F10 = 24;
constexpr uint8_t CtrlLeft = 25, CtrlRight = 26, CtrlHome = 27, CtrlEnd = 28, CtrlPgUp = 29, CtrlPgDn = 30;
constexpr uint8_t Tab = 31, ShiftTab = 32, Space = 33;
constexpr uint8_t Punctuation = 34, Letter = 35, Digit = 36;
constexpr uint8_t Other = 37;  // any other key
constexpr uint8_t None = 38;   // not classified (see KeyRead)
}  // namespace keyclass

// How ReadKeyRecord keeps a key: whether an extended key keeps its scan
// code (else Character is 0), and whether the key is classified (else its
// class is keyclass::None).
enum class KeyRead : uint8_t {
  Classified = 0,       // scan code kept, classified: the bindings
  PlainClassified = 1,  // scan code discarded, plain keys classified
  Unclassified = 2,     // scan code kept, not classified
  Menu = 3,             // scan code discarded, not classified: the menus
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

void InitKeyboard();  // the error beep off until the front end turns it on
uint8_t ClassifyKey(uint8_t character, uint8_t extended);
void ReadKeyRecord(KeyRecord& key, KeyRead mode);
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
// Tells the machine both players' keys, for what presses them beside the
// keyboard (a page's legend and touch buttons, gamepads): after any change.
void PublishBindings();
// The key that pauses a round: one that no player has bound, Esc while it
// is unbound, else F10; false when both are bound.
bool FindPauseKey(KeyRecord& key);
