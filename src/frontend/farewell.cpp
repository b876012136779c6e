// The farewell screen: thanks, the terms of distribution and the maker's
// address, shown until a key is pressed.
//
// Screen positions are (column, line), 1-based, on the 80x25 text page.
#include "frontend/frontend.h"
#include "input/keyboard.h"
#include "platform/platform.h"
#include "screen/textscreen.h"

namespace {

constexpr int BlinkingRed = 128 + 4;

constexpr PlacedText FarewellTexts[] = {
    {15, 1, "Thank you for Playing Version 1.0 of", 14},
    {30, 2, "Brickduel", 11},
    {5, 4, "If you enjoy this game,", 14},
    {30, 4, "SHARE IT FREELY", BlinkingRed},
    {46, 4, "with your friends.", 14},
    {11, 5, "Brickduel may be copied and given away as long as nothing", 14},
    {11, 6, "in it is changed and no money is asked for it. Bulletin", 14},
    {11, 7, "boards and disk libraries are welcome to carry it.", 14},
    {11, 12, "Please send your comments and suggestions to:", 14},
    {11, 15, "Quorvex Software                  E-Mail:", 3},
    {11, 16, "PO Box 4127                       quorvex@example.com", 3},
    {11, 17, "Harrowfield", 3},
    {11, 18, "KT 30917", 3},
    {2, 21, "Brickduel was written by Anselm T. Varrowby", 2},
    {2, 22, "Quorvex Software -- Games that fight back", 2},
};

}  // namespace

void ShowFarewell() {
  plat::ClrScr();
  WriteTexts(FarewellTexts);
  FlushKeys();
  WaitForKey();
  plat::ClrScr();
  plat::TextColor(7);
}
