// The options menu: music and sound switches, monitor mode, showing,
// redefining and resetting the key bindings, and who the computer plays.
//
// Screen positions are (column, line), 1-based, on the 80x25 text page.
#include <algorithm>
#include <string>

#include "engine/match.h"
#include "frontend/frontend.h"
#include "input/keyboard.h"
#include "net/net.h"
#include "platform/platform.h"
#include "screen/textscreen.h"

namespace {

// The trailing blanks cover the longer text when a value changes in place.
const char* const OnOffText[2] = {"Off", "On "};
const char* const MonitorModeText[2] = {"Mono ", "Color"};

void DrawOptionLabels() {
  plat::ClrScr();
  WriteAt(31, 1, "Options Menu", 7, 0);
  struct Item {
    int Line;
    const char* Label;
  };
  const Item items[7] = {{4, "Game Music:"}, {7, "Sound"},  {10, "Monitor Mode"},
                         {13, "Display Keys"}, {16, "Keys:"}, {19, "Reset Key Settings"},
                         {22, "Exit Options"}};
  for (const Item& item : items) {
    WriteAt(12, item.Line, std::string_view(item.Label, 1), 4, 0);
    WriteAt(13, item.Line, item.Label + 1, 7, 0);
  }
}

// The computer's items stand in the right half, beside the first two
// items; the boxes of the key settings and messages cover that area, so
// they are written again on every pass, labels too.
constexpr int ComputerItemsColumn = 46;
constexpr int ComputerValuesColumn = 64;

// The choices in the order C cycles through them: None, Player 2, Player 1,
// Both. Trailing blanks cover a longer value.
const char* const ComputerText[4] = {"None    ", "Player 2", "Player 1", "Both    "};

// The Level item's value is written at least this wide, and as wide as
// the widest name shown since the labels were drawn, so a shorter name
// covers a longer one without touching cells no name has used.
constexpr size_t LevelWidth = 6;
size_t LevelShownWidth = LevelWidth;

int ComputerIndex() {
  return Opponents.Computer[1] ? (Opponents.Computer[2] ? 3 : 2) : (Opponents.Computer[2] ? 1 : 0);
}

void CycleComputer() {
  const int next = (ComputerIndex() + 1) % 4;
  Opponents.Computer[1] = next >= 2;
  Opponents.Computer[2] = next == 1 || next == 3;
}

// The level of the computer the choice seats (player 2's when none or
// both); LevelCount ("Mixed") when both play at different levels.
int LevelIndex() {
  if (Opponents.Computer[1] && Opponents.Computer[2] && Opponents.Levels[1] != Opponents.Levels[2])
    return bot::LevelCount;
  return static_cast<int>(Opponents.Levels[Opponents.Computer[1] && !Opponents.Computer[2] ? 1 : 2]);
}

// From "Mixed" both computers go to Normal, as they did before the ladder grew.
void CycleLevel() {
  const int index = LevelIndex();
  const auto next =
      index == bot::LevelCount ? bot::Level::Normal : static_cast<bot::Level>((index + 1) % bot::LevelCount);
  Opponents.Levels[1] = Opponents.Levels[2] = next;
}

// The Level item's value: the level's name, capitalized, or "Mixed".
std::string LevelText() {
  const int index = LevelIndex();
  std::string text = "Mixed";
  if (index < bot::LevelCount) {
    text = bot::LevelName(static_cast<bot::Level>(index));
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
  }
  LevelShownWidth = std::max(LevelShownWidth, text.size());
  text.resize(LevelShownWidth, ' ');
  return text;
}

void DrawComputerItems() {
  WriteAt(ComputerItemsColumn, 4, "C", 4, 0);
  WriteAt(ComputerItemsColumn + 1, 4, "omputer Player", 7, 0);
  WriteAt(ComputerValuesColumn, 4, ComputerText[ComputerIndex()], 7, 0);
  WriteAt(ComputerItemsColumn, 7, "L", 4, 0);
  WriteAt(ComputerItemsColumn + 1, 7, "evel", 7, 0);
  WriteAt(ComputerValuesColumn, 7, LevelText(), 7, 0);
}

void DrawOptionValues() {
  WriteAt(35, 4, OnOffText[Settings.MusicOn != 0], 7, 0);
  WriteAt(35, 7, OnOffText[Settings.SoundOn != 0], 7, 0);
  WriteAt(35, 10, MonitorModeText[Settings.MonitorMode != 0], 7, 0);
  DrawComputerItems();
}

void ShowDefaultsMessage() {
  DrawBox(39, 7, 73, 9, 6, 0);
  WriteAt(40, 8, "The Keys Have Been Set to Default", 6, 0);
  WaitForKey();
  for (int line = 7; line <= 9; ++line) DrawHorizontalRun(39, line, 35, 0, 0, ' ');
}

}  // namespace

void ToggleMonitorMode() {
  Settings.MonitorMode = Settings.MonitorMode != 0 ? 0 : 1;
  SetMonitorMode(Settings.MonitorMode);
}

void OptionsMenu() {
  uint8_t menuKey = 'M';  // so that the first pass draws the whole screen
  net::ShowCodes(true);   // a host's codes, on its own terminal only
  while (menuKey != 'E') {
    if (menuKey == 'M') {
      DrawOptionLabels();
      LevelShownWidth = LevelWidth;
    }
    DrawOptionValues();
    ReadKeyRecord(Match.CurrentKey, KeyRead::Menu);
    menuKey = UpperCase(Match.CurrentKey.Character);
    switch (menuKey) {
      case 'G': Settings.MusicOn = Settings.MusicOn != 0 ? 0 : 1; break;
      case 'S': Settings.SoundOn = Settings.SoundOn != 0 ? 0 : 1; break;
      case 'M': ToggleMonitorMode(); break;
      case 'C': CycleComputer(); break;
      case 'L': CycleLevel(); break;
      case 'D': KeySettingsScreen(true); break;
      case 'K':
        do {
          KeySettingsScreen(false);
        } while (!KeysUnique());
        break;
      case 'R':
        InstallDefaultBindings();
        ShowDefaultsMessage();
        break;
      default: break;
    }
  }
  net::ShowCodes(false);
}
