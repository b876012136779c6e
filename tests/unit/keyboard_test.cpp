// Key records on the headless backend: classes, the four reading modes, names,
// comparison, the default bindings, and the waiting, flushing and beeping
// operations.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/match.h"
#include "input/keyboard.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace {

// A key as the backend delivers it: a plain code, or an extended scan code.
struct Key {
  uint8_t Code;
  bool Extended;
};

// An extended key enters the queue as two bytes, 0 and then its scan code, so a reader has to take
// both.
void Queue(const Key& k) {
  if (k.Extended) {
    headless::QueueExtended(k.Code);
  } else {
    headless::QueueKey(k.Code);
  }
}

// Prints numbers because the character may be unprintable, in the order in which a KeyRecord is
// initialised.
std::string Show(const KeyRecord& k) {
  return "(" + std::to_string(k.Character) + ", " + std::to_string(k.Extended) + ", " +
         std::to_string(k.KeyClass) + ")";
}

using ToneLog = std::vector<std::pair<uint64_t, unsigned>>;

// Flattens the events to pairs, so that a test can compare the whole log, times included, in one
// expectation.
ToneLog Tones() {
  ToneLog log;
  for (const headless::ToneEvent& e : headless::Tones()) log.push_back({e.Ms, e.Hz});
  return log;
}

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::Reset();
    InitKeyboard();
  }
  // Queues one key and reads it back at once. The record starts out as 0xEE in all three bytes, so
  // a field the read leaves unset shows up as a mismatch. The mode comes as a number to suit the
  // case tables.
  KeyRecord Read(const Key& k, uint8_t mode) {
    Queue(k);
    KeyRecord r{0xEE, 0xEE, 0xEE};
    ReadKeyRecord(r, static_cast<KeyRead>(mode));
    return r;
  }
};

TEST(ClassifyKey, PlainKeysInTableOrder) {
  struct Case {
    uint8_t Character;
    uint8_t KeyClass;
  };
  // Codes with a class of their own win over their range: 3, 10 and 31 fall into 13, but 9 gives
  // 31 and 27 gives 7. Codes from 127 up give 14, and the remaining printable signs, such as '#',
  // give 37.
  const Case cases[] = {
      {13, 0},  {27, 7},  {8, 8},   {9, 31},  {1, 13},   {3, 13},   {10, 13},  {31, 13},
      {127, 14}, {128, 14}, {200, 14}, {255, 14}, {32, 33}, {'A', 35}, {'Z', 35}, {'a', 35},
      {'z', 35}, {'0', 36}, {'9', 36}, {'!', 34}, {'"', 34}, {'\'', 34}, {'(', 34}, {')', 34},
      {'*', 34}, {'+', 34}, {',', 34}, {'-', 34}, {'.', 34}, {'/', 34}, {':', 34}, {';', 34},
      {'=', 34}, {'\\', 34}, {0, 38},  {'#', 37}, {'$', 37}, {'%', 37}, {'&', 37}, {'<', 37},
      {'>', 37}, {'?', 37}, {'@', 37}, {'[', 37}, {']', 37}, {'^', 37}, {'_', 37}, {'`', 37},
      {'{', 37}, {'|', 37}, {'}', 37}, {'~', 37},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyKey(c.Character, 0), c.KeyClass) << "character " << int(c.Character);
  }
}

TEST(ClassifyKey, ExtendedKeysByScanCode) {
  struct Case {
    uint8_t Scan;
    uint8_t KeyClass;
  };
  // The extended flag selects a different mapping: 13 and 27 are Enter and Esc as plain
  // characters, but as scan codes they fall to 37 like other unlisted ones. For F1 to F10 the
  // class is the scan code less 44, so 59 gives 15 and 68 gives 24.
  const Case cases[] = {
      {72, 1},   {80, 2},   {75, 3},   {77, 4},   {73, 5},   {81, 6},   {71, 9},  {79, 10},
      {82, 11},  {83, 12},  {59, 15},  {60, 16},  {64, 20},  {68, 24},  {115, 25}, {116, 26},
      {119, 27}, {117, 28}, {132, 29}, {118, 30}, {15, 32},  {45, 37},  {58, 37}, {69, 37},
      {13, 37},  {27, 37},  {0, 37},   {133, 37}, {255, 37},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyKey(c.Scan, 1), c.KeyClass) << "scan code " << int(c.Scan);
  }
}

