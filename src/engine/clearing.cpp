// Locking: the hard drop, row clearing with the Divider push, the row
// operations they are built from, and the Bucks figure.
//
// Well coordinates: Well[row][column], row 1..37, column 1..10. A player's
// half runs from its HomeRow (1 or 37) toward DividerRow, which it does not
// include; a step of -Direction is one row toward home.
#include <algorithm>

#include "engine/match.h"
#include "screen/textscreen.h"
#include "sound/music.h"

namespace {

constexpr uint8_t RowClearedEffect = 1;

}  // namespace

void DropPiece(int p) {
  PlayerRecord& player = Players[p];
  const int d = player.Direction;
  ServiceMusic();
  while (PieceFits(Well, player.Orientation->Mask, player.Column, player.Row + d)) {
    ErasePiece(player);
    player.Row = static_cast<int16_t>(player.Row + d);
    DrawPiece(player);
  }
  StampPiece(Well, player);
  ClearRows(p);
  SpawnPiece(p);
}

bool RowIsFull(const WellGrid& well, int row) {
  if (well[row][1] == DividerCode) return false;
  for (int c = 1; c <= WellColumns; ++c) {
    if (well[row][c] == EmptyCode) return false;
  }
  return true;
}

namespace {

// The game's own Well is on the screen and in play: keep the music in time
// while its rows move.
void KeepMusicGoing(const WellGrid& well) {
  if (&well == &Well) ServiceMusic();
}

}  // namespace

void CopyRow(WellGrid& well, int row, int delta) {
  KeepMusicGoing(well);
  for (int c = 1; c <= WellColumns; ++c) well[row][c] = well[row + delta][c];
}

void ClearRow(WellGrid& well, int row) {
  KeepMusicGoing(well);
  for (int c = 1; c <= WellColumns; ++c) well[row][c] = EmptyCode;
}

// Every row between the cleared row and home moves one row away from home;
// the home row ends empty.
void CollapseRows(WellGrid& well, int row, int home, int step) {
  for (int a = row; a != home; a += step) CopyRow(well, a, step);
  ClearRow(well, home);
}

// Every row but home moves one row away from home, the Divider with it; the
// far row's content is lost.
void PushField(WellGrid& well, int home, int far, int step) {
  for (int b = far; b != home; b += step) CopyRow(well, b, step);
}

void RemoveFullRow(WellGrid& well, int row, int home, int d, int16_t& lines, int minRows,
                   int16_t& dividerRow) {
  CollapseRows(well, row, home, -d);
  lines = static_cast<int16_t>(lines + 1);
  if (lines > minRows) {
    PushField(well, home, WellRows + 1 - home, -d);
    dividerRow = static_cast<int16_t>(dividerRow + d);
  }
}

// The music keeps time through the redraw's 370 writes, a row at a time.
void RedrawWell() {
  for (int row = 1; row <= WellRows; ++row) {
    ServiceMusic();
    DrawWellRow(row);
  }
}

void ClearRows(int p) {
  PlayerRecord& player = Players[p];
  PlayerRecord& opponent = Players[3 - p];
  const int h = player.HomeRow;
  const int d = player.Direction;
  int count = 0;

  for (int r = h; r != Match.DividerRow; r += d) {
    if (!RowIsFull(Well, r)) continue;
    // Each cleared row reaches the screen as one finished picture.
    BeginBufferedRedraw();
    ++count;
    if (Settings.SoundOn) SoundEffect(RowClearedEffect);
    ServiceMusic();
    RemoveFullRow(Well, r, h, d, player.Lines, Match.MinRows, Match.DividerRow);
    // The push runs toward the opponent's entry edge: step its piece back
    // out of the cells, or leave it overlapping when it cannot go there.
    if (!PieceFits(Well, opponent.Orientation->Mask, opponent.Column, opponent.Row)) MovePiece(3 - p, 0, d);
    RedrawWell();
    DrawPiece(opponent);
    EndBufferedRedraw();
  }

  WriteNumberAt(5 + 50 * (p - 1), 3, player.Lines, FigureColour, 0);
  if (count >= 2 && count <= 4) AddBucks(p, count - 1);
}

// Bucks stop at 255 instead of wrapping. The figure goes in p's own box,
// whoever the loop that called is handling.
void AddBucks(int p, int amount) {
  PlayerRecord& player = Players[p];
  player.Bucks = static_cast<uint8_t>(std::min(255, player.Bucks + amount));
  WriteNumberAt(5 + 50 * (p - 1), 8, player.Bucks, FigureColour, 0);
}
