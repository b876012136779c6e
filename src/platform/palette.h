// The CGA's sixteen colours as exact RGB, and their nearest entries in the
// xterm 256-colour table, for whatever draws a page outside a terminal's
// own palette (an exported cast, a picture).
#pragma once

#include <cstdint>

namespace plat {

// DOS colour 0..15 (0 black, 1 blue, ... 6 brown, ... 15 white) as R, G, B.
extern const uint8_t CgaRgb[16][3];
// The xterm 256-colour entry closest to an RGB colour, from the colour cube
// and the grey ramp (16..255): the first sixteen are left out because every
// terminal sets them its own way.
int Nearest256(const uint8_t rgb[3]);

}  // namespace plat
