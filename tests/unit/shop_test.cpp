// The shop between rounds: the purchase table, the refusals, the key handling
// of the shop loop, the status lines and the jingle.
//
// Screen positions are (column, line), 1-based. Keys reach the open shop
// through a headless script, so they arrive after the shop has flushed the
// keyboard.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/headless/driver.h"
#include "shop/shop.h"
#include "unit/round_fixture.h"
#include "unit/shop_fixture.h"

namespace {

using duel::ScreenAttr;
using duel::ScreenChar;
using duel::ScreenText;

// The attribute byte is background times 16 plus foreground: 15 mod 8 is 7, and 7 * 16 + 1 gives
// 0x71.
constexpr uint8_t Highlight = 0x71;  // colour 1 on 15: the console keeps background 15 mod 8

// Each test gets a fresh duel with the starting features and its own temporary file, which the
// headless script takes as its sink.
class ShopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    duel::ResetDuel();
    ResetFeatures(PlayerShoppers);
    // With this flag on, an empty tone list in a test can't be put down to the error beep being
    // disabled.
    Keyboard.ErrorBeepEnabled = 1;
    sink_ = std::tmpfile();
  }
  // The script holds the sink, so it is stopped before the file is closed. Closing a tmpfile also
  // deletes it.
  void TearDown() override {
    headless::StopScript();
    std::fclose(sink_);
  }

  // This member hides the free function of the same name, hence the duel:: in the call. A script
  // that fails to parse ends only the free helper: its ASSERT records the failure and returns, and
  // the test body carries on.
  void RunShopWith(const std::string& scriptText) { duel::RunShopWith(scriptText, sink_); }

  std::FILE* sink_ = nullptr;
};

// ---- The purchase table ----------------------------------------------------------

enum class Feature { Speed, PieceSet, Preview, Lower };

// Widens the signed Speed and the unsigned fields to int, so that one table can compare them all.
int Get(int p, Feature f) {
  const PlayerRecord& r = Players[p];
  switch (f) {
    case Feature::Speed: return r.Speed;
    case Feature::PieceSet: return r.PieceSet;
    case Feature::Preview: return r.Preview;
    case Feature::Lower: return r.LowerEnabled;
  }
  // Not reached for the four enumerators; it gives the function a value on every path.
  return 0;
}

// Counterpart of Get. Speed is cast to a signed type because it runs below zero, down to -2.
void Set(int p, Feature f, int v) {
  PlayerRecord& r = Players[p];
  switch (f) {
    case Feature::Speed: r.Speed = static_cast<int8_t>(v); break;
    case Feature::PieceSet: r.PieceSet = static_cast<uint8_t>(v); break;
    case Feature::Preview: r.Preview = static_cast<uint8_t>(v); break;
    case Feature::Lower: r.LowerEnabled = static_cast<uint8_t>(v); break;
  }
}

// One key press and its outcome. Before and After belong to the player whose feature changes, the
// Bucks to the buyer. Binding is a pointer to member, so a row names the action and the test looks
// up the actual key. In "up speeds the opponent" player 2 presses Up, player 1's speed goes from 1
// to 2, and player 2's Bucks from 4 to 0.
struct PurchaseCase {
  const char* Name;
  int Buyer;
  KeyRecord KeyBindings::*Binding;
  Feature What;
  bool ForOpponent;
  int Before;
  uint8_t BucksBefore;
  int After;
  uint8_t BucksAfter;
};

