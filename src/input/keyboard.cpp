// Reading keys into KeyRecords, comparing, waiting and flushing, and the
// error beep. Keys arrive from the platform as DOS does them: a character
// code, or 0 followed by the scan code of an extended key.
#include "input/keyboard.h"

#include "platform/platform.h"

KeyboardState Keyboard;

void InitKeyboard() { Keyboard.ErrorBeepEnabled = 0; }

void ReadKeyRecord(KeyRecord& key, KeyRead mode) {
  const bool keepScanCode = mode == KeyRead::Classified || mode == KeyRead::Unclassified;
  const bool classify = mode == KeyRead::Classified || mode == KeyRead::PlainClassified;
  const uint8_t code = plat::ReadKey();
  if (code != 0) {
    key.Character = code;
    key.Extended = 0;
  } else if (keepScanCode) {
    key.Character = plat::ReadKey();
    key.Extended = 1;
  } else {
    plat::ReadKey();  // the scan code is not wanted in these modes
    key.Character = 0;
    key.Extended = 0;
  }
  key.KeyClass = (classify && key.Character != 0) ? ClassifyKey(key.Character, key.Extended) : keyclass::None;
  Keyboard.LastKey = key;
}

void FlushKeys() {
  while (plat::KeyPressed()) plat::ReadKey();
}

void WaitForKey() {
  while (!plat::KeyPressed()) {
  }
  FlushKeys();
}

bool KeysEqual(const KeyRecord& a, const KeyRecord& b) {
  return a.Character == b.Character && a.Extended == b.Extended && a.KeyClass == b.KeyClass;
}

uint8_t UpperCase(uint8_t character) {
  return character >= 'a' && character <= 'z' ? character - 'a' + 'A' : character;
}

void WaitForChar(uint8_t character) {
  KeyRecord scratch;
  for (;;) {
    ReadKeyRecord(scratch, KeyRead::Classified);
    if (Keyboard.LastKey.Character == character) return;
    ErrorBeep();
  }
}

void ErrorBeep() {
  if (Keyboard.ErrorBeepEnabled == 0) return;
  plat::Sound(100);
  plat::Delay(20);
  plat::Sound(150);
  plat::Delay(20);
  plat::NoSound();
}

void DisableBreakCheck() { plat::SetBreakCheck(false); }
