// The brickduel-headless script reader, and the driver that plays a script
// against the virtual clock: when keys arrive, when reports are printed and
// what they show, and how a run ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/headless/driver.h"
#include "platform/headless/headless.h"
#include "platform/headless/script.h"
#include "platform/platform.h"

namespace {

using headless::CommandKind;
using headless::Script;
using Bytes = std::vector<uint8_t>;

// EXPECT_TRUE records a failed parse together with the reader's message but does not stop the
// test; the script comes back in whatever state the reader left it.
Script Parse(const std::string& text) {
  Script script;
  std::string error;
  EXPECT_TRUE(headless::ParseScript(text, script, error)) << error;
  return script;
}

// ---- Reader --------------------------------------------------------------------

TEST(ScriptReaderTest, EmptyScriptHasDefaults) {
  Script script = Parse("");
  EXPECT_EQ(script.Seed, 1u);
  EXPECT_EQ(script.Ticks0, 0);
  EXPECT_TRUE(script.Commands.empty());
  EXPECT_EQ(script.EndMs, 0u);
}

TEST(ScriptReaderTest, CommentsBlankLinesAndLineEndings) {
  // The blank line of spaces, tab and CR is skipped, and the CR after 42 is not taken as part of
  // the number. The last line has no newline and still counts.
  Script script = Parse("# a comment\n\n   \t\r\n  seed 42\r\nticks 65535\n  # indented comment\nscreen");
  EXPECT_EQ(script.Seed, 42u);
  EXPECT_EQ(script.Ticks0, 65535);
  // seed and ticks set fields of the script and add no command, so screen is the only one. Its
  // Line is 7 because comments and blank lines are counted too, from 1.
  ASSERT_EQ(script.Commands.size(), 1u);
  EXPECT_EQ(script.Commands[0].Kind, CommandKind::Screen);
  EXPECT_EQ(script.Commands[0].Line, 7);
}

// A wait adds no command of its own: it moves the time that later commands are stamped with, so
// seven lines give four commands. Commands with no wait between them share a time, as tones and
// key a do at 165.
TEST(ScriptReaderTest, WaitsSetTheTimesOfLaterCommands) {
  Script script = Parse("screen\nwait 100 ms\nattrs\nwait 2 ticks\ntones\nkey a\nwait 5 ms\n");
  ASSERT_EQ(script.Commands.size(), 4u);
  EXPECT_EQ(script.Commands[0].Ms, 0u);
  EXPECT_EQ(script.Commands[1].Ms, 100u);
  EXPECT_EQ(script.Commands[1].Kind, CommandKind::Attrs);
  // Tick 1 began at 55 ms; two ticks on, tick 3 begins at 165 ms.
  EXPECT_EQ(script.Commands[2].Ms, 165u);
  EXPECT_EQ(script.Commands[2].Kind, CommandKind::Tones);
  EXPECT_EQ(script.Commands[3].Ms, 165u);
  // The last wait has no command after it but still lengthens the run: 165 + 5 = 170.
  EXPECT_EQ(script.EndMs, 170u);
}

// Expected holds the bytes the program reads for one key: a single byte for a character, or 0 and
// then a second byte for an extended key such as an arrow.
struct KeyCase {
  const char* Name;
  Bytes Expected;
};

// A lone < is an ordinary character; only a longer name in angle brackets is looked up, and
// without regard to case, as <esc> and <A-Q> show. Control letters give their place in the
// alphabet, so <C-Z> is 26. <chr:N> gives the byte N itself and <ext:N> gives 0 and N. A character
// outside ASCII becomes its code-page-437 byte: the two UTF-8 bytes of an e with an acute accent
// give the one byte 130.
TEST(ScriptReaderTest, KeyNames) {
  const KeyCase cases[] = {
      {"a", {'a'}},           {"Z", {'Z'}},           {"#", {'#'}},            {"<", {'<'}},
      {"<Esc>", {27}},        {"<Enter>", {13}},      {"<Tab>", {9}},          {"<Space>", {32}},
      {"<Bksp>", {8}},        {"<Up>", {0, 72}},      {"<Down>", {0, 80}},     {"<Left>", {0, 75}},
      {"<Right>", {0, 77}},   {"<Home>", {0, 71}},    {"<End>", {0, 79}},      {"<PgUp>", {0, 73}},
      {"<PgDn>", {0, 81}},    {"<Ins>", {0, 82}},     {"<Del>", {0, 83}},      {"<F1>", {0, 59}},
      {"<F10>", {0, 68}},     {"<S-Tab>", {0, 15}},   {"<C-Left>", {0, 115}},  {"<C-Right>", {0, 116}},
      {"<C-Home>", {0, 119}}, {"<C-End>", {0, 117}},  {"<C-PgUp>", {0, 132}},  {"<C-PgDn>", {0, 118}},
      {"<A-x>", {0, 45}},     {"<A-Q>", {0, 16}},     {"<A-a>", {0, 30}},      {"<A-m>", {0, 50}},
      {"<C-a>", {1}},         {"<C-Z>", {26}},        {"<C-c>", {3}},          {"<chr:1>", {1}},
      {"<chr:255>", {255}},   {"<ext:59>", {0, 59}},  {"<esc>", {27}},         {"\xC3\xA9", {130}},
      {"\xE2\x96\x88", {219}},
  };
  for (const KeyCase& c : cases) {
    Bytes bytes;
    EXPECT_TRUE(headless::ParseKeyName(c.Name, bytes)) << c.Name;
    EXPECT_EQ(bytes, c.Expected) << c.Name;
  }
}

TEST(ScriptReaderTest, KeyLineQueuesItsKeysInOrder) {
  Script script = Parse("key a <Up>  <A-x>\t<Enter>\n");
  ASSERT_EQ(script.Commands.size(), 1u);
  EXPECT_EQ(script.Commands[0].Kind, CommandKind::Keys);
  // Four keys make six bytes, since <Up> and <A-x> take two each. Runs of spaces and tabs between
  // keys count as one separator.
  EXPECT_EQ(script.Commands[0].Keys, (Bytes{'a', 0, 72, 0, 45, 13}));
}

TEST(ScriptReaderTest, TypeTakesTheRestOfTheLine) {
  Script script = Parse("type Hi there #1 \xC3\xA9\n");
  ASSERT_EQ(script.Commands.size(), 1u);
  // Within the text a # is a key and starts no comment.
  EXPECT_EQ(script.Commands[0].Keys, (Bytes{'H', 'i', ' ', 't', 'h', 'e', 'r', 'e', ' ', '#', '1', ' ', 130}));
  // Only the first space after type is the separator; the second is typed.
  EXPECT_EQ(Parse("type  x").Commands[0].Keys, (Bytes{' ', 'x'}));
}

// Message is the start of the expected error, so a case may leave out the end of the wording.
struct ErrorCase {
  const char* Text;
  const char* Message;
};

TEST(ScriptReaderTest, MalformedLinesNameLineAndProblem) {
  const ErrorCase cases[] = {
      {"bogus", "line 1: unknown command \"bogus\""},
      {"screen\n# c\n\nScreen", "line 4: unknown command \"Screen\""},
      {"seed", "line 1: seed needs one number"},
      {"seed 1 2", "line 1: seed needs one number"},
      {"seed x", "line 1: seed: not a number"},
      {"seed -1", "line 1: seed: not a number"},
      {"seed 4294967296", "line 1: seed: not a number from 0 to 4294967295"},
      {"ticks 65536", "line 1: ticks: not a number from 0 to 65535"},
      {"seed 1\nseed 2", "line 2: seed given twice"},
      {"ticks 1\nticks 1", "line 2: ticks given twice"},
      {"key", "line 1: key needs at least one key"},
      {"key a <Foo>", "line 1: unknown key \"<Foo>\""},
      {"key ab", "line 1: unknown key \"ab\""},
      {"key <>", "line 1: unknown key \"<>\""},
      {"key <A-1>", "line 1: unknown key \"<A-1>\""},
      {"key <B-x>", "line 1: unknown key \"<B-x>\""},
      {"key <chr:256>", "line 1: unknown key \"<chr:256>\""},
      {"key <chr:0>", "line 1: unknown key \"<chr:0>\""},
      {"key <ext:>", "line 1: unknown key \"<ext:>\""},
      {"key <ext:1x>", "line 1: unknown key \"<ext:1x>\""},
      {"key <F11>", "line 1: unknown key \"<F11>\""},
      {"key \xE2\x98\x83", "line 1: unknown key"},
      {"type", "line 1: type needs text"},
      {"type \xFF", "line 1: type: text is not valid UTF-8"},
      {"type \xC3", "line 1: type: text is not valid UTF-8"},
      {"type \xC0\xAF", "line 1: type: text is not valid UTF-8"},
      {"type \xE2\x98\x83", "line 1: type: a character has no code-page-437 key"},
      {"wait 10", "line 1: wait needs \"N ms\" or \"N ticks\""},
      {"wait 10 s", "line 1: wait needs \"N ms\" or \"N ticks\""},
      {"wait 10 ms later", "line 1: wait needs \"N ms\" or \"N ticks\""},
      {"wait x ms", "line 1: wait: not a number"},
      {"wait -5 ms", "line 1: wait: not a number"},
      {"wait 99999999999999999999999 ms", "line 1: wait: not a number"},
      {"wait 1099511627776 ms\nwait 1 ms", "line 2: wait: the script runs past"},
      {"screen now", "line 1: screen takes no arguments"},
      {"tones 1", "line 1: tones takes no arguments"},
  };
  for (const ErrorCase& c : cases) {
    Script script;
    std::string error;
    EXPECT_FALSE(headless::ParseScript(c.Text, script, error)) << c.Text;
    // rfind with position 0 can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(error.rfind(c.Message, 0), 0u) << c.Text << " gave: " << error;
  }
}

// ---- Driver ------------------------------------------------------------------------

// Reads back everything written to a temporary report file.
std::string Contents(std::FILE* file) {
  // A stream open for both writing and reading must be flushed or repositioned before it turns
  // from one to the other.
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  // Closing a tmpfile also deletes it, so a test calls Contents once, after its last report.
  std::fclose(file);
  return text;
}

// Each poll that finds no key moves the virtual clock on by 1 ms, so this loop passes time without
// sleeping.
void Spin(uint64_t untilMs) {
  while (headless::NowMs() < untilMs) plat::KeyPressed();
}

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override { out_ = std::tmpfile(); }
  // Ends the script so that its keys and its end do not carry over into the next test.
  void TearDown() override { headless::StopScript(); }
  std::FILE* out_ = nullptr;
};

