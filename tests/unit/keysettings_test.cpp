// The key settings screen in edit mode and the uniqueness check, on the
// headless backend with scripted keys.
#include <gtest/gtest.h>

#include <string>

#include "engine/match.h"
#include "frontend/frontend.h"
#include "input/keyboard.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace {

// Exercises the key settings screen and the check that no two of the sixteen bindings are equal.
// The fixture installs the default bindings on a fresh machine, so each test starts from distinct
// keys. Tests then change Bindings directly or through queued keys, and look at Bindings, the key
// queue and screen memory for the result. Keys have to be queued before the call that reads them,
// since a blocking read on an empty queue ends the process.
KeyRecord Plain(uint8_t character) { return {character, 0, ClassifyKey(character, 0)}; }

std::string LineText(int line, int column, int count) {
  const uint8_t* page = plat::ScreenMemoryForReading();
  std::string text;
  for (int c = column; c < column + count; ++c) text += static_cast<char>(page[2 * ((line - 1) * 80 + c - 1)]);
  return text;
}

class KeySettings : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::Reset();
    InitKeyboard();
    InstallDefaultBindings();
  }
};

TEST_F(KeySettings, AddKeyToSetRefusesOnlyAnEqualRecord) {
  KeySet set{};
  EXPECT_TRUE(AddKeyToSet(set, Plain('q')));
  EXPECT_TRUE(AddKeyToSet(set, Plain('Q')));                         // other case, other key
  EXPECT_TRUE(AddKeyToSet(set, KeyRecord{'q', 1, Plain('q').KeyClass}));  // extended flag differs
  EXPECT_TRUE(AddKeyToSet(set, KeyRecord{'q', 0, 38}));                // class differs
  EXPECT_FALSE(AddKeyToSet(set, Plain('q')));
  // The refused key must not be counted: four accepted, one turned away.
  EXPECT_EQ(set.Count, 4);
}

TEST_F(KeySettings, DefaultsAreUnique) { EXPECT_TRUE(KeysUnique()); }

struct ClashCase {
  const char* What;
  int PlayerA;
  KeyRecord KeyBindings::*FieldA;
  int PlayerB;
  KeyRecord KeyBindings::*FieldB;
};

TEST_F(KeySettings, AnyRepeatAcrossOrWithinPlayersIsRejected) {
  const ClashCase cases[] = {
      {"player 1 Up and player 2 Down", 1, &KeyBindings::UpKey, 2, &KeyBindings::DownKey},
      {"two keys of player 1", 1, &KeyBindings::DropKey, 1, &KeyBindings::Shopping3Key},
      {"two keys of player 2", 2, &KeyBindings::UpKey, 2, &KeyBindings::Shopping3Key},
      {"player 2's last key and player 1's first", 1, &KeyBindings::UpKey, 2,
       &KeyBindings::Shopping3Key},
  };
  for (const ClashCase& c : cases) {
    InstallDefaultBindings();
    // Copies one binding over another, so exactly one pair is equal.
    Bindings[c.PlayerB].*c.FieldB = Bindings[c.PlayerA].*c.FieldA;
    headless::QueueKey(' ');  // dismisses the message box
    EXPECT_FALSE(KeysUnique()) << c.What;
    // The space must have been used up, which shows that the message box did wait for a key.
    EXPECT_FALSE(plat::KeyPressed()) << c.What;
    // The box is gone again.
    EXPECT_EQ(LineText(8, 39, 33), std::string(33, ' ')) << c.What;
  }
}

TEST_F(KeySettings, EditModeReadsSixteenKeysInScreenOrder) {
  headless::QueueText("abcdefgh");
  headless::QueueKey(27);          // Esc
  headless::QueueKey(13);          // Enter
  headless::QueueExtended(59);     // F1
  headless::QueueExtended(72);     // Up arrow
  headless::QueueKey('\t');
  headless::QueueKey(' ');
  headless::QueueKey('Q');
  headless::QueueKey('q');
  KeySettingsScreen(false);
  const KeyBindings& one = Bindings[1];
  const KeyBindings& two = Bindings[2];
  EXPECT_EQ(one.UpKey.Character, 'a');
  EXPECT_EQ(one.DownKey.Character, 'b');
  // The screen asks for Rotate before Lower, unlike DefaultBindings, where Lower comes first; so
  // the third key, 'c', goes to Rotate.
  EXPECT_EQ(one.RotateKey.Character, 'c');
  EXPECT_EQ(one.LowerKey.Character, 'd');
  EXPECT_EQ(one.DropKey.Character, 'e');
  EXPECT_EQ(one.Shopping3Key.Character, 'h');
  EXPECT_EQ(two.UpKey.Character, 27);
  EXPECT_EQ(two.DownKey.Character, 13);
  EXPECT_EQ(two.RotateKey.Character, 59);
  EXPECT_EQ(two.RotateKey.Extended, 1);
  EXPECT_EQ(two.LowerKey.Character, 72);
  EXPECT_EQ(two.LowerKey.Extended, 1);
  EXPECT_EQ(two.Shopping2Key.Character, 'Q');
  EXPECT_EQ(two.Shopping3Key.Character, 'q');
  // 'Q' and 'q' are both bound, and still count as different keys.
  EXPECT_TRUE(KeysUnique());
  // The box's whole area is blank afterwards.
  for (int line = 7; line <= 19; ++line) EXPECT_EQ(LineText(line, 39, 40), std::string(40, ' ')) << line;
}

}  // namespace
