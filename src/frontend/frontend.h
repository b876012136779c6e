// Front end: program start-up and shutdown, the settings file, the main menu
// and credits, the options menu, the key settings screen, intro and farewell,
// and who plays each side for this run.
#pragma once

#include <cstdint>
#include <string>

#include "bot/bot.h"
#include "frontend/cmdline.h"
#include "input/keyboard.h"

// The program: start-up, intro, main menu, shutdown. The entries' start
// sequence calls it after starting the machine; it ends the process itself.
[[noreturn]] void ProgramMain(const ProgramOptions& options);

// Who the computer plays and how well: from the command line and the
// options menu, for this run only (never saved).
struct ComputerChoice {
  bool Computer[3];  // the computer plays player p (index 0 unused)
  bot::Level Levels[3];
};
extern ComputerChoice Opponents;
// Seats the computer where Opponents says, a host's remote player at its
// side, the keyboard at the other sides.
void SeatPlayers();


// The game's start-up: keyboard, adapter, music, random seed, bindings and
// pieces; with files, the settings file and the shop picture's file are read
// (not for a server's match, whose folder is the server's).
void StartUp(bool files);

// One game and nothing around it (a server's match process): the start-up
// with no files read (sound, music and colour on), no intro, no menus; the
// sides played as Seats has them; returns after the game-over page.
void PlayLoneMatch();

void LoadSettings();
// Saves the settings: empty when saved, or when a read-only file or folder
// keeps them from being saved; otherwise a one-line note for the player
// saying why they were not.
std::string SaveSettings();
void MainMenu();
void ShowCredits();

void OptionsMenu();
void ToggleMonitorMode();

void KeySettingsScreen(bool displayOnly);
bool KeysUnique();

// The keys seen so far by KeysUnique: room for both players' sixteen.
struct KeySet {
  KeyRecord Keys[16];
  int Count;
};
// Adds key unless an equal one is already in the set; false when it was.
bool AddKeyToSet(KeySet& set, const KeyRecord& key);

void ShowIntro(uint8_t soundOn);
void ShowFarewell();