// Each action has at least one purchase and two refusals. The refusal at the limit leaves ample
// Bucks, so only the limit can cause it; the refusal for lack of Bucks is exactly one short of the
// price, as with 2 Bucks for Down at 3. Refused rows have equal values before and after.
const PurchaseCase PurchaseCases[] = {
    // Down: own speed -1 for 3.
    {"down slows own speed", 1, &KeyBindings::DownKey, Feature::Speed, false, 0, 10, -1, 7},
    {"down to the slowest with exact Bucks", 1, &KeyBindings::DownKey, Feature::Speed, false, -1, 3, -2, 0},
    {"down refused at -2", 1, &KeyBindings::DownKey, Feature::Speed, false, -2, 10, -2, 10},
    {"down refused for lack of Bucks", 1, &KeyBindings::DownKey, Feature::Speed, false, 0, 2, 0, 2},
    // Up: opponent's speed +1 for 4.
    {"up speeds the opponent", 2, &KeyBindings::UpKey, Feature::Speed, true, 1, 4, 2, 0},
    {"up refused at +2", 2, &KeyBindings::UpKey, Feature::Speed, true, 2, 10, 2, 10},
    {"up refused for lack of Bucks", 2, &KeyBindings::UpKey, Feature::Speed, true, 0, 3, 0, 3},
    // Rotate: own piece set -1 for 4.
    {"rotate lowers own piece set", 1, &KeyBindings::RotateKey, Feature::PieceSet, false, 1, 9, 0, 5},
    {"rotate refused at set 0", 1, &KeyBindings::RotateKey, Feature::PieceSet, false, 0, 9, 0, 9},
    {"rotate refused for lack of Bucks", 1, &KeyBindings::RotateKey, Feature::PieceSet, false, 2, 3, 2, 3},
    // Lower: opponent's piece set +1 for 5.
    {"lower raises the opponent's set", 1, &KeyBindings::LowerKey, Feature::PieceSet, true, 1, 5, 2, 0},
    {"lower refused at set 2", 1, &KeyBindings::LowerKey, Feature::PieceSet, true, 2, 9, 2, 9},
    {"lower refused for lack of Bucks", 2, &KeyBindings::LowerKey, Feature::PieceSet, true, 0, 4, 0, 4},
    // Drop: own preview on for 4.
    {"drop turns own preview on", 2, &KeyBindings::DropKey, Feature::Preview, false, 0, 4, 1, 0},
    {"drop refused when already on", 2, &KeyBindings::DropKey, Feature::Preview, false, 1, 9, 1, 9},
    {"drop refused for lack of Bucks", 1, &KeyBindings::DropKey, Feature::Preview, false, 0, 3, 0, 3},
    // Shopping 1: opponent's preview off for 5.
    {"shopping 1 turns the opponent's preview off", 1, &KeyBindings::Shopping1Key, Feature::Preview, true, 1, 6, 0, 1},
    {"shopping 1 refused when already off", 1, &KeyBindings::Shopping1Key, Feature::Preview, true, 0, 9, 0, 9},
    {"shopping 1 refused for lack of Bucks", 2, &KeyBindings::Shopping1Key, Feature::Preview, true, 1, 4, 1, 4},
    // Shopping 2: own Lower key on for 2.
    {"shopping 2 turns own Lower key on", 2, &KeyBindings::Shopping2Key, Feature::Lower, false, 0, 2, 1, 0},
    {"shopping 2 refused when already on", 2, &KeyBindings::Shopping2Key, Feature::Lower, false, 1, 9, 1, 9},
    {"shopping 2 refused for lack of Bucks", 1, &KeyBindings::Shopping2Key, Feature::Lower, false, 0, 1, 0, 1},
    // Shopping 3: opponent's Lower key off for 3.
    {"shopping 3 turns the opponent's Lower key off", 2, &KeyBindings::Shopping3Key, Feature::Lower, true, 1, 3, 0, 0},
    {"shopping 3 refused when already off", 2, &KeyBindings::Shopping3Key, Feature::Lower, true, 0, 9, 0, 9},
    {"shopping 3 refused for lack of Bucks", 1, &KeyBindings::Shopping3Key, Feature::Lower, true, 1, 2, 1, 2},
};

