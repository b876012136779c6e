// Telling the program's screens apart from the visible page alone, so the
// soak needs no hook in the game. Screen positions are (column, line),
// 1-based, as the game writes them.
#include <cstring>
#include <string_view>

#include "platform/platform.h"
#include "shop/shop.h"
#include "soak/soak.h"

namespace soak {

namespace {

constexpr uint8_t FullBlock = 219;

uint8_t CharOnScreen(int column, int line) {
  return plat::ScreenMemoryForReading()[2 * ((line - 1) * plat::ScreenColumns + (column - 1))];
}

bool TextAt(int column, int line, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (CharOnScreen(column + static_cast<int>(i), line) != static_cast<uint8_t>(text[i])) return false;
  }
  return true;
}

bool LineHas(int line, std::string_view text) {
  for (int column = 1; column + static_cast<int>(text.size()) - 1 <= plat::ScreenColumns; ++column) {
    if (TextAt(column, line, text)) return true;
  }
  return false;
}

// The Well frame, a full-block run over columns 1..78 of lines 12 and 23,
// and the Level box title: drawn by the round set-up, kept all round.
bool RoundScreen() {
  for (int column = 1; column <= 78; ++column) {
    if (CharOnScreen(column, 12) != FullBlock || CharOnScreen(column, 23) != FullBlock) return false;
  }
  return TextAt(37, 1, "Level");
}

// The shop shows its picture unchanged above the two status lines.
bool ShopScreen() {
  for (int line = 1; line <= 3; ++line) {
    for (int column = 1; column <= plat::ScreenColumns; ++column) {
      if (CharOnScreen(column, line) != ShopImage.Cells[2 * ((line - 1) * plat::ScreenColumns + column - 1)])
        return false;
    }
  }
  return true;
}

// The key settings box: a label at column 20p + 22 and, once read, the key's
// name at 20p + 34 of lines 10..17.
bool NameShown(int p, int line) { return CharOnScreen(20 * p + 34, line) != ' '; }
bool LabelShown(int p, int line) { return CharOnScreen(20 * p + 22, line) != ' '; }

}  // namespace

int KeyEntrySlot() {
  for (int p = 1; p <= 2; ++p) {
    for (int line = 10; line <= 17; ++line) {
      if (LabelShown(p, line) && !NameShown(p, line)) return 8 * (p - 1) + (line - 10);
    }
  }
  return -1;
}

Screen ClassifyScreen() {
  if (RoundScreen()) {
    if (LineHas(6, " End of Round ")) return Screen::RoundEnd;
    if (LineHas(6, " End of Game ")) return Screen::GameEnd;
    if (LineHas(8, "YOU WON!")) return Screen::Other;  // a result box of unknown kind
    if (LineHas(15, " Paused ") && LineHas(17, "Q leaves the game")) return Screen::Paused;
    return Screen::RunningRound;
  }
  if (TextAt(32, 2, "BRICKDUEL") && TextAt(36, 8, "lay Game")) return Screen::MainMenu;
  if (TextAt(31, 1, "Options Menu")) {
    if (TextAt(42, 8, "Key Settings")) return KeyEntrySlot() >= 0 ? Screen::KeyEntry : Screen::KeyDisplay;
    if (TextAt(40, 8, "The Key")) return Screen::KeyDisplay;  // "not unique" and "set to default"
    return Screen::Options;
  }
  if (TextAt(15, 1, "Thank you for Playing")) return Screen::Farewell;
  if (ShopScreen()) return Screen::Shop;
  return Screen::Other;
}

const char* ScreenName(Screen screen) {
  switch (screen) {
    case Screen::Other: return "other";
    case Screen::MainMenu: return "main menu";
    case Screen::Options: return "options";
    case Screen::KeyEntry: return "key entry";
    case Screen::KeyDisplay: return "key display";
    case Screen::RunningRound: return "running round";
    case Screen::Paused: return "paused";
    case Screen::RoundEnd: return "round end";
    case Screen::GameEnd: return "game end";
    case Screen::Shop: return "shop";
    case Screen::Farewell: return "farewell";
  }
  return "?";
}

}  // namespace soak
