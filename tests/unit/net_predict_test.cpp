// A remote player's own piece ahead of the host: the engine plays the
// host's round on the headless machine, the predictor is the client, and
// the host's page and piece reports go between them by hand, in the order
// and at the moments a slow connection would deliver them.
#include <gtest/gtest.h>

#include <cstring>

#include "net/internal.h"
#include "round_fixture.h"

namespace {

using namespace duel;

constexpr int Side = 2;

Commands Key(Action action) { return CommandOf(action); }

class Predict : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDuel();
    DrawWell();
    PlaceDivider(Match.DividerRow);
    PlacePiece(Side, 1, 1, 4, 30);
    PiecesInPlay = true;
  }
  void TearDown() override { PiecesInPlay = false; }

  // The host's page as its screen stands now.
  static stream::Page HostPage() {
    stream::Page page = stream::BlankPage();
    std::memcpy(page.Cells, plat::ScreenMemoryForReading(), sizeof page.Cells);
    return page;
  }
  // What the client shows: the page it last had with its pending keys on top.
  stream::Page Shown(const stream::Page& confirmed) {
    stream::Page page = confirmed;
    client.Show(page);
    return page;
  }
  // The host plays a key as a pass would.
  static void HostPlays(Commands commands) {
    if (Has(commands, Action::Up)) MovePiece(Side, -1, 0);
    if (Has(commands, Action::Down)) MovePiece(Side, +1, 0);
    if (Has(commands, Action::Rotate)) RotatePiece(Side);
    if (Has(commands, Action::Lower) && Players[Side].LowerEnabled) {
      MovePiece(Side, 0, Players[Side].Direction);
      MovePiece(Side, 0, Players[Side].Direction);
    }
  }
  static bool SamePage(const stream::Page& a, const stream::Page& b) {
    return std::memcmp(a.Cells, b.Cells, sizeof a.Cells) == 0;
  }

  net::Predictor client;
};

TEST_F(Predict, AKeyMovesThePieceAtOnceAndItsConfirmationChangesNothing) {
  client.Confirm(net::ReportPiece(Side, 0));
  const stream::Page before = HostPage();
  EXPECT_TRUE(SamePage(Shown(before), before)) << "nothing pending: the host's page as it is";

  const uint16_t up = client.Press(Key(Action::Up));
  EXPECT_EQ(up, 1);
  const stream::Page predicted = Shown(before);
  HostPlays(Key(Action::Up));
  const stream::Page after = HostPage();
  EXPECT_FALSE(SamePage(predicted, before));
  EXPECT_TRUE(SamePage(predicted, after)) << "the piece where the host will put it, drawn as the host draws it";

  client.Confirm(net::ReportPiece(Side, up));
  EXPECT_EQ(client.Pending(), 0u);
  EXPECT_TRUE(SamePage(Shown(after), after));
  EXPECT_EQ(client.Predicted(), 1u);
  EXPECT_EQ(client.Corrected(), 0u);
}

TEST_F(Predict, KeysNotYetTakenAreAppliedAgainOnEachConfirmedPieceAndNeverTwice) {
  client.Confirm(net::ReportPiece(Side, 0));
  const Commands keys[] = {Key(Action::Up), Key(Action::Rotate), Key(Action::Up), Key(Action::Down)};
  uint16_t numbers[4];
  for (int k = 0; k < 4; ++k) numbers[k] = client.Press(keys[k]);

  // The host has taken the first two when its frame comes; the other two
  // are still on their way.
  HostPlays(keys[0]);
  HostPlays(keys[1]);
  const stream::Page midway = HostPage();
  client.Confirm(net::ReportPiece(Side, numbers[1]));
  EXPECT_EQ(client.Pending(), 2u);
  const stream::Page shown = Shown(midway);
  HostPlays(keys[2]);
  HostPlays(keys[3]);
  const stream::Page final = HostPage();
  EXPECT_TRUE(SamePage(shown, final));

  // A late confirmation of all four: the same page, nothing applied twice.
  client.Confirm(net::ReportPiece(Side, numbers[3]));
  EXPECT_EQ(client.Pending(), 0u);
  EXPECT_TRUE(SamePage(Shown(final), final));
  EXPECT_EQ(client.Corrected(), 0u);
}