TEST_F(DriverTest, ScriptSetsSeedAndTicksAndTimeZeroCommandsComeFirst) {
  // The closing wait puts the end at 1000 ms, well clear of the calls below; without it the script
  // would end at time 0.
  headless::StartScript(Parse("seed 7\nticks 65535\nkey x\ntones\nwait 1000 ms"), out_);
  EXPECT_EQ(plat::TickCount(), 65535);
  EXPECT_TRUE(plat::KeyPressed());
  EXPECT_EQ(plat::ReadKey(), 'x');
  unsigned first = plat::Random(1000000);
  headless::StartScript(Parse("seed 7\nwait 10 ms"), out_);
  // Starting again with the same seed restarts the generator, so the first number repeats. With a
  // million possible values a match by chance is unlikely.
  EXPECT_EQ(plat::Random(1000000), first);
  EXPECT_EQ(Contents(out_), "== tones t=0\n");
}

TEST_F(DriverTest, KeysArriveWhenTheClockReachesThem) {
  headless::StartScript(Parse("wait 10 ms\nkey a\nwait 10 ms\nkey b c\nwait 100 ms"), out_);
  // Nine polls bring the clock to 9 ms; the tenth, below, reaches 10 and finds the key.
  for (int ms = 1; ms < 10; ++ms) EXPECT_FALSE(plat::KeyPressed()) << ms;
  EXPECT_TRUE(plat::KeyPressed());
  EXPECT_EQ(headless::NowMs(), 10u);
  EXPECT_EQ(plat::ReadKey(), 'a');
  // A blocking read jumps straight to the next scripted key.
  EXPECT_EQ(plat::ReadKey(), 'b');
  EXPECT_EQ(headless::NowMs(), 20u);
  EXPECT_EQ(plat::ReadKey(), 'c');
  // b and c came from one key line, so c was already waiting and reading it took no time.
  EXPECT_EQ(headless::NowMs(), 20u);
}

