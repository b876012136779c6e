// Program entry and exit, the main menu and the credits screen.
//
// Screen positions are (column, line), 1-based, on the 80x25 text page.
#include "engine/match.h"
#include "frontend/frontend.h"
#include "input/keyboard.h"
#include "platform/platform.h"
#include "screen/textscreen.h"
#include "shop/shop.h"
#include "sound/music.h"

namespace {

// A line end at the cursor: column 1 of the next line, scrolling the window
// when the cursor is on its last line.
void WriteLineEnd() {
  int line = plat::WhereY();
  plat::GotoXY(1, line + 1);
  if (plat::WhereY() == line) {
    plat::GotoXY(1, 1);
    plat::DelLine();
    plat::GotoXY(1, line);
  }
}

[[noreturn]] void ShutDown() {
  // Saved first, but the note is kept for the exit call, since the farewell screen would wipe it.
  // A failed write ends the program inside this call, so no later step runs.
  const std::string notSaved = SaveSettings();
  FreeRings();
  ShowFarewell();
  RestoreCursor();
  plat::TextColor(15);
  plat::Write(" ");
  WriteLineEnd();
  plat::ClrScr();
  plat::Exit(0, notSaved);
}

constexpr PlacedText MainMenuTitle[] = {
    {32, 2, "BRICKDUEL", 9},
    {21, 4, "Brought to you by", 9},
    {39, 4, "Quorvex Software", 12},
    {57, 4, "1995", 9},
    {26, 5, "Written by Anselm T. Varrowby", 9},
};

constexpr PlacedText CreditsTexts[] = {
    {30, 5, "Credits", 14},
    {27, 7, "Game Testers:", 4},
    {5, 8, "Marit Olvenhagen, Desmond Quill, Ysolde Brannick, Teodor Fenwhistle,", 15},
    {5, 9, "Perrin Ashcombe, Liesl Dunmoray and the Tuesday night crowd", 15},
    {1, 11, "The game tune \"Sideways Stomp\"", 9},
    {37, 11, "by", 4},
    {40, 11, "Corwin Haldane-Pike", 9},
    {1, 13, "The \"Coin Jingle\"", 9},
    {22, 13, "by", 4},
    {25, 13, "Anselm T. Varrowby", 9},
};

void DrawMainMenu() {
  plat::ClrScr();
  WriteTexts(MainMenuTitle);
  const char* const items[4] = {"Play Game", "Options", "Credits", "Xit to Dos"};
  for (int i = 0; i < 4; ++i) {
    WriteAt(35, 8 + i, std::string_view(items[i], 1), 14, 0);
    WriteAt(36, 8 + i, items[i] + 1, 1, 0);
  }
}

}  // namespace

void ProgramMain(const ProgramOptions& options) {
  for (int p = 1; p <= 2; ++p) {
    Opponents.Computer[p] = options.Computer[p];
    Opponents.Levels[p] = options.Levels[p];
  }
  // Must precede the intro, which takes the sound switch from the settings read here.
  StartUp(true);
  ShowIntro(Settings.SoundOn);
  MainMenu();
  ShutDown();
}

void MainMenu() {
  bool redraw = true;
  for (;;) {
    if (redraw) DrawMainMenu();
    // Each choice that draws over the menu leaves this set; an unknown key clears it, so the menu
    // stays as it is.
    redraw = true;
    ReadKeyRecord(Match.CurrentKey, KeyRead::Menu);
    uint8_t choice = UpperCase(Match.CurrentKey.Character);
    switch (choice) {
      case 'P':
        // Seated anew before each game, as the options menu may have changed the choice.
        SeatPlayers();
        PlayMatch();
        break;
      case 'C': ShowCredits(); break;
      case 'O': OptionsMenu(); break;
      default: redraw = false; break;
    }
    if (choice == 'X') return;
  }
}

void ShowCredits() {
  plat::ClrScr();
  WriteTexts(CreditsTexts);
  WaitForKey();
}
