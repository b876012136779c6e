// The soak's checks, run at every key test of the program (the headless
// backend's key-poll observer), and the figures of the run.
//
// Which key tests belong to a pass of the round loop? The round loop tests
// for a key exactly once per pass, right after the music service, and the
// pass before it ended with the round-over test saying "go on" (or the
// round has just been set up and its first pieces spawned). Nothing between
// that test and the key test touches the Well or the match state. Every
// other key test while a round's picture is up comes after the round is
// decided: the round end and the game end draw their result box (" End of
// Round " / " End of Game ", "YOU WON!") before their first key test, and
// the shop replaces the picture before its own. So a key test that finds
// the round picture without a result box is a round pass, and there the
// round must be running: the Divider strictly between the two limit rows,
// nobody topped out, both falling pieces inside the Well. A single lock can
// push several times, so the Divider may pass a limit row inside a pass;
// that is only caught if the loop then runs another pass.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/headless/driver.h"
#include "platform/headless/headless.h"
#include "soak/soak.h"

namespace soak {

Stats Figures;

namespace {

struct PieceTrack {
  int16_t Type;
  const OrientationNode* Orientation;
  int16_t Column;
  int16_t Row;
  int16_t Lines;
};

struct ObserverState {
  Screen Last = Screen::Other;
  PieceTrack Pieces[3];
  int16_t Divider;
  bool InRound = false;
};
ObserverState Seen;

std::string Describe() {
  std::string text;
  char line[200];
  std::snprintf(line, sizeof line, "seed %u, virtual time %llu ms, screen %s\n", Plan.Seed,
                static_cast<unsigned long long>(headless::NowMs()), ScreenName(Seen.Last));
  text += line;
  std::snprintf(line, sizeof line, "Level %d MinRows %d LimitDistance %d DividerRow %d GameOver %d Winner %d\n",
                Match.Level, Match.MinRows, Match.LimitDistance, Match.DividerRow, Match.GameOver, Match.Winner);
  text += line;
  for (int p = 1; p <= 2; ++p) {
    const PlayerRecord& player = Players[p];
    std::snprintf(line, sizeof line,
                  "player %d: type %d column %d row %d LimitRow %d ToppedOut %d Lines %d Bucks %d\n", p,
                  player.PieceType, player.Column, player.Row, player.LimitRow, player.ToppedOut, player.Lines,
                  player.Bucks);
    text += line;
  }
  text += "Well (rows 1..37 left to right, columns 1..10 top to bottom, hex codes):\n";
  for (int c = 1; c <= WellColumns; ++c) {
    for (int r = 1; r <= WellRows; ++r) text += "0123456789ABCDEF"[Well[r][c] & 15];
    text += '\n';
  }
  return text + headless::ScreenReport(headless::NowMs());
}

void CheckWellCodes() {
  for (int r = 1; r <= WellRows; ++r) {
    for (int c = 1; c <= WellColumns; ++c) {
      const uint8_t code = Well[r][c];
      if (code > PieceTypes && code != DividerCode) {
        char detail[80];
        std::snprintf(detail, sizeof detail, "Well[%d][%d] holds %d", r, c, code);
        FailRun("a Well cell holds a code other than 0-12 and 15", detail);
      }
    }
  }
}

bool InRing(int type, const OrientationNode* node) {
  const OrientationNode* head = RingHeads[type];
  const OrientationNode* at = head;
  for (int i = 0; i < 8 && at != nullptr; ++i) {
    if (at == node) return true;
    at = at->Forward;
    if (at == head) break;
  }
  return false;
}

void CheckPiece(int p) {
  const PlayerRecord& player = Players[p];
  char detail[120];
  if (player.PieceType < 1 || player.PieceType > PieceTypes || !InRing(player.PieceType, player.Orientation)) {
    std::snprintf(detail, sizeof detail, "player %d, type %d", p, player.PieceType);
    FailRun("a falling piece of no type or with a foreign orientation", detail);
  }
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      if (player.Orientation->Mask[4 * i + j] == 0) continue;
      const int column = player.Column + i;
      const int row = player.Row + j;
      if (column < 1 || column > WellColumns || row < 1 || row > WellRows) {
        std::snprintf(detail, sizeof detail, "player %d, cell at row %d column %d", p, row, column);
        FailRun("a falling piece's cell outside the Well", detail);
      }
    }
  }
}