// The host's frame and its report come in one write, yet a connection may
// still hand the client the new page before the report: the piece the
// page shows is then the host's, and the client's own moved piece is not
// taken for something in its way.
TEST_F(Predict, APageAheadOfItsReportIsShownAsItIsAndCorrectsNothing) {
  client.Confirm(net::ReportPiece(Side, 0));
  const stream::Page before = HostPage();
  const uint16_t first = client.Press(Key(Action::Up));
  client.Press(Key(Action::Up));
  const stream::Page predicted = Shown(before);
  HostPlays(Key(Action::Up));
  const stream::Page midway = HostPage();
  const net::PieceReport midwayReport = net::ReportPiece(Side, first);
  HostPlays(Key(Action::Up));
  const stream::Page final = HostPage();
  ASSERT_TRUE(SamePage(predicted, final));

  EXPECT_TRUE(SamePage(Shown(midway), midway)) << "the host's page as it came, nothing steered against it";
  EXPECT_EQ(client.Corrected(), 0u);
  client.Confirm(midwayReport);
  EXPECT_TRUE(SamePage(Shown(midway), final)) << "the report came: the second key on top again";
  EXPECT_EQ(client.Corrected(), 0u);
}

// The host reports no fall: the client finds its piece further down on
// the page and steers it from there.
TEST_F(Predict, AFallTheHostDidNotReportIsFollowedOnThePage) {
  const net::PieceReport start = net::ReportPiece(Side, 0);
  client.Confirm(start);
  MovePiece(Side, 0, Players[Side].Direction);
  MovePiece(Side, 0, Players[Side].Direction);
  const stream::Page fallen = HostPage();
  ASSERT_TRUE(net::OnlyFell(start, net::ReportPiece(Side, 0)));
  const uint16_t up = client.Press(Key(Action::Up));
  const stream::Page predicted = Shown(fallen);
  HostPlays(Key(Action::Up));
  const stream::Page after = HostPage();
  EXPECT_TRUE(SamePage(predicted, after)) << "moved from where it fell to, as the host moves it";
  client.Confirm(net::ReportPiece(Side, up));
  EXPECT_TRUE(SamePage(Shown(after), after));
  EXPECT_EQ(client.Corrected(), 0u);
}

TEST_F(Predict, GravityFirstIsCorrectedWithinTheNextFrame) {
  // A locked cell one row ahead of the piece, beside it: Down fits now, but
  // not once gravity has moved the piece on a row.
  const net::PieceReport start = net::ReportPiece(Side, 0);
  const FallingPiece probe = Players[Side];
  const int d = Players[Side].Direction;
  auto covers = [&](int column, int row, int cellColumn, int cellRow) {
    const int i = cellColumn - column, j = cellRow - row;
    return i >= 0 && i < 4 && j >= 0 && j < 4 && probe.Orientation->Mask[4 * i + j] != 0;
  };
  int blockColumn = 0;
  for (int i = 0; i < 4 && blockColumn == 0; ++i) {
    for (int j = 0; j < 4 && blockColumn == 0; ++j) {
      if (probe.Orientation->Mask[4 * i + j] == 0) continue;
      const int column = probe.Column + 1 + i, row = probe.Row + d + j;
      const int c = probe.Column, r = probe.Row;
      if (column > WellColumns || covers(c + 1, r, column, row) || covers(c, r + d, column, row) || covers(c, r, column, row))
        continue;
      Well[row][column] = 3;
      blockColumn = column;
    }
  }
  ASSERT_NE(blockColumn, 0);
  DrawWell();
  DrawPiece(Players[Side]);
  ASSERT_TRUE(PieceFits(Well, probe.Orientation->Mask, probe.Column + 1, probe.Row)) << "Down fits where it stands";
  client.Confirm(start);
  const stream::Page before = HostPage();
  const uint16_t down = client.Press(Key(Action::Down));
  const stream::Page predicted = Shown(before);
  EXPECT_FALSE(SamePage(predicted, before)) << "the move shown at once";

  // The host's gravity step comes first; then the key, which no longer fits.
  MovePiece(Side, 0, Players[Side].Direction);
  const stream::Page fallen = HostPage();
  client.Confirm(net::ReportPiece(Side, 0));
  EXPECT_TRUE(SamePage(Shown(fallen), fallen)) << "the fall shown, the move no longer";
  EXPECT_EQ(client.Corrected(), 1u);
  HostPlays(Key(Action::Down));
  const stream::Page final = HostPage();
  EXPECT_TRUE(SamePage(final, fallen)) << "the host could not move it";
  client.Confirm(net::ReportPiece(Side, down));
  EXPECT_TRUE(SamePage(Shown(final), final)) << "the host's page, cell for cell";
  EXPECT_EQ(client.Corrected(), 1u);
}

