// Terminals named by a TERM from outside (the server's ssh sessions): only
// plain names are looked up, anything else falls back to a known terminal,
// the process's own description stays as it was, and a page paints into
// the very bytes the local presenter writes for the same terminal.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <random>
#include <regex>
#include <string>

#include "platform/platform.h"
#include "platform/termcodes/paint.h"
#include "platform/terminal/terminal.h"

#include <term.h>

namespace {

TEST(RemoteTerminal, OnlyPlainNamesAreLookedUp) {
  struct Case {
    std::string Name;
    bool Plain;
  };
  const Case cases[] = {
      {"xterm-256color", true}, {"vt100", true},          {"rxvt-unicode+x_1.2", true},
      {"", false},              {".", false},             {"..", false},
      {".hidden", false},       {"../../etc/passwd", false}, {"/usr/share/terminfo/x/xterm", false},
      {"a/b", false},           {"xterm 256", false},     {"xterm\n", false},
      {std::string("xt\0erm", 6), false}, {std::string(64, 'a'), true}, {std::string(65, 'a'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(termcodes::PlainTermName(c.Name), c.Plain) << c.Name;
}

TEST(RemoteTerminal, UnknownOrUnusableNamesFallBack) {
  termcodes::TermStrings xterm, described;
  ASSERT_TRUE(termcodes::DescribeRemoteTerminal("xterm-256color", xterm));
  for (const char* name : {"no-such-terminal-anywhere", "../../etc/passwd", "dumb", ""}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(termcodes::DescribeRemoteTerminal(name, described));
    EXPECT_EQ(described.Enter, xterm.Enter);
    EXPECT_EQ(described.Cup, xterm.Cup);
    EXPECT_EQ(described.Mode, xterm.Mode);
  }
  ASSERT_TRUE(termcodes::DescribeRemoteTerminal("vt100", described));
  EXPECT_EQ(described.Mode, termcodes::ColourMode::None);
}

// The local presenter on TERM=screen, then remote descriptions read
// between its updates: its own description and its bytes are untouched,
// and the painter over a remote "screen" writes what it writes.
TEST(RemoteTerminal, PaintsAsTheLocalPresenterDoes) {
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets), 0);
  setenv("TERM", "screen", 1);
  ASSERT_TRUE(terminal::LoadScreen(sockets[0]));
  terminal::TakeScreen();
  terminal::SetScreenSize(80, 25);
  const TERMINAL* const own = cur_term;
  std::vector<char> buffer(1 << 17);
  auto received = [&] {
    std::string all;
    for (ssize_t got; (got = recv(sockets[1], buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0;) {
      all.append(buffer.data(), static_cast<size_t>(got));
    }
    return all;
  };
  received();  // taking the screen

  termcodes::TermStrings remote, other;
  ASSERT_TRUE(termcodes::DescribeRemoteTerminal("screen", remote));
  termcodes::Painter painter(remote);
  painter.Resize(80, 25);
  std::mt19937 random(3);
  uint8_t page[plat::ScreenBytes];
  for (uint8_t& byte : page) byte = static_cast<uint8_t>(random());
  for (int update = 0; update < 5; ++update) {
    SCOPED_TRACE(update);
    ASSERT_TRUE(termcodes::DescribeRemoteTerminal(update % 2 ? "vt100" : "xterm-256color", other));
    EXPECT_EQ(cur_term, own);
    terminal::PresentPage(page, 1 + update, 2, update % 2 == 0);
    std::string painted;
    painter.Paint(page, 1 + update, 2, update % 2 == 0, false, painted);
    EXPECT_EQ(received(), painted);
    for (int change = 0; change < 30; ++change) page[random() % plat::ScreenBytes] = static_cast<uint8_t>(random());
  }
  terminal::ReleaseScreen();
  close(sockets[0]);
  close(sockets[1]);
}

// On a terminal larger than the page the page is in its middle, however
// large the size said (a peer's number is taken as at most LargestSide);
// every cell is placed inside the page's rectangle there.
TEST(RemoteTerminal, ALargerTerminalShowsThePageInItsMiddle) {
  termcodes::TermStrings xterm;
  ASSERT_TRUE(termcodes::DescribeRemoteTerminal("xterm-256color", xterm));
  struct Case {
    int Columns, Lines;
    int Left, Top;  // 1-based: where the page's first cell is
  };
  constexpr int Largest = termcodes::LargestSide;
  const Case cases[] = {
      {80, 25, 1, 1},
      {100, 31, 11, 4},
      {81, 26, 1, 1},
      {10000, 10000, (10000 - 80) / 2 + 1, (10000 - 25) / 2 + 1},
      {INT_MAX, INT_MAX, (Largest - 80) / 2 + 1, (Largest - 25) / 2 + 1},
  };
  uint8_t page[plat::ScreenBytes];
  for (int cell = 0; cell < plat::ScreenBytes / 2; ++cell) {
    page[2 * cell] = static_cast<uint8_t>('A' + cell % 26);
    page[2 * cell + 1] = static_cast<uint8_t>(cell % 7 + 1);
  }
  const std::regex move("\x1b\\[([0-9]+);([0-9]+)H");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Columns) + "x" + std::to_string(c.Lines));
    termcodes::Painter painter(xterm);
    painter.Resize(c.Columns, c.Lines);
    std::string painted;
    painter.Paint(page, 5, 7, true, false, painted);
    EXPECT_EQ(painted.find("needs at least"), std::string::npos);
    int top = INT_MAX, left = INT_MAX, moves = 0;
    for (auto m = std::sregex_iterator(painted.begin(), painted.end(), move); m != std::sregex_iterator(); ++m, ++moves) {
      const int line = std::stoi((*m)[1]), column = std::stoi((*m)[2]);
      EXPECT_GE(line, c.Top);
      EXPECT_LT(line, c.Top + 25);
      EXPECT_GE(column, c.Left);
      EXPECT_LT(column, c.Left + 80);
      top = std::min(top, line);
      left = std::min(left, column);
    }
    if (c.Top == 1 && c.Left == 1) continue;  // drawn from home, with few moves
    EXPECT_EQ(top, c.Top);
    EXPECT_EQ(left, c.Left);
    // The cursor last, at the page's (5, 7).
    EXPECT_NE(painted.rfind(xterm.MoveTo(c.Top + 5, c.Left + 3)), std::string::npos);
  }
}

// Sizes under the page's, however odd, give the notice of the size needed
// (as much of it as fits: a terminal of one column shows a letter a line)
// and nothing of the page.
TEST(RemoteTerminal, ASmallOrNonsenseSizeGivesTheNotice) {
  termcodes::TermStrings xterm;
  ASSERT_TRUE(termcodes::DescribeRemoteTerminal("xterm-256color", xterm));
  uint8_t page[plat::ScreenBytes];
  for (int cell = 0; cell < plat::ScreenBytes / 2; ++cell) page[2 * cell] = 'Z', page[2 * cell + 1] = 0x07;
  // (Named wide and high: term.h makes macros of columns and lines.)
  for (const auto& [wide, high] : {std::pair{79, 25}, {80, 24}, {0, 0}, {-5, 100}, {INT_MIN, INT_MIN}, {100000, 3}}) {
    SCOPED_TRACE(std::to_string(wide) + "x" + std::to_string(high));
    termcodes::Painter painter(xterm);
    painter.Resize(wide, high);
    std::string painted;
    painter.Paint(page, 1, 1, false, false, painted);
    EXPECT_EQ(painted.find('Z'), std::string::npos) << painted;
    const bool whole = wide >= 9;
    EXPECT_NE(painted.find(whole ? "Brickduel needs" : "B"), std::string::npos) << painted;
  }
}

}  // namespace
