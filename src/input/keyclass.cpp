// Key classes and key names. A class groups keys that are shown alike; the
// name of a key depends on its class alone (plus its own character for the
// classes that show it).
#include "input/keyboard.h"

uint8_t ClassifyKey(uint8_t character, uint8_t extended) {
  const uint8_t c = character;
  if (extended == 0) {
    if (c == 13) return 0;
    if (c == 27) return 7;
    if (c == 8) return 8;
    if (c == 9) return 31;
    if (c >= 1 && c <= 31) return 13;
    if (c >= 127) return 14;
    if (c == 32) return 33;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return 35;
    if (c >= '0' && c <= '9') return 36;
    if (c == 33 || c == 34 || (c >= 39 && c <= 47) || c == 58 || c == 59 || c == 61 || c == 92) {
      return 34;
    }
    if (c == 0) return 38;
    return 37;
  }
  switch (c) {
    case 72: return 1;    // Up
    case 80: return 2;    // Down
    case 75: return 3;    // Left
    case 77: return 4;    // Right
    case 73: return 5;    // PgUp
    case 81: return 6;    // PgDn
    case 71: return 9;    // Home
    case 79: return 10;   // End
    case 82: return 11;   // Ins
    case 83: return 12;   // Del
    case 115: return 25;  // Ctrl+Left
    case 116: return 26;  // Ctrl+Right
    case 119: return 27;  // Ctrl+Home
    case 117: return 28;  // Ctrl+End
    case 132: return 29;  // Ctrl+PgUp
    case 118: return 30;  // Ctrl+PgDn
    case 15: return 32;   // Shift+Tab
    default: break;
  }
  if (c >= 59 && c <= 68) return static_cast<uint8_t>(15 + (c - 59));  // F1..F10
  return 37;
}

std::string KeyName(const KeyRecord& key) {
  switch (key.KeyClass) {
    case 0: return std::string("<") + '\xD9';  // with the corner: an Enter arrow
    case 1: return std::string(1, '\x18');
    case 2: return std::string(1, '\x19');
    case 3:
    case 25: return std::string(1, '\x1B');
    case 4:
    case 26: return std::string(1, '\x1A');
    case 5:
    case 29: return "PgUp";
    case 6:
    case 30: return "PgDn";
    case 7: return "Esc";
    case 8: return "Bksp";
    case 9:
    case 27: return "Home";
    case 10:
    case 28: return "End";
    case 11: return "Ins";
    case 12: return "Del";
    case 31: return "Tab";
    case 32: return "BkTab";
    case 33: return "Spc";
    case 13:
    case 14:
    case 34:
    case 35:
    case 36:
    case 37: return std::string(1, static_cast<char>(key.Character));
    default: break;
  }
  if (key.KeyClass >= 15 && key.KeyClass <= 24) return "F" + std::to_string(key.KeyClass - 14);
  return std::string();
}