TEST_F(KeyboardTest, RecordsInEachMode) {
  struct Case {
    const char* What;
    Key Pressed;
    uint8_t Mode;
    uint8_t Character, Extended, KeyClass;
  };
  // Mode 0 classifies both kinds of key, mode 1 still classifies a plain one, and modes 2 and 3
  // put 38 in the class. Extended keys in modes 1 and 3 are left to the next test, since they lose
  // their scan code.
  const Case cases[] = {
      {"Enter", {13, false}, 0, 13, 0, 0},
      {"Tab", {9, false}, 0, 9, 0, 31},
      {"Backspace", {8, false}, 0, 8, 0, 8},
      {"Esc", {27, false}, 0, 27, 0, 7},
      {"space", {32, false}, 0, 32, 0, 33},
      {"a", {'a', false}, 0, 97, 0, 35},
      {"Shift+A", {'A', false}, 0, 65, 0, 35},
      {"hash", {'#', false}, 0, 35, 0, 37},
      {"equals", {'=', false}, 0, 61, 0, 34},
      {"Ctrl+C", {3, false}, 0, 3, 0, 13},
      {"character 200", {200, false}, 0, 200, 0, 14},
      {"Up", {72, true}, 0, 72, 1, 1},
      {"F10", {68, true}, 0, 68, 1, 24},
      {"Shift+Tab", {15, true}, 0, 15, 1, 32},
      {"Alt+X", {45, true}, 0, 45, 1, 37},
      {"a, mode 1", {'a', false}, 1, 97, 0, 35},
      {"Up, mode 2", {72, true}, 2, 72, 1, 38},
      {"a, mode 2", {'a', false}, 2, 97, 0, 38},
      {"a, mode 3", {'a', false}, 3, 97, 0, 38},
  };
  for (const Case& c : cases) {
    const KeyRecord r = Read(c.Pressed, c.Mode);
    const KeyRecord want{c.Character, c.Extended, c.KeyClass};
    EXPECT_TRUE(KeysEqual(r, want)) << c.What << ": " << Show(r);
    EXPECT_TRUE(KeysEqual(Keyboard.LastKey, r)) << c.What;
  }
  // A scan code left behind by one of the extended keys would still be waiting here.
  EXPECT_FALSE(plat::KeyPressed());
}

// Modes 1 and 3 throw the scan code away, so the next read is the next key.
TEST_F(KeyboardTest, ExtendedKeyInModesOneAndThreeKeepsOnlyClassThirtyEight) {
  for (uint8_t mode : {1, 3}) {
    headless::QueueExtended(72);
    headless::QueueKey('b');
    KeyRecord r{0xEE, 0xEE, 0xEE};
    ReadKeyRecord(r, static_cast<KeyRead>(mode));
    EXPECT_EQ(r.Character, 0) << int(mode);
    EXPECT_EQ(r.KeyClass, 38) << int(mode);
    EXPECT_EQ(Keyboard.LastKey.Character, 0) << int(mode);
    EXPECT_EQ(Keyboard.LastKey.KeyClass, 38) << int(mode);
    // Had the scan code 72 stayed in the queue, this read would return it as the plain character
    // 'H' instead of 'b'.
    ReadKeyRecord(r, static_cast<KeyRead>(mode));
    EXPECT_EQ(r.Character, 'b') << int(mode);
  }
}

