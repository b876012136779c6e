// Reach: every place a falling piece can lock, found by playing out its
// commands against the clock. A state is the piece's orientation, column,
// row and the gravity steps it has rested; from each, the player may press
// Up, Down, Rotate, Lower (when bought) or Drop at its next command slot,
// or wait for gravity (without Tucks only the first four, which still
// finds every place a piece is dropped into). Gravity steps come at fixed ticks and are forced,
// so a far place needs its moves early. The search is Dijkstra's on the
// tick of the next possible command (a ring of buckets, as all edges are
// short), so each state keeps its earliest tick and the path that gives it.
//
// Box origins run over columns -2..10 and rows -2..37: any other origin
// puts a cell of every mask outside the Well.
#include <algorithm>
#include <cstring>
#include <utility>

#include "bot/planner.h"

namespace bot {

namespace {

constexpr int ColumnLow = -2, RowLow = -2;
constexpr int Columns = WellColumns + 3;
constexpr int Rows = WellRows + 3;
constexpr int MaxTurns = 4;
constexpr int MaxLocks = 4;
constexpr int Cells = MaxTurns * Columns * Rows;
constexpr int States = Cells * MaxLocks;
constexpr int RingSize = 1024;  // more ticks than any one edge spans
constexpr int PoolSize = States * 6;
constexpr int MaxEdgeTicks = 512;

class Search {
 public:
  int Run(const Situation& situation, Found* out);
  void PathTo(const FallingPiece& where, Path& path) const;

 private:
  // ---- The grid, through the one fit test, remembered per search ----
  bool Fits(int turn, int column, int row) {
    if (column < ColumnLow || column > WellColumns || row < RowLow || row > WellRows) return false;
    const int cell = CellOf(turn, column, row);
    if (fitStamp_[cell] != stamp_) {
      fitStamp_[cell] = stamp_;
      fit_[cell] = PieceFits(*grid_, ring_[turn]->Mask, column, row);
    }
    return fit_[cell] != 0;
  }
  // The row a hard drop from (turn, column, row) ends on.
  int Landing(int turn, int column, int row) {
    const int cell = CellOf(turn, column, row);
    if (landStamp_[cell] == stamp_) return land_[cell];
    int r = row;
    while (Fits(turn, column, r + d_)) r += d_;
    landStamp_[cell] = stamp_;
    land_[cell] = static_cast<int8_t>(r);
    return r;
  }
  static int CellOf(int turn, int column, int row) {
    return (turn * Columns + column - ColumnLow) * Rows + row - RowLow;
  }
  PathNode NodeOf(int state, Step step) const {
    const int cell = state / MaxLocks;
    return {step, ring_[cell / (Rows * Columns)], static_cast<int16_t>(cell / Rows % Columns + ColumnLow),
            static_cast<int16_t>(cell % Rows + RowLow), static_cast<uint8_t>(state % MaxLocks)};
  }

  // ---- The clock ----
  // Gravity steps before tick t (they fall at FirstFall + m x FallTicks).
  int StepsBefore(int t) const { return t <= firstFall_ ? 0 : (t - firstFall_ - 1) / fallTicks_ + 1; }
  int NextFall(int t) const {
    return t <= firstFall_ ? firstFall_ : firstFall_ + (t - firstFall_ + fallTicks_ - 1) / fallTicks_ * fallTicks_;
  }
  // n gravity steps; true when they lock the piece.
  bool Fall(int turn, int column, int& row, int& rested, int n) {
    for (int i = 0; i < n; ++i) {
      if (Fits(turn, column, row + d_)) {
        row += d_;
        rested = 0;
      } else if (++rested >= lockDelay_) {
        return true;
      }
    }
    return false;
  }

  // ---- States and the queue ----
  void Relax(int turn, int column, int row, int rested, int ticks, int parent, Step step);
  void Place(int turn, int column, int row, int ticks, int via, Step step);
  void Expand(int state, int ticks);
  void Command(int state, int ticks, int turn, int column, int row, int rested, Step step);
  Step FirstStep(int via, Step last) const;

  const Situation* situation_ = nullptr;
  const WellGrid* grid_ = nullptr;
  const OrientationNode* ring_[MaxTurns] = {};
  int turns_ = 1, d_ = 1, lockDelay_ = 2, commandTicks_ = 1, firstFall_ = 0, fallTicks_ = 1;
  int root_ = -1;
  uint32_t stamp_ = 0;

  uint32_t fitStamp_[Cells] = {};
  uint8_t fit_[Cells] = {};
  uint32_t landStamp_[Cells] = {};
  int8_t land_[Cells] = {};

