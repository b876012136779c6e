// Helpers for the duel's unit tests: a fresh headless machine with an empty
// Well, both players set up as at a round start, pieces placed by hand, and
// screen reads.
//
// Screen positions are (column, line), 1-based; Well positions (row, column).
#pragma once

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/match.h"
#include "input/keyboard.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "screen/textscreen.h"
#include "sound/music.h"

namespace duel {

inline void ResetDuel(uint32_t seed = 1, uint16_t ticks0 = 0) {
  headless::Reset(seed, ticks0);
  DetectAdapter();
  InitMusic();
  static bool ringsBuilt = false;
  if (!ringsBuilt) {
    BuildRings();
    ringsBuilt = true;
  }
  std::memset(Well, 0, sizeof Well);
  Match = MatchState{};
  Match.LockDelay = 2;
  Match.MinRows = 5;
  Match.LimitDistance = 4;
  Match.DividerRow = 19;
  Settings = SettingsRecord{0, 0, 1};
  for (int p = 1; p <= 2; ++p) {
    PlayerRecord& player = Players[p];
    player = PlayerRecord{};
    player.PieceSet = 1;
    player.HomeRow = static_cast<int16_t>(p == 1 ? 1 : 37);
    player.Direction = static_cast<int8_t>(p == 1 ? 1 : -1);
    player.LimitRow = static_cast<int16_t>(p == 1 ? 15 : 23);
    player.FallInterval = 18;
    player.NextType = NoNextType;
  }
  InstallDefaultBindings();
  Match.CurrentPlayer = 1;
}

// The node of ShapeTable mask m in its type's ring.
inline OrientationNode* NodeOfMask(int type, int m) {
  OrientationNode* node = RingHeads[type];
  for (int k = 0; k < 4; ++k) {
    if (std::memcmp(node->Mask, ShapeTable[m], 16) == 0) return node;
    node = node->Forward;
  }
  return nullptr;
}

// Puts player p's piece at (column, row) in the given mask and draws it.
inline void PlacePiece(int p, int type, int mask, int column, int row) {
  PlayerRecord& player = Players[p];
  player.PieceType = static_cast<int16_t>(type);
  player.Orientation = NodeOfMask(type, mask);
  player.Column = static_cast<int16_t>(column);
  player.Row = static_cast<int16_t>(row);
  DrawPiece(player);
}

// Well cells (row, column) the piece of player p covers.
inline std::set<std::pair<int, int>> PieceCells(int p) {
  const PlayerRecord& player = Players[p];
  std::set<std::pair<int, int>> cells;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (player.Orientation->Mask[4 * i + j]) cells.insert({player.Row + j, player.Column + i});
  return cells;
}

inline void FillRow(int row, uint8_t code) {
  for (int c = 1; c <= WellColumns; ++c) Well[row][c] = code;
}

inline std::vector<uint8_t> RowOf(int row) {
  return std::vector<uint8_t>(&Well[row][1], &Well[row][1] + WellColumns);
}

inline uint8_t ScreenChar(int column, int line) {
  return plat::ScreenMemoryForReading()[2 * ((line - 1) * 80 + column - 1)];
}

inline uint8_t ScreenAttr(int column, int line) {
  return plat::ScreenMemoryForReading()[2 * ((line - 1) * 80 + column - 1) + 1];
}

// The text written at (column, line), length characters.
inline std::string ScreenText(int column, int line, int length) {
  std::string text;
  for (int k = 0; k < length; ++k) text += static_cast<char>(ScreenChar(column + k, line));
  return text;
}

inline std::vector<uint8_t> ScreenCopy() {
  const uint8_t* memory = plat::ScreenMemoryForReading();
  return std::vector<uint8_t>(memory, memory + plat::ScreenBytes);
}

// Screen column and line of Well cell (row, column), left character.
inline int CellColumn(int row) { return 1 + 2 * row; }
inline int CellLine(int column) { return 12 + column; }

// Passes the virtual clock until the tick counter has moved on by n ticks.
inline void AdvanceTicks(int n) {
  const uint16_t start = plat::TickCount();
  while (static_cast<uint16_t>(plat::TickCount() - start) < n) headless::Advance(1);
}

}  // namespace duel