// The script name of a plain default binding.
std::string ScriptKeyName(const KeyRecord& key) {
  // These four characters need a bracketed name in the script; any other stands for itself. A key
  // without a character would give a string holding a zero byte, so only keys with a character fit
  // here.
  switch (key.Character) {
    case 9: return "<Tab>";
    case 13: return "<Enter>";
    case 27: return "<Esc>";
    case 32: return "<Space>";
    default: return std::string(1, static_cast<char>(key.Character));
  }
}

TEST_F(ShopTest, PurchaseTable) {
  for (const PurchaseCase& c : PurchaseCases) {
    SCOPED_TRACE(c.Name);
    // SetUp runs once for the whole table, so each row must clear what the row before it bought.
    duel::ResetDuel();
    ResetFeatures(PlayerShoppers);
    // 3 - p swaps the players: 1 becomes 2 and 2 becomes 1.
    int target = c.ForOpponent ? 3 - c.Buyer : c.Buyer;
    Set(target, c.What, c.Before);
    Players[c.Buyer].Bucks = c.BucksBefore;
    Players[3 - c.Buyer].Bucks = 50;
    const Feature all[] = {Feature::Speed, Feature::PieceSet, Feature::Preview, Feature::Lower};
    int otherBefore[4];
    // Snapshot of the player who should not change. When the purchase acts on the opponent, that
    // is the buyer, so a feature changed on the wrong side shows up.
    for (int f = 0; f < 4; ++f) otherBefore[f] = Get(3 - target, all[f]);
    const KeyRecord key = Bindings[c.Buyer].*c.Binding;

    // The first wait puts the key after the shop's keyboard flush; the second leaves time for the
    // purchase before Esc closes the shop.
    RunShopWith("wait 100 ms\nkey " + ScriptKeyName(key) + "\nwait 100 ms\nkey <Esc>");

    EXPECT_EQ(Get(target, c.What), c.After);
    EXPECT_EQ(Players[c.Buyer].Bucks, c.BucksAfter);
    if (c.ForOpponent) {
      EXPECT_EQ(Players[target].Bucks, 50) << "the target never pays";
    }
    for (int f = 0; f < 4; ++f)
      EXPECT_EQ(Get(3 - target, all[f]), otherBefore[f]) << "the other player's features stay";
    // The status shows the buyer's Bucks as the purchase left them.
    int line = 23 + c.Buyer;
    // Only as many characters as the figure has digits are compared: "7  " is cut to "7". Stale
    // digits after it are the concern of BucksFigureLeavesNoStaleDigit.
    EXPECT_EQ(ScreenText(21, line, 3).substr(0, std::to_string(c.BucksAfter).size()),
              std::to_string(c.BucksAfter));
  }
}

TEST_F(ShopTest, KeyBoundForBothPlayersBuysForPlayerOneFirst) {
  // Player 1's Up (opponent +1) and player 2's Down (own -1) on one key, with
  // player 2 at +2: first come, first served decides the outcome.
  Bindings[2].DownKey = Bindings[1].UpKey;
  // At the limit the order shows in the result. Were player 2 served first, the speed would go 2,
  // 1 and back to 2, and player 1 would be left with 6 Bucks instead of 10.
  Players[2].Speed = 2;
  Players[1].Bucks = 10;
  Players[2].Bucks = 10;
  RunShopWith("wait 100 ms\nkey e\nwait 100 ms\nkey <Esc>");
  EXPECT_EQ(Players[2].Speed, 1) << "player 1's purchase was refused at +2, then player 2 bought -1";
  EXPECT_EQ(Players[1].Bucks, 10);
  EXPECT_EQ(Players[2].Bucks, 7);
}

// Esc is the only key sent, so it has to do both jobs: the purchase takes 5 Bucks to 3, and the
// shop must still close before the script runs out.
TEST_F(ShopTest, EscBoundAsPurchaseKeyBuysAndClosesTheShop) {
  Bindings[1].Shopping2Key = KeyRecord{27, 0, 7};
  Players[1].Bucks = 5;
  RunShopWith("wait 100 ms\nkey <Esc>");
  EXPECT_EQ(Players[1].LowerEnabled, 1);
  EXPECT_EQ(Players[1].Bucks, 3);
}

