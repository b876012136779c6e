// A player's own piece ahead of the host: the piece report the host sends
// beside its frames, and the client's prediction, which steers the piece as
// last confirmed with the keys the host has not yet taken, by the engine's
// own rules against the player's half of the Well as the page shows it.
//
// The Well is drawn sideways: Well position (row, column) is the two
// screen cells at column 1 + 2 x row, line 12 + column (engine/welldraw.cpp):
// full blocks in a colour where something stands, in black (or blank) where
// nothing does.
#include <algorithm>
#include <bitset>

#include "engine/match.h"
#include "net/internal.h"

namespace net {

namespace {

constexpr uint8_t Solid = 0xDB;
constexpr uint8_t Blank = ' ';
constexpr size_t MaxPending = 64;  // a host that takes none for so long is not keeping up anyway

bool Fail(std::string& why, const char* reason) {
  why = reason;
  return false;
}

// Index of the first of the two page cells of Well position (row, column).
int CellOf(int row, int column) { return stream::PageColumns * (11 + column) + 2 * row; }
bool Filled(const stream::Page& page, int cell) {
  return page.Cells[2 * cell] == Solid && (page.Cells[2 * cell + 1] & 0x0F) != 0;
}
bool InWell(int row, int column) { return row >= 1 && row <= WellRows && column >= 1 && column <= WellColumns; }

OrientationNode* Turned(int type, int turns) {
  OrientationNode* node = RingHeads[type];
  for (int i = 0; i < turns; ++i) node = node->Forward;
  return node;
}

int TurnOf(const FallingPiece& piece) {
  int turn = 0;
  for (const OrientationNode* node = RingHeads[piece.PieceType]; node != piece.Orientation && turn < 4; node = node->Forward)
    ++turn;
  return turn;
}

FallingPiece PieceOf(const PieceReport& report) {
  return {report.Type, Turned(report.Type, report.Turn), report.Column, report.Row};
}

template <typename Visit>
void ForCells(const FallingPiece& piece, Visit visit) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      if (piece.Orientation->Mask[4 * i + j] != 0 && InWell(piece.Row + j, piece.Column + i))
        visit(CellOf(piece.Row + j, piece.Column + i));
    }
  }
}

// What stands in the Well as the page shows it, the piece itself left out.
void ReadWell(const stream::Page& page, const FallingPiece& piece, WellGrid& grid) {
  for (int r = 1; r <= WellRows; ++r) {
    for (int c = 1; c <= WellColumns; ++c) grid[r][c] = Filled(page, CellOf(r, c)) ? 1 : EmptyCode;
  }
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      if (piece.Orientation->Mask[4 * i + j] != 0 && InWell(piece.Row + j, piece.Column + i))
        grid[piece.Row + j][piece.Column + i] = EmptyCode;
    }
  }
}

// Every cell of the piece in the Well stands on the page, in one colour,
// and at least one is in the Well.
bool OnPage(const stream::Page& page, const FallingPiece& piece) {
  bool all = true;
  int first = -1;
  ForCells(piece, [&](int cell) {
    if (first < 0) first = cell;
    all = all && Filled(page, cell) && page.Cells[2 * cell + 1] == page.Cells[2 * first + 1];
  });
  return all && first >= 0;
}

void PaintCell(stream::Page& page, int cell, uint8_t glyph, uint8_t attribute) {
  for (int k = 0; k < 2; ++k) {
    page.Cells[2 * (cell + k)] = glyph;
    page.Cells[2 * (cell + k) + 1] = attribute;
  }
}

bool Before(uint16_t a, uint16_t b) { return static_cast<int16_t>(a - b) <= 0; }

}  // namespace

