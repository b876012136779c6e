// The CGA palette and the xterm 256-colour table's cube and grey ramp.
#include "platform/palette.h"

namespace plat {

const uint8_t CgaRgb[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// Tries all 240 entries and keeps the smallest squared distance in RGB. Brown, 170 85 0, lands on
// levels 175 95 0, which is 16 + 3 * 36 + 1 * 6 = entry 130.
int Nearest256(const uint8_t rgb[3]) {
  static constexpr int Levels[6] = {0, 95, 135, 175, 215, 255};
  int best = 16, bestDistance = 1 << 30;
  for (int i = 16; i < 256; ++i) {
    // Entries below 232 are the cube, with red changing slowest; the rest are greys from 8 to 238.
    const int r = i < 232 ? Levels[(i - 16) / 36] : 8 + 10 * (i - 232);
    const int g = i < 232 ? Levels[(i - 16) / 6 % 6] : r;
    const int b = i < 232 ? Levels[(i - 16) % 6] : r;
    const int d = (rgb[0] - r) * (rgb[0] - r) + (rgb[1] - g) * (rgb[1] - g) + (rgb[2] - b) * (rgb[2] - b);
    // Strictly less, so the lower entry wins a tie.
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

}  // namespace plat
