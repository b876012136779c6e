// The computer player's seat: the source the round loop and the shop ask
// for a side's commands. In a round it reacts to each new piece after its
// level's reaction time, plans where to lock it, and then gives one
// command at a time, no closer together than its level's pace, re-planning
// when its half of the Well changes under it. It tells the round loop
// honestly when its next command could come, so a round still sleeps
// between events. In the shop it buys by its policy, one purchase every
// half second, then says it is done.
//
// Ticks are the 16-bit counter, which wraps: times are compared by their
// difference.
#include <cstring>

#include "bot/planner.h"
#include "bot/shopping.h"
#include "platform/platform.h"

namespace bot {

namespace {

constexpr uint16_t ShopTicks = 9;  // about one purchase every half second

// The side as the computer last acted on it: while none of this changes,
// a computer waiting for gravity has nothing to do.
struct View {
  const OrientationNode* Orientation;
  int16_t Column, Row;
  uint16_t LastFall;
  uint8_t LockCount;
  int16_t DividerRow;
};

struct ComputerSeat {
  Level Strength = Level::Normal;
  uint32_t Random = 1;
  uint32_t Piece = 0;       // PiecesSpawned[p] when last seen
  uint16_t ReadyTick = 0;   // no command before this tick
  uint8_t MistakeRank = 0;  // the placement it takes, 0 the best
  bool Planned = false;
  FallingPiece Target{};
  Path Route{};             // the way to Target, and how far along it
  int Cursor = 0;
  WellGrid Seen{};          // the Well the plan was made on
  bool Waiting = false;     // waits for gravity or the Well to change
  View Waited{};
  PassKind LastKind = PassKind::Round;
  uint16_t ShopTick = 0;
  uint16_t PausedSeen = 0;  // RoundPausedTicks when last asked
};

ComputerSeat Computers[3];

bool Before(uint16_t tick, uint16_t other) { return static_cast<int16_t>(tick - other) < 0; }

// The computer's own small generator (xorshift32): its slips never touch
// the game's random source.
uint32_t NextRandom(ComputerSeat& seat) {
  uint32_t x = seat.Random;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  seat.Random = x;
  return x;
}

const LevelTuning& Tuning(const ComputerSeat& seat) { return TuningOf(seat.Strength); }

// The rows of side p's half, the Divider's included: all its planner reads.
bool HalfChanged(int p, const WellGrid& seen) {
  const int divider = Match.DividerRow;
  const int first = p == 1 ? 1 : divider;
  const int last = p == 1 ? divider : WellRows;
  return std::memcmp(seen[first], Well[first], sizeof(Well[0]) * static_cast<size_t>(last - first + 1)) != 0;
}

View ViewOf(int p) {
  const PlayerRecord& player = Players[p];
  return {player.Orientation, player.Column, player.Row, player.LastFall, player.LockCount, Match.DividerRow};
}

bool SameView(const View& a, const View& b) {
  return a.Orientation == b.Orientation && a.Column == b.Column && a.Row == b.Row && a.LastFall == b.LastFall &&
         a.LockCount == b.LockCount && a.DividerRow == b.DividerRow;
}

bool StillWaiting(int p, const ComputerSeat& seat) {
  return seat.Waiting && SameView(seat.Waited, ViewOf(p)) && !HalfChanged(p, seat.Seen);
}

// A new piece: react to it after the level's reaction time, and decide
// now whether this one will be a slip.
void Observe(int p, uint16_t now) {
  ComputerSeat& seat = Computers[p];
  if (PiecesSpawned[p] == seat.Piece) return;
  seat.Piece = PiecesSpawned[p];
  const LevelTuning& tuning = Tuning(seat);
  seat.ReadyTick = static_cast<uint16_t>(now + tuning.ReactionTicks);
  seat.Planned = false;
  seat.Waiting = false;
  seat.MistakeRank = 0;
  if (tuning.MistakePercent > 0 && NextRandom(seat) % 100 < tuning.MistakePercent)
    seat.MistakeRank = static_cast<uint8_t>(1 + NextRandom(seat) % tuning.MistakeRanks);
}

// Ranks the placements and takes the best, or the slip's lower one, with
// the way there.
void Plan(int p, const Situation& situation) {
  ComputerSeat& seat = Computers[p];
  static Placement ranked[MaxPlacements];
  const int count = RankPlacements(situation, Style{}, Tuning(seat).Lookahead, ranked);
  seat.Planned = count > 0;
  std::memcpy(seat.Seen, Well, sizeof seat.Seen);
  seat.Route.Length = 0;
  seat.Cursor = 0;
  if (count == 0) return;
  seat.Target = ranked[seat.MistakeRank < count ? seat.MistakeRank : count - 1].Where;
  ReachedPath(seat.Target, seat.Route);
}

// The step after the piece's place on the route, if the piece is on it.
Step Follow(int p, ComputerSeat& seat) {
  const PlayerRecord& player = Players[p];
  for (int k = seat.Cursor; k + 1 < seat.Route.Length; ++k) {
    const PathNode& node = seat.Route.Nodes[k];
    if (node.Orientation == player.Orientation && node.Column == player.Column && node.Row == player.Row &&
        node.LockCount == player.LockCount) {
      seat.Cursor = k + 1;
      return seat.Route.Nodes[k + 1].Into;
    }
  }
  return Step::None;
}

// The next step toward the target: along the route while the piece keeps
// to it, by a fresh search when it does not, planning afresh when there is
// no plan yet, when the half has changed, or when the target is out of reach.
Step NextStep(int p, uint16_t now) {
  ComputerSeat& seat = Computers[p];
  const LevelTuning& tuning = Tuning(seat);
  const Situation situation = SituationOf(p, now, Players[p].Preview && tuning.Lookahead > 1, tuning);
  if (!seat.Planned || HalfChanged(p, seat.Seen)) Plan(p, situation);
  if (!seat.Planned) return Step::None;
  Step step = Follow(p, seat);
  if (step != Step::None) return step;
  seat.Cursor = 0;
  PathToward(situation, seat.Target, seat.Route);
  step = Follow(p, seat);
  if (step != Step::None) return step;
  Plan(p, situation);
  return seat.Planned ? Follow(p, seat) : Step::None;
}

Commands TakeInRound(int p, uint16_t now) {
  ComputerSeat& seat = Computers[p];
  Observe(p, now);
  if (Before(now, seat.ReadyTick) || StillWaiting(p, seat)) return NoCommands;
  const Commands command = StepCommand(NextStep(p, now));
  seat.Waiting = command == NoCommands;
  if (seat.Waiting) {
    seat.Waited = ViewOf(p);
    return NoCommands;
  }
  seat.ReadyTick = static_cast<uint16_t>(now + Tuning(seat).CommandTicks);
  return command;
}

// A purchase at a visible pace from the first pass of the shop on, then
// Leave on every pass.
Commands TakeInShop(int p, uint16_t now) {
  ComputerSeat& seat = Computers[p];
  if (Before(now, seat.ShopTick)) return NoCommands;
  Action purchase;
  if (!ChoosePurchase(p, Tuning(seat), purchase)) return CommandOf(Action::Leave);
  seat.ShopTick = static_cast<uint16_t>(now + ShopTicks);
  return CommandOf(purchase);
}

// A paused round stood still for the computer too: its waits go on as long
// as they had left.
void FollowPauses(ComputerSeat& seat) {
  const auto paused = static_cast<uint16_t>(RoundPausedTicks - seat.PausedSeen);
  seat.PausedSeen = RoundPausedTicks;
  seat.ReadyTick = static_cast<uint16_t>(seat.ReadyTick + paused);
  seat.ShopTick = static_cast<uint16_t>(seat.ShopTick + paused);
}

Commands Take(int p, PassKind kind) {
  ComputerSeat& seat = Computers[p];
  FollowPauses(seat);
  const uint16_t now = plat::TickCount();
  // A visit to the shop starts with the same pause as between purchases.
  if (kind == PassKind::Shop && seat.LastKind != PassKind::Shop)
    seat.ShopTick = static_cast<uint16_t>(now + ShopTicks);
  seat.LastKind = kind;
  return kind == PassKind::Shop ? TakeInShop(p, now) : TakeInRound(p, now);
}

unsigned TicksToCommand(int p, uint16_t now) {
  ComputerSeat& seat = Computers[p];
  FollowPauses(seat);
  Observe(p, now);
  if (Before(now, seat.ReadyTick)) return static_cast<uint16_t>(seat.ReadyTick - now);
  return StillWaiting(p, seat) ? NoSeatCommand : 0;
}

constexpr SeatSource ComputerSource = {Take, TicksToCommand, true};

}  // namespace

void SeatComputer(int p, Level level) {
  ComputerSeat& seat = Computers[p];
  seat = ComputerSeat{};
  seat.Strength = level;
  seat.Random = 0x9E3779B9u * static_cast<uint32_t>(p) + LevelSalt(level) + 1;
  seat.Piece = PiecesSpawned[p];
  seat.ReadyTick = plat::TickCount();
  seat.PausedSeen = RoundPausedTicks;
  Seats[p] = &ComputerSource;
}

bool ComputerTarget(int p, FallingPiece& target) {
  if (Seats[p] != &ComputerSource || !Computers[p].Planned) return false;
  target = Computers[p].Target;
  return true;
}

}  // namespace bot