TEST_F(ShopTest, KeysTypedBeforeTheShopOpenedBuyNothing) {
  Players[1].Bucks = 10;
  headless::Script script;
  std::string error;
  ASSERT_TRUE(headless::ParseScript("wait 100 ms\nkey <Esc>\nwait 60000 ms", script, error));
  headless::StartScript(script, sink_);
  DetectAdapter();
  // Queued after StartScript, which resets the machine, and before VisitShop, so the keys are
  // already waiting when the shop opens. 10 Bucks would pay for any single purchase, so a refusal
  // can't hide a key that got through.
  headless::QueueText("cdq");
  VisitShop();
  EXPECT_EQ(Players[1].Bucks, 10);
  EXPECT_EQ(Players[1].Speed, 0);
  EXPECT_EQ(Players[1].PieceSet, 1);
  EXPECT_EQ(Players[1].LowerEnabled, 0);
}

TEST_F(ShopTest, UnboundKeysDoNothingSilently) {
  Players[1].Bucks = 10;
  Players[2].Bucks = 10;
  // Enter sits among the unbound keys on purpose of the count: player 2 pays 4 of 10 and keeps 6,
  // so any further purchase by the other keys would show in the Bucks.
  RunShopWith("wait 100 ms\nkey z <Enter> x <Up> <F1>\nwait 100 ms\nkey <Esc>");
  EXPECT_EQ(Players[1].Bucks, 10);
  EXPECT_EQ(Players[2].Bucks, 6) << "Enter is player 2's Drop: preview on for 4";
  EXPECT_EQ(Players[2].Preview, 1);
  EXPECT_TRUE(headless::Tones().empty()) << "no beeps with the sound off";
}

TEST_F(ShopTest, ResetFeaturesGivesTheStartingValues) {
  // Every value set here differs from its starting value, so a field that ResetFeatures skipped
  // would fail below.
  for (int p = 1; p <= 2; ++p) {
    Players[p].Bucks = 200;
    Players[p].PieceSet = 2;
    Players[p].Preview = 1;
    Players[p].Speed = -2;
    Players[p].LowerEnabled = 1;
  }
  ResetFeatures(PlayerShoppers);
  for (int p = 1; p <= 2; ++p) {
    EXPECT_EQ(Players[p].Bucks, 0);
    EXPECT_EQ(Players[p].PieceSet, 1);
    EXPECT_EQ(Players[p].Preview, 0);
    EXPECT_EQ(Players[p].Speed, 0);
    EXPECT_EQ(Players[p].LowerEnabled, 0);
  }
}

// ---- The status lines ------------------------------------------------------------

uint8_t ImageChar(int column, int line) { return ShopImage.Cells[2 * ((line - 1) * 80 + column - 1)]; }
uint8_t ImageAttr(int column, int line) { return ShopImage.Cells[2 * ((line - 1) * 80 + column - 1) + 1]; }

// The other status tests rely on this layout: speeds -2 to 2 at columns 32 to 36, piece sets 0 to
// 2 at 47 to 49, and blanks where the Bucks figure goes.
TEST_F(ShopTest, ThePictureHoldsTheMarksTheStatusNeeds) {
  EXPECT_EQ(0, std::memcmp(&ShopImage, BuiltInShopImage, sizeof ShopImage)) << "starts as the built-in picture";
  std::string speed, sets;
  for (int column = 32; column <= 36; ++column) speed += static_cast<char>(ImageChar(column, 24));
  for (int column = 47; column <= 49; ++column) sets += static_cast<char>(ImageChar(column, 24));
  EXPECT_EQ(speed, "SsNfF");
  EXPECT_EQ(sets, "\xFE\x04!");
  for (int line = 24; line <= 25; ++line)
    for (int column = 21; column <= 23; ++column) EXPECT_EQ(ImageChar(column, line), ' ');
}