  uint32_t stateStamp_[States] = {};
  uint16_t time_[States] = {};
  int16_t parent_[States] = {};
  Step step_[States] = {};

  uint32_t placeStamp_[Cells] = {};
  uint16_t placeTime_[Cells] = {};
  int16_t placeVia_[Cells] = {};
  Step placeStep_[Cells] = {};
  int16_t placeList_[Cells] = {};
  int placeCount_ = 0;

  int32_t bucket_[RingSize] = {};
  int16_t poolState_[PoolSize] = {};
  uint16_t poolTime_[PoolSize] = {};
  int32_t poolNext_[PoolSize] = {};
  int poolUsed_ = 0;
  int pending_ = 0;
};

void Search::Relax(int turn, int column, int row, int rested, int ticks, int parent, Step step) {
  const int state = CellOf(turn, column, row) * MaxLocks + rested;
  if (stateStamp_[state] == stamp_ && time_[state] <= ticks) return;
  if (poolUsed_ >= PoolSize) return;  // cannot happen: each state is bettered a few times at most
  stateStamp_[state] = stamp_;
  time_[state] = static_cast<uint16_t>(ticks);
  parent_[state] = static_cast<int16_t>(parent);
  step_[state] = step;
  const int node = poolUsed_++;
  poolState_[node] = static_cast<int16_t>(state);
  poolTime_[node] = static_cast<uint16_t>(ticks);
  poolNext_[node] = bucket_[ticks % RingSize];
  bucket_[ticks % RingSize] = node;
  ++pending_;
}

void Search::Place(int turn, int column, int row, int ticks, int via, Step step) {
  const int cell = CellOf(turn, column, row);
  if (placeStamp_[cell] == stamp_) {
    if (placeTime_[cell] <= ticks) return;
  } else {
    placeStamp_[cell] = stamp_;
    placeList_[placeCount_++] = static_cast<int16_t>(cell);
  }
  placeTime_[cell] = static_cast<uint16_t>(ticks);
  placeVia_[cell] = static_cast<int16_t>(via);
  placeStep_[cell] = step;
}

// A command at tick `ticks` that puts the piece at (turn, column, row),
// then the gravity steps that fall before the next command slot.
void Search::Command(int state, int ticks, int turn, int column, int row, int rested, Step step) {
  const int next = ticks + commandTicks_;
  if (Fall(turn, column, row, rested, StepsBefore(next) - StepsBefore(ticks))) {
    Place(turn, column, row, next, state, step);
  } else {
    Relax(turn, column, row, rested, next, state, step);
  }
}

void Search::Expand(int state, int ticks) {
  const int rested = state % MaxLocks;
  const int cell = state / MaxLocks;
  const int row = cell % Rows + RowLow;
  const int column = cell / Rows % Columns + ColumnLow;
  const int turn = cell / (Rows * Columns);

  Place(turn, column, Landing(turn, column, row), ticks, state, Step::Drop);
  if (Fits(turn, column - 1, row)) Command(state, ticks, turn, column - 1, row, rested, Step::Up);
  if (Fits(turn, column + 1, row)) Command(state, ticks, turn, column + 1, row, rested, Step::Down);
  const int turned = (turn + 1) % turns_;
  if (turned != turn && Fits(turned, column, row)) Command(state, ticks, turned, column, row, rested, Step::Rotate);
  if (!situation_->Tucks) return;
  if (situation_->Lower) {
    // Lower is two moves toward the Divider, each made if it fits.
    int lowered = row;
    if (Fits(turn, column, lowered + d_)) lowered += d_;
    if (Fits(turn, column, lowered + d_)) lowered += d_;
    if (lowered != row) Command(state, ticks, turn, column, lowered, rested, Step::Lower);
  }
  // Waiting: nothing until the next gravity step has acted.
  const int fall = NextFall(ticks);
  int fallen = row, restedAfter = rested;
  if (Fall(turn, column, fallen, restedAfter, 1)) {
    Place(turn, column, fallen, fall, state, Step::Wait);
  } else {
    Relax(turn, column, fallen, restedAfter, fall + 1, state, Step::Wait);
  }
}

// The first step of the path that ends with `last` from state via.
Step Search::FirstStep(int via, Step last) const {
  if (via == root_) return last;
  int state = via;
  while (parent_[state] != root_) state = parent_[state];
  return step_[state];
}

int Search::Run(const Situation& situation, Found* out) {
  situation_ = &situation;
  grid_ = situation.Grid;
  d_ = 3 - 2 * situation.Side;
  lockDelay_ = std::clamp<int>(situation.LockDelay, 1, MaxLocks);
  commandTicks_ = std::clamp<int>(situation.CommandTicks, 1, MaxEdgeTicks);
  fallTicks_ = std::clamp<int>(situation.FallTicks, 1, MaxEdgeTicks);
  firstFall_ = situation.FirstFall;

  // The ring of the piece's orientations, from its type's head.
  const OrientationNode* head = RingHeads[situation.Piece.PieceType];
  int start = -1;
  turns_ = 0;
  for (const OrientationNode* node = head; turns_ < MaxTurns;) {
    if (node == situation.Piece.Orientation) start = turns_;
    ring_[turns_++] = node;
    node = node->Forward;
    if (node == head) break;
  }
  if (start < 0) return 0;

  if (++stamp_ == 0) {  // the stamps wrapped: forget everything
    std::memset(fitStamp_, 0, sizeof fitStamp_);
    std::memset(landStamp_, 0, sizeof landStamp_);
    std::memset(stateStamp_, 0, sizeof stateStamp_);
    std::memset(placeStamp_, 0, sizeof placeStamp_);
    stamp_ = 1;
  }
  placeCount_ = 0;
  poolUsed_ = 0;
  pending_ = 0;
  std::memset(bucket_, 0xFF, sizeof bucket_);

  int column = situation.Piece.Column, row = situation.Piece.Row;
  int rested = situation.LockCount < lockDelay_ ? situation.LockCount : lockDelay_ - 1;
  if (!Fits(start, column, row)) return 0;
  // Gravity acts alone until the first command may come.
  const int first = situation.FirstCommand;
  root_ = CellOf(start, column, row) * MaxLocks + rested;
  if (Fall(start, column, row, rested, StepsBefore(first))) {
    stateStamp_[root_] = stamp_;
    parent_[root_] = -1;
    step_[root_] = Step::None;
    Place(start, column, row, first, root_, Step::Wait);
  } else {
    root_ = CellOf(start, column, row) * MaxLocks + rested;
    Relax(start, column, row, rested, first, -1, Step::None);
  }

  for (int ticks = first; pending_ > 0; ++ticks) {
    int32_t& slot = bucket_[ticks % RingSize];
    while (slot >= 0) {
      const int node = slot;
      slot = poolNext_[node];
      --pending_;
      const int state = poolState_[node];
      if (poolTime_[node] != ticks || time_[state] != ticks) continue;  // bettered since
      Expand(state, ticks);
    }
  }

  if (placeCount_ > MaxPlacements) placeCount_ = MaxPlacements;
  for (int i = 0; i < placeCount_; ++i) {
    const int cell = placeList_[i];
    const int turn = cell / (Rows * Columns);
    out[i] = {ring_[turn], static_cast<int16_t>(cell / Rows % Columns + ColumnLow),
              static_cast<int16_t>(cell % Rows + RowLow), placeTime_[cell],
              FirstStep(placeVia_[cell], placeStep_[cell])};
  }
  return placeCount_;
}

void Search::PathTo(const FallingPiece& where, Path& path) const {
  path.Length = 0;
  int turn = 0;
  while (turn < turns_ && ring_[turn] != where.Orientation) ++turn;
  if (turn == turns_ || where.Column < ColumnLow || where.Column > WellColumns || where.Row < RowLow ||
      where.Row > WellRows)
    return;
  const int cell = CellOf(turn, where.Column, where.Row);
  if (placeStamp_[cell] != stamp_) return;
  // The states from the lock's back to the start, then turned round.
  int length = 0;
  PathNode* nodes = path.Nodes;
  nodes[length++] = {placeStep_[cell], where.Orientation, where.Column, where.Row, 0};
  for (int state = placeVia_[cell]; state >= 0; state = parent_[state]) {
    if (length == MaxPath) return;
    nodes[length++] = NodeOf(state, step_[state]);
  }
  for (int i = 0, j = length - 1; i < j; ++i, --j) std::swap(nodes[i], nodes[j]);
  path.Length = length;
}

Search Searchers[2];

Search& SearcherFor(Searcher which) { return Searchers[which == Searcher::Piece ? 0 : 1]; }

}  // namespace

int ReachPlaces(const Situation& situation, Found* out, Searcher searcher) {
  return SearcherFor(searcher).Run(situation, out);
}

void ReachedPath(const FallingPiece& where, Path& path) { SearcherFor(Searcher::Piece).PathTo(where, path); }

}  // namespace bot