std::string PiecePayload(const PieceReport& r) {
  std::string out;
  out.push_back(static_cast<char>(r.LastKey & 0xFF));
  out.push_back(static_cast<char>(r.LastKey >> 8));
  out.push_back(static_cast<char>(r.Side));
  out.push_back(static_cast<char>(r.Type));
  out.push_back(static_cast<char>(r.Turn));
  out.push_back(static_cast<char>(r.Column));
  out.push_back(static_cast<char>(r.Row));
  out.push_back(static_cast<char>(r.Lower ? 1 : 0));
  out.push_back(static_cast<char>(r.Serial));
  return out;
}

bool DecodePiece(std::string_view payload, PieceReport& report, std::string& why) {
  if (payload.size() != PiecePayloadSize) return Fail(why, "piece report of the wrong length");
  auto byte = [&](size_t at) { return static_cast<uint8_t>(payload[at]); };
  PieceReport r;
  r.LastKey = static_cast<uint16_t>(byte(0) | byte(1) << 8);
  r.Side = byte(2);
  r.Type = byte(3);
  r.Turn = byte(4);
  r.Column = static_cast<int8_t>(byte(5));
  r.Row = static_cast<int8_t>(byte(6));
  r.Lower = byte(7) == 1;
  r.Serial = byte(8);
  if (r.Side != 1 && r.Side != 2) return Fail(why, "piece report for no side");
  if (byte(7) > 1) return Fail(why, "piece report with unknown flags");
  if (r.Type > PieceTypes) return Fail(why, "piece report of an unknown piece");
  if (r.Type == 0 && (r.Turn != 0 || r.Column != 0 || r.Row != 0))
    return Fail(why, "piece report of no piece with a place");
  // A box origin further out puts every cell of every mask outside the Well.
  if (r.Type != 0 && (r.Turn >= OrientationCount[r.Type] || r.Column < -3 || r.Column > WellColumns ||
                      r.Row < -3 || r.Row > WellRows))
    return Fail(why, "piece report out of the Well");
  report = r;
  return true;
}

PieceReport ReportPiece(int side, uint16_t lastKey) {
  PieceReport r;
  r.LastKey = lastKey;
  r.Side = static_cast<uint8_t>(side);
  const PlayerRecord& player = Players[side];
  if (!PiecesInPlay || player.PieceType < 1 || player.PieceType > PieceTypes || player.Orientation == nullptr ||
      player.ToppedOut)
    return r;
  r.Type = static_cast<uint8_t>(player.PieceType);
  r.Turn = static_cast<uint8_t>(TurnOf(player));
  r.Column = static_cast<int8_t>(player.Column);
  r.Row = static_cast<int8_t>(player.Row);
  r.Lower = player.LowerEnabled != 0;
  r.Serial = static_cast<uint8_t>(PiecesSpawned[side]);
  return r;
}

namespace {

// Side 1's pieces fall toward higher rows, side 2's toward lower ones.
int FallOf(int side) { return side == 1 ? 1 : -1; }

// The report's piece where the page shows it: where the report put it,
// or further down its way (a fall the host did not report), every cell
// it fell from blank: what stands in its way (the Divider, say) is not it.
bool Locate(const stream::Page& page, const PieceReport& known, FallingPiece& piece) {
  const FallingPiece reported = PieceOf(known);
  piece = reported;
  int fell = 0;
  while (!OnPage(page, piece)) {
    if (++fell > WellRows) return false;
    piece.Row = static_cast<int16_t>(piece.Row + FallOf(known.Side));
  }
  std::bitset<stream::PageCells> landed;
  ForCells(piece, [&](int cell) { landed[cell] = true; });
  bool clear = true;
  FallingPiece passed = reported;
  for (int step = 0; step < fell; ++step) {
    ForCells(passed, [&](int cell) { clear = clear && (landed[cell] || !Filled(page, cell)); });
    passed.Row = static_cast<int16_t>(passed.Row + FallOf(known.Side));
  }
  return clear;
}

}  // namespace

bool OnlyFell(const PieceReport& then, const PieceReport& now) {
  PieceReport moved = then;
  moved.Row = now.Row;
  return now.Type != 0 && moved == now && (now.Row - then.Row) * FallOf(now.Side) > 0;
}

