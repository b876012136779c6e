// Front end: program start-up and shutdown, the settings file, the main menu
// and credits, the options menu, the key settings screen, intro and farewell.
#pragma once

#include <cstdint>

// The program: start-up, intro, main menu, shutdown. Both backends' main()
// call it after starting the machine; it ends the process itself.
[[noreturn]] void ProgramMain();

void LoadSettings();
void SaveSettings();
void MainMenu();
void ShowCredits();

void OptionsMenu();
void ToggleMonitorMode();

void KeySettingsScreen(bool displayOnly);
bool KeysUnique();

void ShowIntro(uint8_t soundOn);
void ShowFarewell();
