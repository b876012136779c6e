// The falling piece: the fit test against the Well, moving, turning,
// stamping into the Well, and the spawn of a player's next piece with the
// next-piece preview and the top-out check.
//
// Well coordinates: Well[row][column], row 1..37, column 1..10. A piece's
// (Column, Row) is the origin of its 4 by 4 mask box, so mask byte 4 x i + j
// lies at Well column Column + i, row Row + j; the box may stick out of the
// Well where the mask is empty.
#include "engine/match.h"
#include "platform/platform.h"
#include "screen/textscreen.h"

namespace {

// Rows of the mask on the home side that hold no cell: counted from row
// offset 0 for player 1 and from row offset 3 for player 2.
int EmptyHomeLines(const uint8_t* mask, int p) {
  int empty = 0;
  for (int k = 0; k < 4; ++k) {
    const int j = p == 1 ? k : 3 - k;
    for (int i = 0; i < 4; ++i) {
      if (mask[4 * i + j] != 0) return empty;
    }
    ++empty;
  }
  return empty;
}

}  // namespace

bool PieceFits(const WellGrid& well, const uint8_t* mask, int column, int row) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      if (mask[4 * i + j] == 0) continue;
      const int c = column + i;
      const int r = row + j;
      if (c < 1 || c > WellColumns || r < 1 || r > WellRows) return false;
      if (well[r][c] != EmptyCode) return false;
    }
  }
  return true;
}

bool MovePiece(int p, int dColumn, int dRow) {
  PlayerRecord& player = Players[p];
  const bool fits = PieceFits(Well, player.Orientation->Mask, player.Column + dColumn, player.Row + dRow);
  if (fits) {
    ErasePiece(player);
    player.Column = static_cast<int16_t>(player.Column + dColumn);
    player.Row = static_cast<int16_t>(player.Row + dRow);
    DrawPiece(player);
  }
  return fits;
}

// Turns follow the Forward link (a quarter turn clockwise on screen) for both
// players and the whole run; the origin never moves.
bool RotatePiece(int p) {
  PlayerRecord& player = Players[p];
  OrientationNode* candidate = player.Orientation->Forward;
  const bool fits = PieceFits(Well, candidate->Mask, player.Column, player.Row);
  if (fits) {
    ErasePiece(player);
    player.Orientation = candidate;
    DrawPiece(player);
  }
  return fits;
}

void StampPiece(WellGrid& well, const FallingPiece& piece) {
  const uint8_t* mask = piece.Orientation->Mask;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      if (mask[4 * i + j] != 0) well[piece.Row + j][piece.Column + i] = static_cast<uint8_t>(piece.PieceType);
    }
  }
}

// The cells nearest the entry edge land in the home row itself.
FallingPiece EntryPlace(int p, int16_t type) {
  FallingPiece piece;
  piece.PieceType = type;
  piece.Orientation = RingHeads[type];
  const int empty = EmptyHomeLines(piece.Orientation->Mask, p);
  piece.Column = 4;
  piece.Row = static_cast<int16_t>(p == 1 ? 1 - empty : 34 + empty);
  return piece;
}

void SpawnPiece(int p) {
  PlayerRecord& player = Players[p];
  if (player.NextType == NoNextType) player.NextType = RandomPieceType(player.PieceSet);
  ++PiecesSpawned[p];
  static_cast<FallingPiece&>(player) = EntryPlace(p, player.NextType);
  DrawPiece(player);
  player.LockCount = 0;

  player.NextType = RandomPieceType(player.PieceSet);
  if (player.Preview) {
    DrawMask(RingHeads[player.NextType], player.NextType, 0, 0, 50 * (p - 1) + 20, 3, true, true);
  }
  // A piece that does not fit stays drawn over what it covers.
  if (!PieceFits(Well, player.Orientation->Mask, player.Column, player.Row)) player.ToppedOut = 1;
  player.LastFall = plat::TickCount();
}

namespace {

bool Shift(const WellGrid& well, FallingPiece& piece, int dColumn, int dRow) {
  if (!PieceFits(well, piece.Orientation->Mask, piece.Column + dColumn, piece.Row + dRow)) return false;
  piece.Column = static_cast<int16_t>(piece.Column + dColumn);
  piece.Row = static_cast<int16_t>(piece.Row + dRow);
  return true;
}

}  // namespace

bool SteerPiece(const WellGrid& well, FallingPiece& piece, Commands commands, int direction, bool lowerEnabled) {
  if (Has(commands, Action::Up)) Shift(well, piece, -1, 0);
  if (Has(commands, Action::Down)) Shift(well, piece, +1, 0);
  if (Has(commands, Action::Rotate) && PieceFits(well, piece.Orientation->Forward->Mask, piece.Column, piece.Row))
    piece.Orientation = piece.Orientation->Forward;
  if (Has(commands, Action::Drop)) {
    while (Shift(well, piece, 0, direction)) {
    }
    return false;
  }
  if (Has(commands, Action::Lower) && lowerEnabled) {
    Shift(well, piece, 0, direction);
    Shift(well, piece, 0, direction);
  }
  return true;
}
