// The presenter redraws only when the console's Changed mark is set, so
// every console operation that alters what a terminal shows (the page, the
// cursor's place or its shape) must set it. Each case runs one operation on
// a console with text on it and compares what is shown before and after.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/console.h"
#include "platform/platform.h"

namespace {

struct Shown {
  uint8_t Memory[plat::ScreenBytes];
  int Column, Line;
  bool CursorVisible;
};

Shown Snapshot() {
  Shown s;
  std::memcpy(s.Memory, plat::Console.Memory, plat::ScreenBytes);
  s.Column = plat::Console.CursorColumn;
  s.Line = plat::Console.CursorLine;
  s.CursorVisible = plat::CursorVisible();
  return s;
}

bool Differs(const Shown& a, const Shown& b) {
  return std::memcmp(a.Memory, b.Memory, plat::ScreenBytes) != 0 || a.Column != b.Column ||
         a.Line != b.Line || a.CursorVisible != b.CursorVisible;
}

struct Case {
  const char* Name;
  std::function<void()> Run;
};

TEST(ConsoleChanged, EveryOperationThatAltersTheShownConsoleMarksIt) {
  const Case cases[] = {
      {"GotoXY", [] { plat::GotoXY(7, 9); }},
      {"Write", [] { plat::Write("x"); }},
      {"Write wrapping and scrolling", [] {
         plat::Window(20, 21);
         plat::GotoXY(80, 2);
         plat::Write("z");
       }},
      {"Window", [] { plat::Window(4, 10); }},
      {"InsLine", [] { plat::InsLine(); }},
      {"DelLine", [] { plat::DelLine(); }},
      {"ClrScr", [] { plat::ClrScr(); }},
      {"SetCursorShape hiding", [] { plat::SetCursorLines(0x20, 0); }},
      {"ScreenMemory write", [] { plat::ScreenMemory()[2 * 100] = '#'; }},
      {"ConsoleReset", [] { plat::ConsoleReset(7); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    plat::ConsoleReset(3);
    plat::TextBackground(1);
    for (int line = 1; line <= plat::ScreenLines; ++line) {
      plat::GotoXY(1, line);
      plat::Write("line text");
    }
    plat::Window(1, plat::ScreenLines);
    plat::GotoXY(3, 5);
    plat::Console.Changed = false;
    const Shown before = Snapshot();
    c.Run();
    const Shown after = Snapshot();
    ASSERT_TRUE(Differs(before, after)) << "the case alters nothing shown";
    EXPECT_TRUE(plat::Console.Changed);
  }
}

}  // namespace
