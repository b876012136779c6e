// The Well and the pieces that fall in it, as plain types: what the match
// engine's rules work on and what the Well drawing and a planner read.
// Nothing here has behaviour; the rules are in engine/match.h.
//
// Rows, columns and players are 1-based: Well[row][column] with row 1..37
// and column 1..10. A piece's (Column, Row) is the origin of its 4 by 4 mask
// box: mask byte 4 x i + j lies at column Column + i, row Row + j.
#pragma once

#include <cstdint>

constexpr int WellRows = 37;
constexpr int WellColumns = 10;
constexpr uint8_t EmptyCode = 0;
constexpr uint8_t DividerCode = 15;
constexpr int PieceTypes = 12;
constexpr int MaskCount = 31;

// Cell codes: 0 empty, 1..12 a locked cell of that piece type, 15 Divider.
// Rules take the grid they work on, so a planner can run them on a copy.
using WellGrid = uint8_t[WellRows + 1][WellColumns + 1];

// The game's own Well, shown on the screen.
extern WellGrid Well;

// One orientation of a piece type. Mask byte 4 x i + j is the cell at column
// offset i and row offset j from the box's origin.
struct OrientationNode {
  uint8_t Mask[16];
  OrientationNode* Forward;   // a quarter turn clockwise on screen
  OrientationNode* Backward;  // a quarter turn counter-clockwise
};

constexpr int16_t NoNextType = 13;

// The four values that place a piece in the Well.
struct FallingPiece {
  int16_t PieceType;             // 1..12
  OrientationNode* Orientation;  // current orientation
  int16_t Column;                // Well column of the mask box's origin
  int16_t Row;                   // Well row of the mask box's origin
};