TEST_F(ShopTest, BucksFigureLeavesNoStaleDigit) {
  Players[1].Bucks = 10;
  ShowShopStatus(PlayerShoppers);
  EXPECT_EQ(ScreenText(21, 24, 3), "10 ");
  EXPECT_EQ(ScreenAttr(21, 24), 0x02);
  EXPECT_EQ(ScreenAttr(22, 24), 0x02);
  // No ShowShopStatus follows, so Buy itself must redraw the status. 10 - 3 = 7 drops a digit,
  // which is what could leave the old 0 behind.
  Buy(PlayerShoppers, 1, Action::Down);  // 3 Bucks for a slower speed
  EXPECT_EQ(ScreenText(21, 24, 3), "7  ");
  EXPECT_EQ(ScreenAttr(22, 24), ImageAttr(22, 24)) << "column 22 is the picture again";
  EXPECT_EQ(Players[1].Speed, -1);
}

struct HighlightCase {
  int8_t Speed;
  uint8_t PieceSet;
  uint8_t Lower;
  uint8_t Preview;
};

TEST_F(ShopTest, HighlightsSitAtTheFeaturesPlaces) {
  // Together the cases cover each speed, each piece set and all four pairings of Lower and
  // Preview.
  const HighlightCase cases[] = {{-2, 0, 0, 0}, {-1, 1, 1, 0}, {0, 2, 0, 1}, {1, 1, 1, 1}, {2, 0, 0, 0}};
  for (const HighlightCase& c : cases) {
    for (int p = 1; p <= 2; ++p) {
      SCOPED_TRACE("player " + std::to_string(p) + " speed " + std::to_string(c.Speed));
      ResetFeatures(PlayerShoppers);
      int other = 3 - p;
      Players[p].Speed = c.Speed;
      Players[p].PieceSet = c.PieceSet;
      Players[p].LowerEnabled = c.Lower;
      Players[p].Preview = c.Preview;
      ShowShopStatus(PlayerShoppers);
      int line = 23 + p;
      for (int column = 32; column <= 36; ++column) {
        // Speed 0 is at column 34, so -2 lights column 32 and 2 lights column 36.
        bool lit = column == 34 + c.Speed;
        EXPECT_EQ(ScreenChar(column, line), ImageChar(column, 24)) << "column " << column;
        EXPECT_EQ(ScreenAttr(column, line), lit ? Highlight : ImageAttr(column, line)) << "column " << column;
      }
      for (int column = 47; column <= 49; ++column) {
        // Sets count from 0, so set 2 lights column 49.
        bool lit = column == 47 + c.PieceSet;
        EXPECT_EQ(ScreenChar(column, line), ImageChar(column, 24)) << "column " << column;
        EXPECT_EQ(ScreenAttr(column, line), lit ? Highlight : ImageAttr(column, line)) << "column " << column;
      }
      // "On" starts at column 59 and "Off" at 62. One is lit, and the other must keep the
      // picture's attribute.
      int lowerColumn = c.Lower ? 59 : 62;
      EXPECT_EQ(ScreenText(lowerColumn, line, c.Lower ? 2 : 3), c.Lower ? "On" : "Off");
      EXPECT_EQ(ScreenAttr(lowerColumn, line), Highlight);
      EXPECT_EQ(ScreenAttr(c.Lower ? 62 : 59, line), ImageAttr(c.Lower ? 62 : 59, line));
      int previewColumn = c.Preview ? 73 : 76;
      EXPECT_EQ(ScreenText(previewColumn, line, c.Preview ? 2 : 3), c.Preview ? "On" : "Off");
      EXPECT_EQ(ScreenAttr(previewColumn, line), Highlight);
      EXPECT_EQ(ScreenAttr(c.Preview ? 76 : 73, line), ImageAttr(c.Preview ? 76 : 73, line));
      // The other player keeps the starting features: N and character 4 lit.
      EXPECT_EQ(ScreenAttr(34, 23 + other), Highlight);
      EXPECT_EQ(ScreenAttr(48, 23 + other), Highlight);
    }
  }
}