TEST_F(DriverTest, ReportsShowTheStateWhenTheClockReachesTheirTime) {
  // The last wait sets the end at 151, so reaching 150 for the third report does not end the run.
  headless::StartScript(Parse("screen\nwait 50 ms\nscreen\nwait 100 ms\nscreen\nwait 1 ms"), out_);
  plat::GotoXY(1, 1);
  plat::Write("A");
  plat::Delay(100);  // passes 50 while A alone is on screen
  plat::Write("B");
  plat::Delay(50);  // reaches 150 exactly
  plat::Write("C");
  EXPECT_EQ(headless::NowMs(), 150u);
  std::string text = Contents(out_);
  // Every report has 25 lines, blank ones included: the first is spelled out below and these are
  // the other 24.
  std::string blank(24, '\n');
  EXPECT_EQ(text, "== screen t=0\n\n" + blank + "== screen t=50\nA\n" + blank + "== screen t=150\nAB\n" + blank);
}

TEST_F(DriverTest, ScreenReportIsUtf8WithTrailingBlanksDropped) {
  headless::StartScript(Parse("wait 1 ms\nscreen\nwait 1 ms"), out_);
  // Each cell is two bytes, character then attribute, row by row, so the character at (x, y) is at
  // 2 * (80 * (y - 1) + x - 1).
  uint8_t* page = plat::ScreenMemory();
  page[2 * 3] = 219;                       // (4, 1): full block
  page[2 * 79] = 0;                        // byte 0 shows blank
  page[2 * (80 + 79)] = 'z';               // (80, 2)
  page[2 * (24 * 80)] = 1;                 // (1, 25): a smiling face, not a control code
  // This poll moves the clock to 1 ms, which prints the report after the cells above are set.
  plat::KeyPressed();
  std::string text = Contents(out_);
  std::string expected = "== screen t=1\n   \xE2\x96\x88\n" + std::string(79, ' ') + "z\n" +
                         std::string(22, '\n') + "\xE2\x98\xBA\n";
  EXPECT_EQ(text, expected);
}

