// The program's start-up, shared by the whole program (program.cpp) and a
// server's lone match, which reads no files.
#include "engine/match.h"
#include "frontend/frontend.h"
#include "input/keyboard.h"
#include "platform/platform.h"
#include "screen/textscreen.h"
#include "shop/shop.h"
#include "sound/music.h"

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