TEST_F(ShopTest, MonochromeStatusIsGreyOnBlack) {
  SetMonitorMode(0);
  Players[2].Bucks = 42;
  ShowShopStatus(PlayerShoppers);
  EXPECT_EQ(ScreenText(21, 25, 2), "42");
  EXPECT_EQ(ScreenAttr(21, 25), 0x07);
  // Columns 34 and 62 are the places of speed 0 and Lower "Off", which would be highlighted in
  // colour.
  EXPECT_EQ(ScreenAttr(34, 25), 0x07);
  EXPECT_EQ(ScreenAttr(62, 25), 0x07);
}

TEST_F(ShopTest, StatusRestoresThePictureFirst) {
  WriteAt(1, 1, "junk", 12, 4);
  ShowShopStatus(PlayerShoppers);
  EXPECT_EQ(ScreenChar(1, 1), ImageChar(1, 1));
  EXPECT_EQ(ScreenAttr(1, 1), ImageAttr(1, 1));
  EXPECT_EQ(ScreenChar(40, 10), ImageChar(40, 10));
}

// ---- Music -------------------------------------------------------------------------

TEST_F(ShopTest, JingleLoopsWithSoundOnEvenWithMusicOff) {
  // The reverse of the settings in SilentWithSoundOff: together the two tests show that the jingle
  // follows SoundOn and not MusicOn.
  Settings.SoundOn = 1;
  Settings.MusicOn = 0;
  RunShopWith("wait 12000 ms\nkey <Esc>");
  const auto& tones = headless::Tones();
  // Must stop the test here, since front and back need at least one tone.
  ASSERT_FALSE(tones.empty());
  EXPECT_EQ(tones.front().Hz, 392u) << "the jingle's first note";
  // Silences are left out so that the three opening notes stand next to each other in the list.
  std::vector<headless::ToneEvent> sounding;
  for (const auto& t : tones)
    if (t.Hz != 0) sounding.push_back(t);
  int starts = 0;
  uint64_t lastStart = 0;
  // Writing the bound as i + 2 avoids the unsigned wrap that size() - 2 would give for fewer than
  // two notes.
  for (size_t i = 0; i + 2 < sounding.size(); ++i) {
    // Both jingles start with 392, 440, 493.
    if (sounding[i].Hz == 392 && sounding[i + 1].Hz == 440 && sounding[i + 2].Hz == 493) {
      ++starts;
      lastStart = sounding[i].Ms;
    }
  }
  EXPECT_EQ(starts, 5) << "three JingleA, one JingleB, then the jingle again";
  // The fifth start comes after 10 seconds, which is why the shop stays open for 12.
  EXPECT_GT(lastStart, 10000u);
  EXPECT_EQ(tones.back().Hz, 0u) << "the speaker is silent after the shop";
  EXPECT_FALSE(MusicBusy());
}

TEST_F(ShopTest, SilentWithSoundOff) {
  Settings.SoundOn = 0;
  Settings.MusicOn = 1;
  // The purchase still has to work in silence: c takes player 1's speed to -1.
  Players[1].Bucks = 10;
  RunShopWith("wait 3000 ms\nkey c\nwait 100 ms\nkey <Esc>");
  EXPECT_TRUE(headless::Tones().empty());
  EXPECT_EQ(Players[1].Speed, -1);
}

TEST_F(ShopTest, MusicLeftOverIsDroppedOnEntry) {
  Settings.SoundOn = 0;
  // These notes are pending before the shop opens; they must be neither played there nor still
  // queued afterwards.
  for (int k = 0; k < 3; ++k) QueueNote(5000, 100);
  RunShopWith("wait 1000 ms\nkey <Esc>");
  EXPECT_TRUE(headless::Tones().empty());
  EXPECT_FALSE(MusicBusy());
}

}  // namespace