void CheckRunningRound() {
  const int divider = Match.DividerRow;
  if (!(Players[1].LimitRow < divider && divider < Players[2].LimitRow))
    FailRun("a round pass runs with the Divider not strictly between the limit rows");
  if (Players[1].LimitRow < 1 || Players[2].LimitRow > WellRows) FailRun("a limit row outside the Well");
  if (Players[1].ToppedOut || Players[2].ToppedOut) FailRun("a round pass runs after a top-out");
  for (int p = 1; p <= 2; ++p) CheckPiece(p);
  // The Divider row is whole, and the only one: pushes move it with the field.
  for (int r = 1; r <= WellRows; ++r) {
    for (int c = 1; c <= WellColumns; ++c) {
      if ((Well[r][c] == DividerCode) != (r == divider)) {
        char detail[80];
        std::snprintf(detail, sizeof detail, "Well[%d][%d] = %d, DividerRow %d", r, c, Well[r][c], divider);
        FailRun("Divider cells other than one whole row at DividerRow", detail);
      }
    }
  }
}

PieceTrack Track(int p) {
  const PlayerRecord& player = Players[p];
  return {player.PieceType, player.Orientation, player.Column, player.Row, player.Lines};
}

// Figures from what changed since the previous round pass. A lock shows as
// a new piece: a step back toward home, a new type, or an orientation that
// no turn reaches. A piece locked where it spawned, of the same type and
// orientation, goes uncounted, so Locks is a slight undercount.
void CountRoundChanges() {
  if (!Seen.InRound) {
    Seen.InRound = true;
    ++Figures.Rounds;
    if (Match.Level == 0) ++Figures.Games;
    if (Match.Level > Figures.HighestLevel) Figures.HighestLevel = Match.Level;
    for (int p = 1; p <= 2; ++p) Seen.Pieces[p] = Track(p);
    Seen.Divider = Match.DividerRow;
    return;
  }
  for (int p = 1; p <= 2; ++p) {
    const PieceTrack now = Track(p);
    const PieceTrack& before = Seen.Pieces[p];
    const int back = (now.Row - before.Row) * Players[p].Direction;
    const bool turned = before.Orientation != nullptr && now.Orientation == before.Orientation->Forward;
    if (back < 0 || now.Type != before.Type || (now.Orientation != before.Orientation && !turned))
      ++Figures.Locks;
    if (now.Lines > before.Lines) Figures.RowsCleared += static_cast<uint64_t>(now.Lines - before.Lines);
    Seen.Pieces[p] = now;
  }
  Figures.Pushes += static_cast<uint64_t>(std::abs(Match.DividerRow - Seen.Divider));
  Seen.Divider = Match.DividerRow;
}

}  // namespace

void FailRun(const char* what, const char* detail) {
  std::string text = std::string("soak: FAILED: ") + what;
  if (detail[0] != '\0') text += std::string(" (") + detail + ")";
  text += "\n" + Describe();
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  _exit(3);
}

void ObserveKeyTest() {
  WatchSeats();
  const Screen screen = ClassifyScreen();
  CheckWellCodes();
  if (screen == Screen::RunningRound) {
    ++Figures.RoundPasses;
    CheckRunningRound();
    CountRoundChanges();
  } else if (screen != Screen::Paused) {
    // The round's last pass has been counted; a lock in it ended the round.
    if (Seen.InRound) CountRoundChanges();
    Seen.InRound = false;
  }
  if (screen == Screen::Shop && Seen.Last != Screen::Shop) ++Figures.ShopVisits;
  if (screen == Screen::Options && Seen.Last != Screen::Options && Seen.Last != Screen::KeyDisplay &&
      Seen.Last != Screen::KeyEntry)
    ++Figures.OptionsVisits;
  Seen.Last = screen;
  Figures.FarewellLast = screen == Screen::Farewell;
  Figures.VirtualMs = headless::NowMs();
}

}  // namespace soak
