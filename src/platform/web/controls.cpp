// What the page's controls beyond the keyboard press (its legend, touch
// buttons and gamepads): each player's bound keys as the page's key events
// spell them (extended, and a scan code or a character's code point), with
// the names the game shows, and the side this page's person plays.
#include <emscripten.h>

#include <string>

#include "platform/cp437.h"
#include "platform/controls.h"

namespace web {
namespace {

EM_JS(void, PagePlayerKeys, (int player, const int* keys, const char* names, int length),
      { Page.setPlayerKeys(player, Array.from(HEAP32.subarray(keys >> 2, (keys >> 2) + 16)),
                           UTF8ToString(names, length).split('\n')); });
EM_JS(void, PageOwnSide, (int side), { Page.setOwnSide(side); });

}  // namespace
}  // namespace web

namespace plat {

void SetPlayerKeys(int player, const ActionKey (&keys)[BoundActions]) {
  int strokes[2 * BoundActions];
  std::string names;
  for (int a = 0; a < BoundActions; ++a) {
    const bool extended = keys[a].Length == 2;
    strokes[2 * a] = extended ? 1 : 0;
    // Below 128 a character is its own code (Tab 9, Enter 13), as the page's key events give it.
    const uint8_t c = keys[a].Stroke[0];
    strokes[2 * a + 1] = extended ? keys[a].Stroke[1] : c < 0x80 ? c : static_cast<int>(Cp437ToUnicode(c));
    if (a > 0) names += '\n';
    for (char c : keys[a].Name) AppendUtf8(names, Cp437ToUnicode(static_cast<uint8_t>(c)));
  }
  web::PagePlayerKeys(player, strokes, names.data(), static_cast<int>(names.size()));
}

void SetOwnSide(int side) { web::PageOwnSide(side); }

}  // namespace plat