TEST_F(Predict, TheDividerComingCloserIsTheHostsToShow) {
  // Lower is bought; the Divider moves up against the piece before the
  // host takes the key, so it lowers less than the client guessed.
  Players[Side].LowerEnabled = 1;
  while (PieceFits(Well, Players[Side].Orientation->Mask, Players[Side].Column, Players[Side].Row - 3))
    MovePiece(Side, 0, -1);
  client.Confirm(net::ReportPiece(Side, 0));
  const stream::Page before = HostPage();
  const uint16_t lower = client.Press(Key(Action::Lower));
  const stream::Page predicted = Shown(before);
  FallingPiece guessed = Players[Side];
  guessed.Row = static_cast<int16_t>(guessed.Row - 2);
  EXPECT_FALSE(SamePage(predicted, before));

  // The Divider moves one row toward player 2.
  Match.DividerRow = static_cast<int16_t>(Match.DividerRow + 1);
  for (int c = 1; c <= WellColumns; ++c) Well[Match.DividerRow][c] = DividerCode;
  DrawWellRow(Match.DividerRow);
  DrawPiece(Players[Side]);
  HostPlays(Key(Action::Lower));
  const stream::Page final = HostPage();
  client.Confirm(net::ReportPiece(Side, lower));
  EXPECT_TRUE(SamePage(Shown(final), final));
  EXPECT_NE(Players[Side].Row, guessed.Row);
  EXPECT_EQ(client.Corrected(), 1u);
}

TEST_F(Predict, DropIsShownAtItsLandingPlaceAndWhatFollowsWaitsForTheHost) {
  client.Confirm(net::ReportPiece(Side, 0));
  const stream::Page before = HostPage();
  client.Press(Key(Action::Drop));
  client.Press(Key(Action::Up));  // steers the next piece: the host's to say
  const stream::Page predicted = Shown(before);
  while (MovePiece(Side, 0, Players[Side].Direction)) {
  }
  EXPECT_TRUE(SamePage(predicted, HostPage()));
}

// A viewer's process never starts a game, so the catalogue's rings are
// not there until the first report needs them.
TEST_F(Predict, AViewerThatDealtNoPieceBuildsTheCatalogueItself) {
  const net::PieceReport report = net::ReportPiece(Side, 0);
  const stream::Page before = HostPage();
  HostPlays(Key(Action::Up));
  const stream::Page after = HostPage();
  FreeRings();
  Players[Side].Orientation = nullptr;
  ASSERT_EQ(RingHeads[report.Type], nullptr);
  client.Confirm(report);
  ASSERT_NE(RingHeads[report.Type], nullptr);
  client.Press(Key(Action::Up));
  EXPECT_TRUE(SamePage(Shown(before), after));
}

TEST_F(Predict, NoPieceInPlayNoPrediction) {
  PiecesInPlay = false;
  const net::PieceReport report = net::ReportPiece(Side, 0);
  EXPECT_EQ(report.Type, 0);
  client.Confirm(report);
  const stream::Page page = HostPage();
  client.Press(Key(Action::Up));
  EXPECT_TRUE(SamePage(Shown(page), page));
  EXPECT_EQ(client.Predicted(), 0u);
}

TEST_F(Predict, ADroppedConnectionForgetsAndItsReturnNumbersAfresh) {
  client.Confirm(net::ReportPiece(Side, 0));
  client.Press(Key(Action::Up));
  client.Press(Key(Action::Up));
  client.Forget();
  EXPECT_EQ(client.Pending(), 0u);
  const stream::Page page = HostPage();
  EXPECT_TRUE(SamePage(Shown(page), page)) << "nothing known: the host's page";
  // The new connection's host starts from 0 and the client from 1.
  client.Confirm(net::ReportPiece(Side, 0));
  EXPECT_EQ(client.Press(Key(Action::Down)), 1);
  HostPlays(Key(Action::Down));
  const stream::Page after = HostPage();
  EXPECT_TRUE(SamePage(Shown(page), after));
  client.Confirm(net::ReportPiece(Side, 1));
  EXPECT_TRUE(SamePage(Shown(after), after));
}

