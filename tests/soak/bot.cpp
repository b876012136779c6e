// A simple placing player: for its falling piece it tries every orientation
// of the ring and every column, drops it as far as it fits in its falling
// direction, scores the resulting half of the Well (rows completed, holes,
// stack height, unevenness) and steers toward the best placement one key at
// a time. It reads the game's state but never changes it.
//
// Well rows 1..37, columns 1..10; player p's stack grows from the Divider
// toward its home row (1 or 37).
#include <cstring>

#include "soak/soak.h"

namespace soak {

namespace {

struct Placement {
  const OrientationNode* Orientation = nullptr;
  int Column = 0;
  long Score = 0;
};

long ScoreWell(const uint8_t well[WellRows + 1][WellColumns + 1], int p) {
  const PlayerRecord& player = Players[p];
  const int home = player.HomeRow;
  const int toward = -player.Direction;  // from the Divider toward home
  const int divider = Match.DividerRow;
  long full = 0;
  for (int r = divider + toward; r != home + toward; r += toward) {
    bool isFull = true;
    for (int c = 1; c <= WellColumns && isFull; ++c) isFull = well[r][c] != 0;
    full += isFull;
  }
  long holes = 0, heights = 0, bumps = 0;
  int previous = -1;
  for (int c = 1; c <= WellColumns; ++c) {
    int height = 0;
    for (int r = divider + toward, h = 1; r != home + toward; r += toward, ++h) {
      if (well[r][c] != 0) height = h;
    }
    for (int r = divider + toward, h = 1; h < height; r += toward, ++h) holes += well[r][c] == 0;
    heights += height;
    if (previous >= 0) bumps += height > previous ? height - previous : previous - height;
    previous = height;
  }
  return 760 * full - 360 * holes - 51 * heights - 18 * bumps;
}

Placement BestPlacement(int p) {
  const PlayerRecord& player = Players[p];
  Placement best;
  if (player.Orientation == nullptr) return best;
  const OrientationNode* node = player.Orientation;
  for (int turn = 0; turn < 4; ++turn) {
    for (int column = -3; column <= WellColumns; ++column) {
      if (!PieceFits(Well, node->Mask, column, player.Row)) continue;
      int row = player.Row;
      while (PieceFits(Well, node->Mask, column, row + player.Direction)) row += player.Direction;
      uint8_t well[WellRows + 1][WellColumns + 1];
      std::memcpy(well, Well, sizeof well);
      for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
          if (node->Mask[4 * i + j] != 0) well[row + j][column + i] = 1;
        }
      }
      // Turns cost a little, so a shape needing none wins a tie.
      const long score = ScoreWell(well, p) - turn;
      if (best.Orientation == nullptr || score > best.Score) best = {node, column, score};
    }
    node = node->Forward;
    if (node == player.Orientation) break;
  }
  return best;
}

}  // namespace

std::vector<uint8_t> KeyBytes(const KeyRecord& key) {
  if (key.Extended) return {0, key.Character};
  return {key.Character};
}

KeyRecord BotKey(int p) {
  const PlayerRecord& player = Players[p];
  const Placement target = BestPlacement(p);
  if (target.Orientation == nullptr) return player.DropKey;
  if (player.Orientation != target.Orientation) return player.RotateKey;
  if (player.Column < target.Column) return player.DownKey;
  if (player.Column > target.Column) return player.UpKey;
  return player.DropKey;
}

}  // namespace soak
