// The bot's placement player: a cheapest-path search over every position a
// piece can reach with Rotate, Up, Down and gravity, the hard drop from each,
// and a score of the Well that lock leaves in the player's half.
//
// Well coordinates as in the game: Well[row][column], rows 1..37, columns
// 1..10. "Height" is counted from the Divider toward the player's home row,
// so it means the same for both players.
#include "bot/placement.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <queue>
#include <tuple>
#include <vector>

#include "engine/match.h"

namespace bot {

namespace {

using Grid = uint8_t[WellRows + 1][WellColumns + 1];

constexpr int KeyCost = 1;
constexpr int FallCost = 25;  // a gravity step is worth waiting for, but not cheaply
constexpr int MinColumn = -3, MaxColumn = WellColumns;
constexpr int MinRow = -3, MaxRow = WellRows + 3;
constexpr int ColumnSpan = MaxColumn - MinColumn + 1;
constexpr int RowSpan = MaxRow - MinRow + 1;

bool Fits(const Grid& grid, const uint8_t* mask, int column, int row) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      if (mask[4 * i + j] == 0) continue;
      const int c = column + i, r = row + j;
      if (c < 1 || c > WellColumns || r < 1 || r > WellRows) return false;
      if (grid[r][c] != EmptyCode) return false;
    }
  }
  return true;
}

struct Node {
  int Orientation, Column, Row;
};

int Index(const Node& n) {
  return (n.Orientation * ColumnSpan + (n.Column - MinColumn)) * RowSpan + (n.Row - MinRow);
}

// Score of the player's half after the lock: fewer holes, a lower and
// flatter stack, and the rows cleared as the style values them.
double Evaluate(const Grid& grid, int p, int cleared, const Style& style) {
  const int divider = Match.DividerRow;
  const int d = Players[p].Direction;
  const int depth = p == 1 ? divider - 1 : WellRows - divider;
  // The half's rows from the Divider outward, full rows taken out.
  std::vector<const uint8_t*> rows;
  for (int h = 1; h <= depth; ++h) {
    const uint8_t* row = grid[divider - d * h];
    bool full = row[1] != DividerCode;
    for (int c = 1; c <= WellColumns && full; ++c) full = row[c] != EmptyCode;
    if (!full) rows.push_back(row);
  }
  int heights[WellColumns + 1] = {};
  int holes = 0;
  for (int c = 1; c <= WellColumns; ++c) {
    for (int h = static_cast<int>(rows.size()); h >= 1; --h) {
      if (rows[h - 1][c] != EmptyCode) {
        heights[c] = h;
        break;
      }
    }
    for (int h = 1; h < heights[c]; ++h) holes += rows[h - 1][c] == EmptyCode;
  }
  int aggregate = 0, bumpiness = 0, previous = 0;
  for (int c = 1; c <= WellColumns; ++c) {
    if (c == style.KeepColumn) continue;
    aggregate += heights[c];
    if (previous) bumpiness += std::abs(heights[c] - heights[previous]);
    previous = c;
  }
  const double lines = cleared == 0 ? 0 : cleared == 1 ? style.Single : style.Multi * cleared;
  const double kept = style.KeepColumn ? heights[style.KeepColumn] : 0;
  return -0.51 * aggregate + lines - 0.36 * holes - 0.18 * bumpiness - 1.2 * kept;
}

int FullRowsInHalf(const Grid& grid, int p) {
  const PlayerRecord& player = Players[p];
  int count = 0;
  for (int r = player.HomeRow; r != Match.DividerRow; r += player.Direction) {
    bool full = grid[r][1] != DividerCode;
    for (int c = 1; c <= WellColumns && full; ++c) full = grid[r][c] != EmptyCode;
    count += full;
  }
  return count;
}

}  // namespace

Decision Decide(int p, const Style& style) {
  const PlayerRecord& player = Players[p];
  const int d = player.Direction;
  std::vector<const OrientationNode*> ring;
  const OrientationNode* head = RingHeads[player.PieceType];
  int current = 0;
  for (const OrientationNode* n = head;;) {
    if (n == player.Orientation) current = static_cast<int>(ring.size());
    ring.push_back(n);
    n = n->Forward;
    if (n == head) break;
  }
  const int turns = static_cast<int>(ring.size());
  const Grid& grid = Well;
  const Node start{current, player.Column, player.Row};
  if (!Fits(grid, ring[current]->Mask, start.Column, start.Row)) return {};

  // Cheapest paths; ties go to the lower state index, so the search is
  // the same on every run.
  const int states = turns * ColumnSpan * RowSpan;
  std::vector<int> cost(states, -1);
  std::vector<Step> first(states, Step::None);
  using Entry = std::tuple<int, int>;  // cost, index
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
  std::vector<Node> nodeOf(states);
  std::vector<bool> done(states, false);
  cost[Index(start)] = 0;
  nodeOf[Index(start)] = start;
  open.push({0, Index(start)});

  struct Best {
    bool Found = false;
    double Score = 0;
    Step Next = Step::None;
    int Cleared = 0;
  } best;
  std::map<std::tuple<int, int, int>, bool> seen;  // locks already scored

  while (!open.empty()) {
    const int c = std::get<0>(open.top());
    const int index = std::get<1>(open.top());
    open.pop();
    if (done[index]) continue;
    done[index] = true;
    const Node n = nodeOf[index];
    const uint8_t* mask = ring[n.Orientation]->Mask;

    // The hard drop from here.
    int land = n.Row;
    while (Fits(grid, mask, n.Column, land + d)) land += d;
    if (!seen[{n.Orientation, n.Column, land}]) {
      seen[{n.Orientation, n.Column, land}] = true;
      Grid after;
      std::memcpy(after, grid, sizeof after);
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
          if (mask[4 * i + j]) after[land + j][n.Column + i] = static_cast<uint8_t>(player.PieceType);
      const int cleared = FullRowsInHalf(after, p);
      const double score = Evaluate(after, p, cleared, style) - 0.002 * c;
      if (!best.Found || score > best.Score) {
        best = {true, score, index == Index(start) ? Step::Drop : first[index], cleared};
      }
    }

    auto relax = [&](const Node& next, int stepCost, Step step) {
      if (next.Column < MinColumn || next.Column > MaxColumn || next.Row < MinRow || next.Row > MaxRow) return;
      if (!Fits(grid, ring[next.Orientation]->Mask, next.Column, next.Row)) return;
      const int k = Index(next);
      const int nc = c + stepCost;
      if (cost[k] != -1 && cost[k] <= nc) return;
      cost[k] = nc;
      nodeOf[k] = next;
      first[k] = index == Index(start) ? step : first[index];
      open.push({nc, k});
    };
    relax({(n.Orientation + 1) % turns, n.Column, n.Row}, KeyCost, Step::Rotate);
    relax({n.Orientation, n.Column - 1, n.Row}, KeyCost, Step::Up);
    relax({n.Orientation, n.Column + 1, n.Row}, KeyCost, Step::Down);
    relax({n.Orientation, n.Column, n.Row + d}, FallCost, Step::Wait);
  }
  return {best.Next, best.Cleared};
}

}  // namespace bot
