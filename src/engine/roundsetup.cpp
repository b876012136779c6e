// Round set-up: the empty Well with its Divider, the Well frame, the limit
// markers, each player's round fields, interest and fall interval, and the
// status panel across lines 1 to 10.
//
// Screen coordinates are (column, line), 1-based. Player p's panel boxes sit
// at a horizontal base of 50p - 50; Well row r covers screen columns 1 + 2r
// and 2 + 2r, Well column c is screen line 12 + c.
#include <algorithm>

#include "engine/match.h"
#include "platform/platform.h"
#include "screen/textscreen.h"

const uint8_t BaseFallInterval[12] = {18, 17, 16, 14, 13, 12, 10, 8, 6, 4, 4, 0};

namespace {

constexpr int FrameColour = 15;
constexpr int MarkerColour = 15;
constexpr int MiddleColour = 14;
constexpr uint8_t FullBlock = 219;
constexpr std::string_view DownTriangles = "\x1F\x1F";
constexpr std::string_view UpTriangles = "\x1E\x1E";

int BoxColour(int p) { return p == 1 ? 4 : 9; }

// Levels past the end of the table keep level 11's interval.
int FallIntervalFor(int level, int speed) {
  const int base = BaseFallInterval[std::min(level, 11)];
  return ((10 - speed) * base + 5) / 10;  // never exactly halfway
}

void DrawWellFrame() {
  DrawHorizontalRun(1, 12, 78, FrameColour, 0, FullBlock);
  DrawVerticalRun(1, 13, 10, FrameColour, 0, FullBlock);
  DrawVerticalRun(2, 13, 10, FrameColour, 0, FullBlock);
  DrawVerticalRun(78, 13, 10, FrameColour, 0, FullBlock);
  DrawVerticalRun(77, 13, 10, FrameColour, 0, FullBlock);
  DrawHorizontalRun(1, 23, 78, FrameColour, 0, FullBlock);
}

void DrawPlayerBoxes(int p) {
  const int x = 50 * p - 50;
  const int colour = BoxColour(p);
  DrawBox(x + 1, 1, x + 9, 4, colour, 0);
  WriteAt(x + 2, 1, "Lines", colour, 0);
  DrawBox(x + 18, 1, x + 29, 7, colour, 0);
  WriteAt(x + 19, 1, "Next", colour, 0);
  DrawBox(x + 1, 6, x + 9, 10, colour, 0);
  WriteAt(x + 2, 6, "Bucks", colour, 0);
  DrawBox(x + 18, 8, x + 29, 10, colour, 0);
  WriteAt(x + 19, 8, "Features", colour, 0);
}

void SetUpPlayer(int p) {
  PlayerRecord& player = Players[p];
  Match.CurrentPlayer = static_cast<int16_t>(p);
  player.HomeRow = static_cast<int16_t>(36 * (p - 1) + 1);
  player.Direction = static_cast<int8_t>(3 - 2 * p);
  player.LimitRow = static_cast<int16_t>((2 * p - 3) * Match.LimitDistance + 19);
  DrawCell(player.LimitRow, -1, 1, 12, DownTriangles, MarkerColour);
  DrawCell(player.LimitRow, 12, 1, 12, UpTriangles, MarkerColour);
  player.NextType = NoNextType;
  player.Lines = 0;
  AddBucks(p, player.Bucks / 3);  // interest
  player.FallInterval = static_cast<int16_t>(FallIntervalFor(Match.Level, player.Speed));
  DrawPlayerBoxes(p);
  DrawFeatureLetters(p);
}

}  // namespace

void SetUpRound() {
  Match.DividerRow = 19;
  for (int row = 1; row <= WellRows; ++row) ClearRow(Well, row);
  plat::TextBackground(0);
  plat::ClrScr();
  DrawWellFrame();
  for (int p = 1; p <= 2; ++p) SetUpPlayer(p);

  DrawBox(36, 1, 44, 3, MiddleColour, 0);
  WriteAt(37, 1, "Level", MiddleColour, 0);
  WriteNumberAt(40, 2, Match.Level, MiddleColour, 0);
  DrawBox(34, 6, 46, 8, MiddleColour, 0);
  WriteAt(35, 6, "Min Rows", MiddleColour, 0);
  WriteNumberAt(40, 7, Match.MinRows, MiddleColour, 0);

  PlaceDivider(Match.DividerRow);
}

void DrawFeatureLetters(int p) {
  const PlayerRecord& player = Players[p];
  const int x = 50 * p - 50;
  static constexpr std::string_view SpeedLetters[5] = {"S", "s", "N", "f", "F"};
  static constexpr std::string_view PieceSetMarks[3] = {"\xFE", "\x04", "!"};
  if (player.Speed >= -2 && player.Speed <= 2) {
    WriteAt(x + 20, 9, SpeedLetters[player.Speed + 2], FigureColour, 0);
  }
  if (player.PieceSet <= 2) WriteAt(x + 22, 9, PieceSetMarks[player.PieceSet], FigureColour, 0);
  if (player.Preview) WriteAt(x + 24, 9, "N", FigureColour, 0);
  if (player.LowerEnabled) WriteAt(x + 26, 9, "L", FigureColour, 0);
}

void PlaceDivider(int row) {
  DrawDividerRow(row);
  for (int c = 1; c <= WellColumns; ++c) Well[row][c] = DividerCode;
}
