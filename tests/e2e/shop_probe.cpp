// Test-only program for the end-to-end tests: the game's start-up on the
// terminal backend, then straight into the shop between rounds (which in
// the game is reached only by winning a round by pushes), with 10 Bucks
// for each player. Esc leaves the shop; the settings are then saved as at
// the game's normal end, and the program exits 0.
#include <cstring>

#include "engine/match.h"
#include "frontend/frontend.h"
#include "input/keyboard.h"
#include "platform/platform.h"
#include "screen/textscreen.h"
#include "shop/shop.h"
#include "sound/music.h"

void ProgramMain(const ProgramOptions&) {
  InitKeyboard();
  DetectAdapter();
  InitMusic();
  Keyboard.ErrorBeepEnabled = 1;
  plat::Randomize();
  DisableBreakCheck();
  LoadSettings();
  SetMonitorMode(Settings.MonitorMode);
  std::memcpy(&ShopImage, BuiltInShopImage, sizeof ShopImage);
  HideCursor();
  InstallDefaultBindings();
  ResetFeatures(PlayerShoppers);
  for (int p = 1; p <= 2; ++p) Players[p].Bucks = 10;
  VisitShop();
  SaveSettings();
  RestoreCursor();
  plat::ClrScr();
  plat::Exit(0);
}
