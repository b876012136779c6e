// The built-in key bindings both players start every run with, and the
// commands a key stands for under a player's bindings. Each default record
// is exactly what ReadKeyRecord, KeyRead::Classified, makes of that key.
#include "input/commands.h"
#include "input/keyboard.h"
#include "platform/controls.h"

// Holds both players' key bindings and translates between keys and actions. Installing the
// defaults fills this shared table and publishes it to the platform, while KeyCommands reads the
// table afresh for each key. A later change to the table therefore acts on KeyCommands at once but
// reaches the platform only through another PublishBindings.
KeyBindings Bindings[3];

const KeyRecord DefaultBindings[16] = {
    // Player 1: Up, Down, Lower, Rotate, Drop, Shopping 1..3
    {'e', 0, keyclass::Letter}, {'c', 0, keyclass::Letter}, {'f', 0, keyclass::Letter},
    {'d', 0, keyclass::Letter}, {' ', 0, keyclass::Space},  {9, 0, keyclass::Tab},
    {'q', 0, keyclass::Letter}, {'w', 0, keyclass::Letter},
    // Player 2: the digit row (or the keypad with Num Lock on), Enter, / * -
    {'8', 0, keyclass::Digit},  {'2', 0, keyclass::Digit},  {'4', 0, keyclass::Digit},
    {'5', 0, keyclass::Digit},  {13, 0, keyclass::Enter},   {'/', 0, keyclass::Punctuation},
    {'*', 0, keyclass::Punctuation}, {'-', 0, keyclass::Punctuation},
};

void InstallDefaultBindings() {
  for (int p = 1; p <= 2; ++p) {
    // Player 1 takes records 0 to 7 and player 2 records 8 to 15, since 8 * (2 - 1) is 8.
    const KeyRecord* d = &DefaultBindings[8 * (p - 1)];
    KeyBindings& player = Bindings[p];
    // KeyBindings declares DropKey before LowerKey, unlike the table, so a block copy would mix up
    // the actions.
    player.UpKey = d[0];
    player.DownKey = d[1];
    player.LowerKey = d[2];
    player.RotateKey = d[3];
    player.DropKey = d[4];
    player.Shopping1Key = d[5];
    player.Shopping2Key = d[6];
    player.Shopping3Key = d[7];
  }
  PublishBindings();
}

void PublishBindings() {
  for (int p = 1; p <= 2; ++p) {
    const KeyBindings& player = Bindings[p];
    const KeyRecord* const bound[PlayerActions] = {
        &player.UpKey,        &player.DownKey,      &player.LowerKey,     &player.RotateKey,
        &player.DropKey,      &player.Shopping1Key, &player.Shopping2Key, &player.Shopping3Key,
    };
    plat::ActionKey keys[plat::BoundActions];
    for (int a = 0; a < PlayerActions; ++a) {
      const KeyRecord& key = *bound[a];
      // An extended key becomes 0 and its scan code, so F10 gives 0, 68 with length 2; a plain
      // key's length covers only the first byte.
      keys[a].Stroke[0] = key.Extended ? 0 : key.Character;
      keys[a].Stroke[1] = key.Character;
      keys[a].Length = key.Extended ? 2 : 1;
      keys[a].Name = KeyName(key);
    }
    plat::SetPlayerKeys(p, keys);
  }
}

bool FindPauseKey(KeyRecord& key) {
  // KeysEqual compares the class too, so an unclassified candidate would match no binding and seem
  // free. On false, key is left untouched.
  const KeyRecord candidates[2] = {{27, 0, ClassifyKey(27, 0)}, {68, 1, ClassifyKey(68, 1)}};
  for (const KeyRecord& candidate : candidates) {
    if (KeyCommands(candidate, 1) == NoCommands && KeyCommands(candidate, 2) == NoCommands) {
      key = candidate;
      return true;
    }
  }
  return false;
}

Commands KeyCommands(const KeyRecord& key, int p) {
  const KeyBindings& player = Bindings[p];
  // Must stay in the order of Action, because the index is cast to it: a key bound to Up and Drop
  // yields 1 | 16 = 17.
  const KeyRecord* const bound[PlayerActions] = {
      &player.UpKey,        &player.DownKey,      &player.LowerKey,     &player.RotateKey,
      &player.DropKey,      &player.Shopping1Key, &player.Shopping2Key, &player.Shopping3Key,
  };
  Commands commands = NoCommands;
  for (int a = 0; a < PlayerActions; ++a) {
    if (KeysEqual(key, *bound[a])) commands |= CommandOf(static_cast<Action>(a));
  }
  return commands;
}