TEST_F(DriverTest, AttrsReportIsTwoHexDigitsACell) {
  headless::StartScript(Parse("wait 1 ms\nattrs\nwait 1 ms"), out_);
  // Colour 132 is 4 plus the blink bit 128; with background 1 in bits 4 to 6 the attribute is 0x80
  // + 0x10 + 0x04 = 0x94.
  plat::TextColor(132);
  plat::TextBackground(1);
  plat::GotoXY(2, 25);
  plat::Write("x");
  plat::KeyPressed();
  std::string text = Contents(out_);
  std::string grey;
  for (int i = 0; i < 80; ++i) grey += "07";
  // Column 1 keeps the default 07 and column 2 holds the x; substr(4) drops those two cells and
  // leaves the other 78.
  std::string last = "07" "94" + grey.substr(4);
  std::string expected = "== attrs t=1\n";
  for (int line = 1; line <= 24; ++line) expected += grey + "\n";
  expected += last + "\n";
  EXPECT_EQ(text, expected);
}

TEST_F(DriverTest, TonesReportListsChangesSinceTheLastOne) {
  // The delays below put the clock at 30, 130 and 200. The first report falls inside the second
  // delay, so 880 is left for the second one, and the third, at the same time, has nothing new to
  // list.
  headless::StartScript(Parse("wait 100 ms\ntones\nwait 100 ms\ntones\ntones\nwait 1 ms"), out_);
  plat::Sound(440);
  plat::Delay(30);
  plat::NoSound();
  plat::Delay(100);
  plat::Sound(880);
  plat::Delay(70);
  EXPECT_EQ(Contents(out_),
            "== tones t=100\nt=0 tone 440\nt=30 off\n"
            "== tones t=200\nt=130 tone 880\n"
            "== tones t=200\n");
}

// The end of a run exits the process: the report file is stderr so the
// death test can match what was printed.
TEST(DriverDeathTest, RunEndsWhenTheClockPassesTheScriptsEnd) {
  // Polling goes 1 ms at a time, so the run ends at 16, the first time past the end at 15. A delay
  // moves the clock in one step, so the second run ends at 500 although its script ended at 10.
  // Exit code 100 marks a run ended by its script.
  EXPECT_EXIT(
      {
        headless::StartScript(Parse("wait 10 ms\nscreen\nwait 5 ms"), stderr);
        Spin(1000);
      },
      ::testing::ExitedWithCode(100), "== screen t=10\n(\n){25}== end t=16\n$");
  EXPECT_EXIT(
      {
        headless::StartScript(Parse("wait 10 ms"), stderr);
        plat::Delay(500);
      },
      ::testing::ExitedWithCode(100), "^== end t=500\n$");
}

TEST(DriverDeathTest, BlockingWithNoKeysLeftRunsOutTheScript) {
  // The first read takes a at time 0. The second finds no key to come, so the clock runs on,
  // printing the report due at 100, and the run ends at exactly 120.
  EXPECT_EXIT(
      {
        headless::StartScript(Parse("key a\nwait 100 ms\ntones\nwait 20 ms"), stderr);
        plat::ReadKey();
        plat::Sound(300);
        plat::ReadKey();
      },
      ::testing::ExitedWithCode(100), "^== tones t=100\nt=0 tone 300\n== end t=120\n$");
}

TEST(DriverDeathTest, TheProgramsOwnExitEndsTheRunWithItsCode) {
  // The read jumps to the Esc at 10 ms and the program exits before the end at 20. The empty
  // pattern shows that no end line is printed in that case.
  EXPECT_EXIT(
      {
        headless::StartScript(Parse("wait 10 ms\nkey <Esc>\nwait 10 ms"), stderr);
        if (plat::ReadKey() == 27) plat::Exit(4);
      },
      ::testing::ExitedWithCode(4), "^$");
}

}  // namespace
