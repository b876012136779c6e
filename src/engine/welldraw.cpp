// Drawing the things that live in the Well: single cells, 4 by 4 orientation
// masks, a Divider row and the whole Well. Keeps no state of its own.
//
// A Well position (row, column) is a cell two characters wide at screen
// column base + 2 x row, line lineBase + column; the Well itself uses base 1,
// lineBase 12. Positions outside the Well address the screen around it.
// Every cell is written on background 0 through WriteAt.
#include "engine/match.h"
#include "screen/textscreen.h"

namespace {

constexpr int WellBase = 1;
constexpr int WellLineBase = 12;

// Cell codes and piece types 8..12 skip colour 8; the Divider's 15 stays.
uint8_t CellColour(int code) { return static_cast<uint8_t>(code > 7 && code < 15 ? code + 1 : code); }

}  // namespace

void DrawCell(int row, int column, int base, int lineBase, std::string_view text, uint8_t colour) {
  WriteAt(base + 2 * row, lineBase + column, text, colour, 0);
}

void DrawMask(const OrientationNode* orientation, int pieceType, int row, int column, int base,
              int lineBase, bool solid, bool clearEmpty) {
  const std::string_view filled = solid ? SolidCell : BlankCell;
  const uint8_t colour = CellColour(pieceType);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      if (orientation->Mask[4 * j + i] != 0) {
        DrawCell(row + i, column + j, base, lineBase, filled, colour);
      } else if (clearEmpty) {
        DrawCell(row + i, column + j, base, lineBase, BlankCell, colour);
      }
    }
  }
}

void DrawPiece(const FallingPiece& piece) {
  DrawMask(piece.Orientation, piece.PieceType, piece.Row, piece.Column, WellBase, WellLineBase,
           true, false);
}

void ErasePiece(const FallingPiece& piece) {
  DrawMask(piece.Orientation, piece.PieceType, piece.Row, piece.Column, WellBase, WellLineBase,
           false, false);
}

void DrawDividerRow(int row) {
  for (int c = 1; c <= WellColumns; ++c) DrawCell(row, c, WellBase, WellLineBase, SolidCell, DividerCode);
}

void DrawWellRow(int row) {
  for (int c = 1; c <= WellColumns; ++c) {
    DrawCell(row, c, WellBase, WellLineBase, SolidCell, CellColour(Well[row][c]));
  }
}

void DrawWell() {
  for (int r = 1; r <= WellRows; ++r) DrawWellRow(r);
}
