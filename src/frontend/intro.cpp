// The intro: the maker's logo with a bouncing highlight bar, the title
// animation in two scrolling bands with falling tones, and the title screen
// with the jingle.
//
// Screen positions are (column, line), 1-based. While a band is the text
// window, WriteAt positions are relative to that band.
#include "frontend/art.h"
#include "frontend/frontend.h"
#include "input/keyboard.h"
#include "platform/platform.h"
#include "screen/textscreen.h"
#include "sound/music.h"

namespace {

constexpr int UpperBandTop = 1;
constexpr int UpperBandBottom = 12;
constexpr int LowerBandTop = 13;
constexpr int LowerBandBottom = 24;

void ShowLogo() {
  plat::TextBackground(0);
  plat::ClrScr();
  for (int i = 1; i <= LogoLines; ++i) WriteAt(4, i + 1, LogoArt[i - 1].View(), 7, 0);
  int bar = 1;
  int step = 1;
  while (!plat::KeyPressed()) {
    WriteAt(4, bar + 1, LogoArt[bar - 1].View(), 15, 0);
    plat::Delay(50);
    WriteAt(4, bar + 1, LogoArt[bar - 1].View(), 7, 0);
    bar += step;
    if (bar == LogoLines) step = -1;
    if (bar == 1) step = 1;
  }
  WaitForKey();
}

// The two copies of the title art slide in: the upper one down from the top
// edge, last line first; the lower one up from the bottom, first line first.
void AnimateTitle(uint8_t soundOn) {
  plat::ClrScr();
  QueueNote(0, 500);
  if (soundOn == 1) PlayJingle();
  for (int i = 1; i <= 12; ++i) {
    if (soundOn == 1) plat::Sound(220 - 5 * i);
    plat::Window(UpperBandTop, UpperBandBottom);
    plat::GotoXY(1, 1);
    plat::InsLine();
    if (i <= TitleLines) WriteAt(5, 1, TitleArt[TitleLines - i].View(), 4, 0);
    plat::Window(LowerBandTop, LowerBandBottom);
    plat::GotoXY(1, 1);
    plat::DelLine();
    if (i <= TitleLines) {
      WriteAt(5, LowerBandBottom - LowerBandTop + 1, TitleArt[i - 1].View(), 4, 0);
    }
    plat::Delay(130 - 8 * i);
  }
  if (soundOn == 1) plat::Sound(30);
  plat::Delay(200);
  plat::NoSound();
  plat::Delay(300);
  plat::Window(LowerBandTop, LowerBandBottom);
  plat::GotoXY(1, 1);
  plat::InsLine();
  plat::Window(1, plat::ScreenLines);
}

void ShowTitleScreen() {
  constexpr PlacedText TitleTexts[] = {
      {39, 13, "-vs-", 15},
      {38, 21, "DUEL", 15},
      {1, 25, "Version 1.0  (c) 1995 Quorvex Software", 15},
      {60, 25, "All Rights Reserved.", 15},
  };
  WriteTexts(TitleTexts);
  FlushKeys();
  while (!plat::KeyPressed()) ServiceMusic();
  WaitForKey();
  StopMusic();
}

}  // namespace

void ShowIntro(uint8_t soundOn) {
  ShowLogo();
  AnimateTitle(soundOn);
  ShowTitleScreen();
}
