// Terminals named by a TERM from outside (the server's ssh sessions): only
// plain names are looked up, anything else falls back to a known terminal,
// the process's own description stays as it was, and a page paints into
// the very bytes the local presenter writes for the same terminal.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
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

}  // namespace
