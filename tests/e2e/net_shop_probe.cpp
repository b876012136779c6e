// Test-only program for the network end-to-end tests: the game's start-up
// on the terminal backend, hosting as --host says, then straight into the
// shop between rounds with 10 Bucks for each player and the remote player
// seated. Esc on the host's keyboard leaves the shop and the program exits 0.
#include <cstring>

#include "engine/match.h"
#include "frontend/frontend.h"
#include "input/keyboard.h"
#include "net/net.h"
#include "platform/platform.h"
#include "screen/textscreen.h"
#include "shop/shop.h"
#include "sound/music.h"

void ProgramMain(const ProgramOptions&) {
  InitKeyboard();
  DetectAdapter();
  InitMusic();
  plat::Randomize();
  DisableBreakCheck();
  std::memcpy(&ShopImage, BuiltInShopImage, sizeof ShopImage);
  HideCursor();
  InstallDefaultBindings();
  ResetFeatures(PlayerShoppers);
  for (int p = 1; p <= 2; ++p) Players[p].Bucks = 10;
  net::SeatRemotePlayer();
  VisitShop();
  RestoreCursor();
  plat::ClrScr();
  plat::Exit(0);
}
