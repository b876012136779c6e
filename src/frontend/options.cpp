// The options menu: music and sound switches, monitor mode, showing,
// redefining and resetting the key bindings.
//
// Screen positions are (column, line), 1-based, on the 80x25 text page.
#include "engine/match.h"
#include "frontend/frontend.h"
#include "input/keyboard.h"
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

void DrawOptionValues() {
  WriteAt(35, 4, OnOffText[Settings.MusicOn != 0], 7, 0);
  WriteAt(35, 7, OnOffText[Settings.SoundOn != 0], 7, 0);
  WriteAt(35, 10, MonitorModeText[Settings.MonitorMode != 0], 7, 0);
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
  while (menuKey != 'E') {
    if (menuKey == 'M') DrawOptionLabels();
    DrawOptionValues();
    ReadKeyRecord(Match.CurrentKey, 3);
    menuKey = UpperCase(Match.CurrentKey.Character);
    switch (menuKey) {
      case 'G': Settings.MusicOn = Settings.MusicOn != 0 ? 0 : 1; break;
      case 'S': Settings.SoundOn = Settings.SoundOn != 0 ? 0 : 1; break;
      case 'M': ToggleMonitorMode(); break;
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
}