uint16_t Predictor::Press(Commands commands) {
  ++Next;
  if (Keys.size() >= MaxPending) Keys.pop_front();
  Keys.push_back({Next, commands});
  if (Have && Known.Type != 0) ++PredictedKeys;
  return Next;
}

// A key's piece shown elsewhere than it was shown before, beyond where
// its fall alone took it, is a correction: once a key, at most.
void Predictor::Judge(Key& key, int turn, int column, int row) {
  if (!key.Shown || key.Corrected) return;
  const int direction = FallOf(Known.Side);
  if (turn == key.Turn && column == key.Column && (row - key.Row) * direction >= 0) return;
  key.Corrected = true;
  ++Corrections;
}

void Predictor::Confirm(const PieceReport& report) {
  bool taken = false;
  Key last{};
  while (!Keys.empty() && Before(Keys.front().Number, report.LastKey)) {
    last = Keys.front();
    taken = true;
    Keys.pop_front();
  }
  // A new piece, or none: the lock was the host's to show.
  if (taken && Have && Known.Type != 0 && report.Type != 0 && report.Serial == Known.Serial)
    Judge(last, report.Turn, report.Column, report.Row);
  Known = report;
  Have = true;
  // A viewer runs no game of its own: its pieces' rings are built when first needed.
  if (report.Type != 0 && RingHeads[report.Type] == nullptr) BuildRings();
}

void Predictor::Forget() {
  Keys.clear();
  Next = 0;
  Have = false;
  Known = PieceReport{};
}

// Each action on its own and each row of a fall a step of its own, erased
// and drawn as the host's moves are, so the page is the host's to the cell
// once it takes the same keys.
void Predictor::Show(stream::Page& page) {
  if (!Have || Known.Type == 0 || Keys.empty()) {
    for (Key& key : Keys) key.Shown = false;
    return;
  }
  FallingPiece confirmed;
  if (!Locate(page, Known, confirmed)) {  // the page is ahead of the report (or behind it): the host's to say
    for (Key& key : Keys) key.Shown = false;
    return;
  }
  // The piece's colour as the host showed it (its monitor's greys included).
  int first = -1;
  ForCells(confirmed, [&](int cell) { first = first < 0 ? cell : first; });
  const uint8_t attribute = page.Cells[2 * first + 1];
  WellGrid grid;
  ReadWell(page, confirmed, grid);
  FallingPiece piece = confirmed;
  auto moveTo = [&](const FallingPiece& next) {
    if (next.Orientation == piece.Orientation && next.Column == piece.Column && next.Row == piece.Row) return;
    ForCells(piece, [&](int cell) { PaintCell(page, cell, Blank, attribute); });
    ForCells(next, [&](int cell) { PaintCell(page, cell, Solid, attribute); });
    piece = next;
  };
  const int direction = FallOf(Known.Side);
  constexpr Action Order[] = {Action::Up, Action::Down, Action::Rotate, Action::Drop, Action::Lower};
  bool goesOn = true;
  for (Key& key : Keys) {
    for (const Action action : Order) {
      if (!goesOn || !Has(key.What, action)) continue;
      FallingPiece next = piece;
      goesOn = SteerPiece(grid, next, CommandOf(action), direction, Known.Lower);
      const bool falls = action == Action::Drop || action == Action::Lower;
      while (falls && piece.Row != next.Row) {
        FallingPiece step = piece;
        step.Row = static_cast<int16_t>(step.Row + direction);
        moveTo(step);
      }
      moveTo(next);
    }
    const int turn = TurnOf(piece);
    Judge(key, turn, piece.Column, piece.Row);
    key.Shown = true;
    key.Turn = static_cast<uint8_t>(turn);
    key.Column = static_cast<int8_t>(piece.Column);
    key.Row = static_cast<int8_t>(piece.Row);
    if (!goesOn) break;
  }
}

}  // namespace net
