// Key classes and key names. A class groups keys that are shown alike; the
// name of a key depends on its class alone (plus its own character for the
// classes that show it).
#include "input/keyboard.h"

// Sorts a key into a class from its code and extended flag, and turns a classified key into the
// text shown for it. KeyName trusts the stored class and never works it out again, so a record
// must be classified before it is named. KeysEqual compares the class as well, which means that
// changing a result here also requires changing the matching records in DefaultBindings.
uint8_t ClassifyKey(uint8_t character, uint8_t extended) {
  const uint8_t c = character;
  if (extended == 0) {
    if (c == 13) return keyclass::Enter;
    if (c == 27) return keyclass::Esc;
    if (c == 8) return keyclass::Backspace;
    if (c == 9) return keyclass::Tab;
    // Enter, Esc, Backspace and Tab also lie within 1 to 31, so their tests must come before this
    // range.
    if (c >= 1 && c <= 31) return keyclass::Control;
    if (c >= 127) return keyclass::High;
    if (c == 32) return keyclass::Space;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return keyclass::Letter;
    if (c >= '0' && c <= '9') return keyclass::Digit;
    // Marks outside this list, such as # (35), fall through to Other.
    if (c == 33 || c == 34 || (c >= 39 && c <= 47) || c == 58 || c == 59 || c == 61 || c == 92) {
      return keyclass::Punctuation;
    }
    if (c == 0) return keyclass::None;
    return keyclass::Other;
  }
  // From here c is a scan code, so numbers mean something else than above: 83 is Del, while a
  // plain 83 is the letter S.
  switch (c) {
    case 72: return keyclass::Up;
    case 80: return keyclass::Down;
    case 75: return keyclass::Left;
    case 77: return keyclass::Right;
    case 73: return keyclass::PgUp;
    case 81: return keyclass::PgDn;
    case 71: return keyclass::Home;
    case 79: return keyclass::End;
    case 82: return keyclass::Ins;
    case 83: return keyclass::Del;
    case 115: return keyclass::CtrlLeft;
    case 116: return keyclass::CtrlRight;
    case 119: return keyclass::CtrlHome;
    case 117: return keyclass::CtrlEnd;
    case 132: return keyclass::CtrlPgUp;
    case 118: return keyclass::CtrlPgDn;
    case 15: return keyclass::ShiftTab;
    default: break;
  }
  // Relies on the ten F-key classes being consecutive: scan code 60 gives 15 + 1 = 16, which is
  // F2.
  if (c >= 59 && c <= 68) return static_cast<uint8_t>(keyclass::F1 + (c - 59));  // F1..F10
  return keyclass::Other;
}

std::string KeyName(const KeyRecord& key) {
  switch (key.KeyClass) {
    case keyclass::Enter: return std::string("<") + '\xD9';  // with the corner: an Enter arrow
    case keyclass::Up: return std::string(1, '\x18');
    case keyclass::Down: return std::string(1, '\x19');
    // A Ctrl variant shares its plain key's name but not its class, so two bindings can look alike
    // and still be different keys.
    case keyclass::Left:
    case keyclass::CtrlLeft: return std::string(1, '\x1B');
    case keyclass::Right:
    case keyclass::CtrlRight: return std::string(1, '\x1A');
    case keyclass::PgUp:
    case keyclass::CtrlPgUp: return "PgUp";
    case keyclass::PgDn:
    case keyclass::CtrlPgDn: return "PgDn";
    case keyclass::Esc: return "Esc";
    case keyclass::Backspace: return "Bksp";
    case keyclass::Home:
    case keyclass::CtrlHome: return "Home";
    case keyclass::End:
    case keyclass::CtrlEnd: return "End";
    case keyclass::Ins: return "Ins";
    case keyclass::Del: return "Del";
    case keyclass::Tab: return "Tab";
    case keyclass::ShiftTab: return "BkTab";
    case keyclass::Space: return "Spc";
    case keyclass::Control:
    case keyclass::High:
    case keyclass::Punctuation:
    case keyclass::Letter:
    case keyclass::Digit:
    case keyclass::Other: return std::string(1, static_cast<char>(key.Character));
    default: break;
  }
  // Class 24 gives 24 - 15 + 1 = 10, hence F10.
  if (key.KeyClass >= keyclass::F1 && key.KeyClass <= keyclass::F10)
    return "F" + std::to_string(key.KeyClass - keyclass::F1 + 1);
  // None, like any value outside the classes, yields an empty name.
  return std::string();
}