TEST_F(KeyboardTest, NameOfEveryClass) {
  struct Case {
    Key Pressed;
    std::string Name;
  };
  const Case cases[] = {
      {{13, false}, std::string("<\xD9")},
      {{72, true}, "\x18"},
      {{80, true}, "\x19"},
      {{75, true}, "\x1B"},
      {{77, true}, "\x1A"},
      {{73, true}, "PgUp"},
      {{81, true}, "PgDn"},
      {{27, false}, "Esc"},
      {{8, false}, "Bksp"},
      {{71, true}, "Home"},
      {{79, true}, "End"},
      {{82, true}, "Ins"},
      {{83, true}, "Del"},
      {{3, false}, "\x03"},
      {{200, false}, "\xC8"},
      {{59, true}, "F1"},
      {{60, true}, "F2"},
      {{63, true}, "F5"},
      {{67, true}, "F9"},
      {{68, true}, "F10"},
      {{115, true}, "\x1B"},  // Ctrl+Left, named like Left
      {{116, true}, "\x1A"},
      {{119, true}, "Home"},
      {{117, true}, "End"},
      {{132, true}, "PgUp"},
      {{118, true}, "PgDn"},
      {{9, false}, "Tab"},
      {{15, true}, "BkTab"},
      {{32, false}, "Spc"},
      {{'=', false}, "="},
      {{'q', false}, "q"},
      {{'Q', false}, "Q"},
      {{'7', false}, "7"},
      {{'~', false}, "~"},
      {{45, true}, "-"},  // Alt+X: its scan code shown as a character
  };
  for (const Case& c : cases) {
    // Names depend on the class, so the keys are read in mode 0, which fills it in.
    const KeyRecord r = Read(c.Pressed, 0);
    EXPECT_EQ(KeyName(r), c.Name) << Show(r);
  }
  // Class 38 has no name even when the character is printable, so a key read in mode 2 or 3 can't
  // be shown by name.
  EXPECT_EQ(KeyName(KeyRecord{'a', 0, 38}), "");
  EXPECT_EQ(KeyName(Read({72, true}, 3)), "");
}

TEST(KeysEqual, AllThreeBytesCount) {
  const KeyRecord e{101, 0, 35};
  EXPECT_TRUE(KeysEqual(e, KeyRecord{101, 0, 35}));
  EXPECT_FALSE(KeysEqual(e, KeyRecord{69, 0, 35}));  // case matters
  // The code 72 is the Up arrow when extended and 'H' when plain; comparing characters alone would
  // confuse them.
  EXPECT_FALSE(KeysEqual(KeyRecord{72, 1, 1}, KeyRecord{72, 0, 35}));
  // The same key read with and without classification differs in its class only, and that is
  // enough to make the records unequal.
  EXPECT_FALSE(KeysEqual(KeyRecord{'a', 0, 35}, KeyRecord{'a', 0, 38}));
}

TEST_F(KeyboardTest, EachDefaultIsTheRecordItsKeyReadsAs) {
  // Player 1 has entries 0 to 7 and player 2 has 8 to 15, each in the order Up, Down, Lower,
  // Rotate, Drop and the three Shopping keys.
  const Key keys[16] = {{'e', false}, {'c', false}, {'f', false}, {'d', false},
                        {' ', false}, {9, false},   {'q', false}, {'w', false},
                        {'8', false}, {'2', false}, {'4', false}, {'5', false},
                        {13, false},  {'/', false}, {'*', false}, {'-', false}};
  const char* const names[16] = {"e", "c", "f", "d", "Spc", "Tab", "q", "w",
                                 "8", "2", "4", "5", "<\xD9", "/", "*", "-"};
  for (int i = 0; i < 16; ++i) {
    // KeysEqual also compares the class, so a default with the wrong class would never match its
    // own key as read in mode 0.
    EXPECT_TRUE(KeysEqual(Read(keys[i], 0), DefaultBindings[i])) << i;
    EXPECT_EQ(KeyName(DefaultBindings[i]), names[i]) << i;
  }
}

TEST_F(KeyboardTest, InstallDefaultBindingsFillsTheFieldsOfTheSameName) {
  Players[1] = PlayerRecord{};
  Players[2] = PlayerRecord{};
  InstallDefaultBindings();
  struct Case {
    int Player;
    // A pointer to member lets one loop check each named field against its table entry.
    KeyRecord KeyBindings::*Field;
    int Entry;
  };
  const Case cases[] = {
      {1, &KeyBindings::UpKey, 0},        {1, &KeyBindings::DownKey, 1},
      {1, &KeyBindings::LowerKey, 2},     {1, &KeyBindings::RotateKey, 3},
      {1, &KeyBindings::DropKey, 4},      {1, &KeyBindings::Shopping1Key, 5},
      {1, &KeyBindings::Shopping2Key, 6}, {1, &KeyBindings::Shopping3Key, 7},
      {2, &KeyBindings::UpKey, 8},        {2, &KeyBindings::DownKey, 9},
      {2, &KeyBindings::LowerKey, 10},    {2, &KeyBindings::RotateKey, 11},
      {2, &KeyBindings::DropKey, 12},     {2, &KeyBindings::Shopping1Key, 13},
      {2, &KeyBindings::Shopping2Key, 14}, {2, &KeyBindings::Shopping3Key, 15},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(KeysEqual(Bindings[c.Player].*c.Field, DefaultBindings[c.Entry])) << c.Entry;
  }
  // Lower and Rotate are checked against literal characters as well, so swapping the two entries
  // in DefaultBindings itself would also be noticed.
  EXPECT_EQ(Bindings[1].LowerKey.Character, 'f');
  EXPECT_EQ(Bindings[1].RotateKey.Character, 'd');
  EXPECT_EQ(KeyName(Bindings[2].DropKey), std::string("<\xD9"));
  EXPECT_TRUE(KeysEqual(Read({9, false}, 0), Bindings[1].Shopping1Key));
  EXPECT_FALSE(KeysEqual(Read({8, false}, 0), Bindings[1].Shopping1Key));
}

