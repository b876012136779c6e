// Starting the game's machinery, for the program and for a server's match
// process (which plays one match and nothing else), in a file of its own so
// a match process needs nothing of the program's menus.
#include "engine/match.h"
#include "frontend/frontend.h"
#include "input/keyboard.h"
#include "platform/platform.h"
#include "screen/textscreen.h"
#include "shop/shop.h"
#include "sound/music.h"

// files: the settings file and the shop picture's file are read (not for a
// server's match, whose folder is the server's).
void StartUp(bool files) {
  InitKeyboard();
  DetectAdapter();
  InitMusic();
  Keyboard.ErrorBeepEnabled = 1;
  Settings.SoundOn = 1;
  Settings.MusicOn = 1;
  plat::Randomize();
  DisableBreakCheck();
  if (files) LoadSettings();
  else Settings.MonitorMode = 1;
  SetMonitorMode(Settings.MonitorMode);
  // ShopImage starts as the built-in picture; the file, if any, replaces it.
  if (files) LoadScreenImage(ShopImage, "ZELKOVAR.BIN");
  HideCursor();
  InstallDefaultBindings();
  BuildRings();
}

void PlayLoneMatch() {
  StartUp(false);
  PlayMatch();
}
