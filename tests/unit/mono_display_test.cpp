// The monochrome display: what each cell shows as, from the colours it was
// meant to have, and real pages (menu, shop, round) as the screen stream
// carries them to every presenter, with screen memory as greyed as ever.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/match.h"
#include "frontend/frontend.h"
#include "platform/console.h"
#include "platform/headless/driver.h"
#include "platform/headless/headless.h"
#include "platform/publish.h"
#include "round_fixture.h"
#include "screen/textscreen.h"
#include "shop/shop.h"

namespace {

constexpr uint8_t FullBlock = 219;
constexpr uint8_t Grey = 0x07, Bright = 0x0F, Reversed = 0x70;

// Bright stays bright, any background is reversed, a glyph in its own
// background's colour stays unseen; coloured blocks (pieces) are grey and
// only white blocks (walls, Divider) bright.
TEST(MonochromeLook, ShowsEachCellByItsGlyphAndColours) {
  struct Case {
    uint8_t Glyph, Attribute, Shown;
    const char* What;
  };
  const Case cases[] = {
      {'N', 0x71, Reversed, "the shop's highlight, blue on grey"},
      {'N', 0x0F, Bright, "white text"},
      {'P', 0x0E, Bright, "a menu's yellow letter"},
      {'l', 0x01, Grey, "a menu's blue text"},
      {'L', 0x04, Grey, "dark red text"},
      {'L', 0x09, Bright, "light blue text"},
      {' ', 0x00, 0x00, "black"},
      {'x', 0x44, 0x77, "a glyph in its background's colour"},
      {'x', 0x8C, 0x8F, "blinking light red"},
      {FullBlock, 0x0F, Bright, "a wall or the Divider"},
      {FullBlock, 0x0A, Grey, "a bright piece"},
      {FullBlock, 0x0D, Grey, "a bright piece"},
      {FullBlock, 0x03, Grey, "a dark piece"},
      {FullBlock, 0x84, 0x87, "the farewell's blinking piece"},
      {FullBlock, 0x00, 0x00, "a black block"},
      {FullBlock, 0x71, Reversed, "a block on a background"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::MonochromeLook(c.Glyph, c.Attribute), c.Shown) << c.What;
  }
}

// The terminal maps the stream's pages once more, so a shown attribute must
// show as itself.
TEST(MonochromeLook, AShownAttributeShowsAsItself) {
  for (uint8_t glyph : {uint8_t(' '), uint8_t('A'), FullBlock}) {
    for (int attribute = 0; attribute < 256; ++attribute) {
      const uint8_t shown = plat::MonochromeLook(glyph, static_cast<uint8_t>(attribute));
      EXPECT_EQ(plat::MonochromeAttribute(shown), shown) << "glyph " << int(glyph) << " attribute " << attribute;
    }
  }
}

// ---- Real pages through the headless driver and the stream -----------------------

stream::Page Captured;
void Capture(const stream::Frame&, const stream::Page& page) { Captured = page; }

class MonoPages : public ::testing::Test {
 protected:
  void SetUp() override {
    duel::ResetDuel();
    sink_ = std::tmpfile();
  }
  void TearDown() override {
    plat::RemoveFrameConsumer(Capture);
    headless::StopScript();
    std::fclose(sink_);
  }
  // Starts the script, then the monitor mode (the script's start resets the
  // machine) and the stream's consumer.
  void Start(const std::string& text, uint8_t monitorMode = 0) {
    headless::Script script;
    std::string error;
    ASSERT_TRUE(headless::ParseScript(text, script, error)) << error;
    headless::StartScript(script, sink_);
    DetectAdapter();
    Settings.MonitorMode = monitorMode;
    SetMonitorMode(monitorMode);
    plat::AddFrameConsumer(Capture, plat::Hears::PageOnly);
  }
  // What the stream shows at a place, and what screen memory holds there.
  static uint8_t Shown(int column, int line) { return Captured.Cells[2 * ((line - 1) * 80 + column - 1) + 1]; }
  static uint8_t Held(int column, int line) { return duel::ScreenAttr(column, line); }