TEST_F(KeyboardTest, ErrorBeepOnlyWhenEnabled) {
  // While disabled, the beep must cost no time either, not just stay silent.
  ErrorBeep();
  EXPECT_TRUE(Tones().empty());
  EXPECT_EQ(headless::NowMs(), 0u);
  Keyboard.ErrorBeepEnabled = 1;
  ErrorBeep();
  // One beep is 20 ms at 100 Hz and 20 ms at 150 Hz, then silence: three log entries and 40 ms,
  // the figures the next test multiplies.
  EXPECT_EQ(Tones(), (ToneLog{{0, 100}, {20, 150}, {40, 0}}));
}

TEST_F(KeyboardTest, WaitForCharBeepsOncePerOtherKey) {
  for (uint8_t enabled : {0, 1}) {
    // Puts the clock and the tone log back to zero, so the second pass doesn't count what the
    // first one left.
    headless::Reset();
    Keyboard.ErrorBeepEnabled = enabled;
    headless::QueueKey('a');
    headless::QueueExtended(72);
    headless::QueueKey(' ');
    headless::QueueKey(27);
    headless::QueueKey('z');
    WaitForChar(27);
    EXPECT_EQ(Keyboard.LastKey.Character, 27);
    // The keys before Esc are 'a', Up and space. Up is two bytes but one key, so it beeps once:
    // three beeps make 9 log entries and 120 ms.
    const size_t beeps = enabled ? 3 : 0;
    EXPECT_EQ(Tones().size(), 3 * beeps) << int(enabled);
    EXPECT_EQ(headless::NowMs(), 40 * beeps);
    // The key after Esc is still waiting.
    KeyRecord next;
    ReadKeyRecord(next, KeyRead::Classified);
    EXPECT_EQ(next.Character, 'z');
  }
}

TEST_F(KeyboardTest, WaitForCharEndsOnAnExtendedKeyWithThatScanCode) {
  // With the beep on, a rejected key would leave a trace in the tone log.
  Keyboard.ErrorBeepEnabled = 1;
  headless::QueueExtended(72);
  // The match is on the character byte alone: Up is accepted here although 72 is also the code of
  // 'H'.
  WaitForChar(72);
  EXPECT_TRUE(Tones().empty());
  EXPECT_EQ(Keyboard.LastKey.Extended, 1);
}

TEST_F(KeyboardTest, WaitForKeyDiscardsEveryWaitingKey) {
  // Keys are queued before the call because a blocking read on an empty queue ends the process on
  // this backend.
  headless::QueueKey('a');
  headless::QueueExtended(80);
  headless::QueueKey(13);
  WaitForKey();
  EXPECT_FALSE(plat::KeyPressed());
}

TEST_F(KeyboardTest, FlushKeys) {
  FlushKeys();  // nothing waiting: returns at once
  EXPECT_FALSE(plat::KeyPressed());
  headless::QueueText("abc");
  headless::QueueExtended(59);
  FlushKeys();
  EXPECT_FALSE(plat::KeyPressed());
}

TEST_F(KeyboardTest, StartUpTurnsTheErrorBeepOff) {
  // The fixture has already run InitKeyboard, so the flag must be set first for the second call to
  // have something to clear.
  Keyboard.ErrorBeepEnabled = 1;
  InitKeyboard();
  EXPECT_EQ(Keyboard.ErrorBeepEnabled, 0);
}

}  // namespace