TEST_F(Predict, KeyNumbersWrapAround) {
  client.Confirm(net::ReportPiece(Side, 0));
  uint16_t last = 0;
  for (int k = 0; k < 65536 + 2; ++k) {
    last = client.Press(Key(Action::Up));
    client.Confirm(net::ReportPiece(Side, last));
  }
  EXPECT_EQ(last, 2);
  client.Press(Key(Action::Up));
  client.Confirm(net::ReportPiece(Side, 65535));  // an old report takes nothing new
  EXPECT_EQ(client.Pending(), 1u);
}

TEST(PredictWire, OnlyAFallDownTheSidesWayGoesUnreported) {
  net::PieceReport then;
  then.LastKey = 7;
  then.Side = 2;
  then.Type = 3;
  then.Turn = 1;
  then.Column = 4;
  then.Row = 30;
  then.Serial = 9;
  struct Case {
    const char* What;
    void (*Change)(net::PieceReport&);
    bool Fell;
  };
  const Case cases[] = {
      {"a row down side 2's way", [](net::PieceReport& r) { r.Row = 29; }, true},
      {"three rows", [](net::PieceReport& r) { r.Row = 27; }, true},
      {"a row back up", [](net::PieceReport& r) { r.Row = 31; }, false},
      {"not moved", [](net::PieceReport&) {}, false},
      {"fell and a key taken", [](net::PieceReport& r) { r.Row = 29, r.LastKey = 8; }, false},
      {"fell and moved aside", [](net::PieceReport& r) { r.Row = 29, r.Column = 3; }, false},
      {"fell and turned", [](net::PieceReport& r) { r.Row = 29, r.Turn = 2; }, false},
      {"a new piece further down", [](net::PieceReport& r) { r.Row = 29, r.Serial = 10; }, false},
      {"Lower bought", [](net::PieceReport& r) { r.Row = 29, r.Lower = true; }, false},
      {"no piece", [](net::PieceReport& r) { r = net::PieceReport{}, r.Side = 2, r.LastKey = 7; }, false},
  };
  for (const Case& c : cases) {
    net::PieceReport now = then;
    c.Change(now);
    EXPECT_EQ(net::OnlyFell(then, now), c.Fell) << c.What;
  }
  then.Side = 1;
  net::PieceReport now = then;
  now.Row = 31;
  EXPECT_TRUE(net::OnlyFell(then, now)) << "side 1's way is down the rows";
}

TEST(PredictWire, AReportRoundTripsAndBadOnesAreRefused) {
  net::PieceReport report;
  report.LastKey = 0xBEEF;
  report.Side = 1;
  report.Type = 10;
  report.Turn = 3;
  report.Column = -2;
  report.Row = 36;
  report.Lower = true;
  report.Serial = 200;
  net::PieceReport back;
  std::string why;
  ASSERT_TRUE(net::DecodePiece(net::PiecePayload(report), back, why)) << why;
  EXPECT_EQ(back, report);
  struct Case {
    const char* What;
    size_t At;
    uint8_t Value;
  };
  const Case cases[] = {
      {"no side", 2, 0},          {"side 3", 2, 3},        {"piece 13", 3, 13},
      {"a fifth turn", 4, 4},     {"column 11", 5, 11},    {"row 38", 6, 38},
      {"row -4", 6, 0xFC},        {"unknown flags", 7, 2},
  };
  for (const Case& c : cases) {
    std::string payload = net::PiecePayload(report);
    payload[c.At] = static_cast<char>(c.Value);
    EXPECT_FALSE(net::DecodePiece(payload, back, why)) << c.What;
  }
  EXPECT_FALSE(net::DecodePiece(net::PiecePayload(report) + "x", back, why)) << "too long";
  net::PieceReport none;
  none.Side = 2;
  std::string payload = net::PiecePayload(none);
  EXPECT_TRUE(net::DecodePiece(payload, back, why)) << why;
  payload[5] = 3;
  EXPECT_FALSE(net::DecodePiece(payload, back, why)) << "no piece, yet a place";
}

}  // namespace
