// The key settings screen: both players' bindings in a box over the right
// half of the options menu, shown or read anew, and the uniqueness check.
//
// Screen positions are (column, line), 1-based, on the 80x25 text page.
#include "frontend/frontend.h"
#include "input/keyboard.h"
#include "screen/textscreen.h"

namespace {

struct KeyRow {
  int Line;
  const char* Label;
  KeyRecord KeyBindings::*Field;
};

const KeyRow KeyRows[8] = {
    {10, "Up", &KeyBindings::UpKey},
    {11, "Down", &KeyBindings::DownKey},
    {12, "Rotate", &KeyBindings::RotateKey},
    {13, "Lower", &KeyBindings::LowerKey},
    {14, "Drop", &KeyBindings::DropKey},
    {15, "Shopping 1", &KeyBindings::Shopping1Key},
    {16, "Shopping 2", &KeyBindings::Shopping2Key},
    {17, "Shopping 3", &KeyBindings::Shopping3Key},
};

// The order in which the check adds each player's keys.
KeyRecord KeyBindings::*const CheckOrder[8] = {
    &KeyBindings::UpKey,        &KeyBindings::DownKey,      &KeyBindings::LowerKey,
    &KeyBindings::RotateKey,    &KeyBindings::DropKey,      &KeyBindings::Shopping1Key,
    &KeyBindings::Shopping2Key, &KeyBindings::Shopping3Key,
};

}  // namespace

void KeySettingsScreen(bool displayOnly) {
  DrawBox(39, 7, 78, 19, 6, 0);
  WriteAt(42, 8, "Key Settings", 6, 0);
  WriteAt(42, 9, "Player 1", 4, 0);
  WriteAt(62, 9, "Player 2", 4, 0);
  for (int p = 1; p <= 2; ++p) {
    for (const KeyRow& row : KeyRows) {
      KeyRecord& key = Bindings[p].*row.Field;
      WriteAt(20 * p + 22, row.Line, row.Label, 12, 0);
      if (!displayOnly) ReadKeyRecord(key, KeyRead::Classified);
      WriteAt(20 * p + 34, row.Line, KeyName(key), 15, 0);
    }
  }
  if (displayOnly) WaitForKey();
  else PublishBindings();
  for (int line = 7; line <= 19; ++line) DrawHorizontalRun(39, line, 40, 0, 0, ' ');
}

bool AddKeyToSet(KeySet& set, const KeyRecord& key) {
  for (int i = 0; i < set.Count; ++i) {
    if (KeysEqual(set.Keys[i], key)) return false;
  }
  set.Keys[set.Count++] = key;
  return true;
}

bool KeysUnique() {
  KeySet seen{};
  bool unique = true;
  for (int p = 1; p <= 2 && unique; ++p) {
    for (int i = 0; i < 8 && unique; ++i) unique = AddKeyToSet(seen, Bindings[p].*CheckOrder[i]);
  }
  if (!unique) {
    DrawBox(39, 7, 71, 9, 6, 0);
    WriteAt(40, 8, "The Key Settings Are Not Unique", 6, 0);
    WaitForKey();
    for (int line = 7; line <= 9; ++line) DrawHorizontalRun(39, line, 33, 0, 0, ' ');
  }
  return unique;
}