  std::FILE* sink_ = nullptr;
};

TEST_F(MonoPages, MainMenuLettersStayBright) {
  Start("wait 100 ms\nkey x\nwait 100 ms");
  MainMenu();
  for (int line = 8; line <= 11; ++line) {
    SCOPED_TRACE("line " + std::to_string(line));
    EXPECT_EQ(Held(35, line), Grey);
    EXPECT_EQ(Held(36, line), Grey);
    EXPECT_EQ(Shown(35, line), Bright) << "the key letter";
    EXPECT_EQ(Shown(36, line), Grey) << "the rest of the item";
  }
}

TEST_F(MonoPages, ShopStatusHighlightsTheChoicesReversed) {
  ResetFeatures(PlayerShoppers);
  Players[1].Speed = 1;
  Players[1].LowerEnabled = 1;
  Players[2].PieceSet = 2;
  Players[2].Preview = 1;
  Start("wait 100 ms\nkey <Esc>\nwait 100 ms");
  VisitShop();
  for (int p = 1; p <= 2; ++p) {
    const PlayerRecord& player = Players[p];
    const int line = 23 + p;
    SCOPED_TRACE("player " + std::to_string(p));
    for (int column = 32; column <= 36; ++column) {
      const bool lit = column == 34 + player.Speed;
      EXPECT_EQ(Shown(column, line) == Reversed, lit) << "speed mark at column " << column;
    }
    for (int column = 47; column <= 49; ++column) {
      const bool lit = column == 47 + player.PieceSet;
      EXPECT_EQ(Shown(column, line) == Reversed, lit) << "piece-set mark at column " << column;
    }
    EXPECT_EQ(Shown(59, line) == Reversed, player.LowerEnabled != 0) << "Lower On";
    EXPECT_EQ(Shown(62, line) == Reversed, player.LowerEnabled == 0) << "Lower Off";
    EXPECT_EQ(Shown(73, line) == Reversed, player.Preview != 0) << "Next On";
    EXPECT_EQ(Shown(76, line) == Reversed, player.Preview == 0) << "Next Off";
    EXPECT_EQ(Held(34 + player.Speed, line), Grey) << "screen memory keeps the reduced colours";
  }
}

// A stack of bright pieces against the Divider, drawn as the round draws the
// Well: the falling piece directly, the Well after a clear off screen.
class MonoRound : public MonoPages {
 protected:
  void DrawRound(uint8_t monitorMode) {
    Start("wait 100 ms", monitorMode);
    SetUpRound();
    for (int c = 1; c <= WellColumns; ++c) Well[Match.DividerRow - 1][c] = 9;
    BeginBufferedRedraw();
    DrawWell();
    EndBufferedRedraw();
    DrawCell(Match.DividerRow + 1, 5, 1, 12, SolidCell, 12);
    plat::PublishFrame(headless::NowMs());
  }
};

TEST_F(MonoRound, DividerAndWallsStandApartFromPieces) {
  DrawRound(0);
  const int divider = duel::CellColumn(Match.DividerRow);
  const int stack = duel::CellColumn(Match.DividerRow - 1);
  const int piece = duel::CellColumn(Match.DividerRow + 1);
  for (int c = 1; c <= WellColumns; ++c) {
    const int line = duel::CellLine(c);
    SCOPED_TRACE("line " + std::to_string(line));
    EXPECT_EQ(Held(divider, line), Grey);
    EXPECT_EQ(Held(stack, line), Grey);
    EXPECT_EQ(Shown(divider, line), Bright) << "the Divider";
    EXPECT_EQ(Shown(stack, line), Grey) << "the stack drawn off screen";
    EXPECT_EQ(Shown(1, line), Bright) << "the wall";
  }
  EXPECT_EQ(Shown(piece, duel::CellLine(5)), Grey) << "the piece drawn directly";
  EXPECT_EQ(Shown(40, 1), Bright) << "the Level box's yellow";
}

TEST_F(MonoRound, InColourTheStreamShowsScreenMemory) {
  DrawRound(1);
  for (int i = 0; i < plat::ScreenBytes; ++i) ASSERT_EQ(Captured.Cells[i], plat::ScreenMemoryForReading()[i]) << i;
}

// A page copied in directly (an image, a remote page) means its own colours.
TEST_F(MonoPages, DirectWritesForgetWhatWasMeant) {
  Start("wait 100 ms");
  WriteAt(1, 1, "A", 1, 15);
  plat::ScreenMemory()[1] = Grey;
  plat::PublishFrame(headless::NowMs());
  EXPECT_EQ(Shown(1, 1), Grey);
}

}  // namespace
