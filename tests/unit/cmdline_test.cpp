// The command line: what each option sets, and every refusal naming its
// word before anything else happens.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/cmdline.h"
#include "unit/parse_fixture.h"

namespace {

using parsing::Parse;
using parsing::Parsed;

using L = bot::Level;

// An empty command line parses successfully, so the defaults it leaves are the baseline the other
// tests here depart from. Computer and Levels are read at 1 and 2, the players' own numbers, not
// from 0.
TEST(CommandLine, NothingIsTheTwoPlayerGame) {
  const Parsed p = Parse({});
  ASSERT_TRUE(p.Ok);
  EXPECT_EQ(p.Options.Mode, RunMode::Play);
  EXPECT_FALSE(p.Options.Computer[1]);
  EXPECT_FALSE(p.Options.Computer[2]);
  // A level is set for both sides even though neither is played by the computer.
  EXPECT_EQ(p.Options.Levels[1], L::Normal);
  EXPECT_EQ(p.Options.Levels[2], L::Normal);
}

// Each row gives the words and the resulting options for both players. A value may follow as the
// next word or after an equals sign. One level applies to both sides; a pair is split by position,
// so easy,hard gives player 1 Easy and player 2 Hard. A level without --computer is stored but
// seats nobody.
TEST(CommandLine, ComputerAndLevel) {
  struct Case {
    std::vector<const char*> Words;
    bool Computer1, Computer2;
    L Level1, Level2;
  };
  const Case cases[] = {
      {{"--computer", "2"}, false, true, L::Normal, L::Normal},
      {{"--computer", "1"}, true, false, L::Normal, L::Normal},
      {{"--computer=both"}, true, true, L::Normal, L::Normal},
      {{"--computer", "both", "--level", "expert"}, true, true, L::Expert, L::Expert},
      {{"--level=easy,hard", "--computer", "both"}, true, true, L::Easy, L::Hard},
      {{"--level", "hard"}, false, false, L::Hard, L::Hard},
      {{"--level", "beginner,grandmaster"}, false, false, L::Beginner, L::Grandmaster},  // the ladder's ends
      {{"--level=steady"}, false, false, L::Steady, L::Steady},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.Words);
    // ASSERT leaves the whole test at the first row refused, so the rows after it don't run; the
    // EXPECTs below let the loop go on.
    ASSERT_TRUE(p.Ok) << c.Words[0] << ": " << p.Error;
    EXPECT_EQ(p.Options.Computer[1], c.Computer1) << c.Words[0];
    EXPECT_EQ(p.Options.Computer[2], c.Computer2) << c.Words[0];
    EXPECT_EQ(p.Options.Levels[1], c.Level1) << c.Words[0];
    EXPECT_EQ(p.Options.Levels[2], c.Level2) << c.Words[0];
  }
}

// A missing value and an empty one are different refusals: --computer as the last word needs a
// value, while --computer= has one and is refused as ''. A level list is refused whole, so
// hard,nope is quoted in full although hard is a valid level.
TEST(CommandLine, RefusalsNameTheWord) {
  parsing::ExpectRefusals({
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--computer"}, "--computer needs a value: 1|2|both"},
      {{"--computer", "3"}, "--computer takes 1, 2 or both, not '3'"},
      {{"--computer="}, "--computer takes 1, 2 or both, not ''"},
      {{"--level", "godlike"}, "not 'godlike'"},
      {{"--level", "easy,"}, "not 'easy,'"},
      {{"--level", "Easy"}, "not 'Easy'"},
      {{"--level", "easy,normal,hard"}, "not 'easy,normal,hard'"},
      {{"--help=now"}, "--help takes no value"},
      {{"--computer", "2", "--level", "hard,nope"}, "not 'hard,nope'"},
  });
}

TEST(CommandLine, HelpVersionAndPositionalWords) {
  EXPECT_EQ(Parse({"--help"}).Options.Mode, RunMode::Help);
  // Version takes over the mode even after an option that sets up a game.
  EXPECT_EQ(Parse({"--computer", "2", "--version"}).Options.Mode, RunMode::Version);
  const Parsed p = Parse({"--computer", "1", "round.script"});
  ASSERT_TRUE(p.Ok);
  // ASSERT, because indexing an empty vector on the next line would be undefined.
  ASSERT_EQ(p.Positional.size(), 1u);
  EXPECT_EQ(p.Positional[0], "round.script");
  EXPECT_TRUE(Parse({"-"}).Ok);  // a lone dash is a word, not an option
}

// --help: every option once on a line of its own that says what it does,
// within 80 columns; the usage names --replay and --export once.
TEST(CommandLine, HelpExplainsEveryOptionOnItsLine) {
  for (const char* operands : {"", " SCRIPT"}) {
    const std::string help = HelpText("brickduel", operands), usage = UsageText("brickduel", operands);
    std::vector<const char*> names = {"--computer", "--level", "--record", "--replay", "--export", "--help", "--version"};
    // Empty operands stand for the terminal game, which has the network, server and gamepad
    // options too; with SCRIPT only the common ones are looked for.
    if (*operands == 0)
      names.insert(names.end(), {"--host", "--remote", "--join", "--watch", "--code", "--serve", "--data", "--ssh-port",
                                 "--max-matches", "--ratings", "--export-ratings", "--keep-games", "--games-size",
                                 "--tls-cert", "--tls-key", "--proxy", "--origin", "--no-gamepads"});
    for (const char* name : names) {
      // The newline and indent match only the start of an option's own line, not a mention inside
      // another's text. The trailing space keeps --export from also matching --export-ratings,
      // which would count as a second line.
      const std::string line = std::string("\n  ") + name + " ";
      const size_t at = help.find(line);
      ASSERT_NE(at, std::string::npos) << name << " has no line of its own:\n" << help;
      EXPECT_EQ(help.find(line, at + 1), std::string::npos) << name << " twice";
      // at is the newline before the option, so the search starts one past it to find the end of
      // this line. The length includes that newline, the indent and the name: for --level these
      // take 10 of the more than 30 characters wanted.
      const size_t end = help.find('\n', at + 1);
      EXPECT_GT(end - at, 30u) << name << " is not explained";
    }
    for (const std::string once : {"--replay ", "--export "}) {  // not --export-ratings
      const size_t at = usage.find(once);
      ASSERT_NE(at, std::string::npos) << once;
      EXPECT_EQ(usage.find(once, at + 1), std::string::npos) << once << " twice in the usage:\n" << usage;
    }
    size_t start = 0;
    // The length leaves out the newline, so a line of 79 characters passes and one of 80 fails.
    for (size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
      EXPECT_LT(end - start, 80u) << help.substr(start, end - start);
  }
  EXPECT_EQ(UsageText("brickduel", " SCRIPT").find("--host"), std::string::npos) << "the driver plays no network";
}

// Gamepads are read unless --no-gamepads, in every mode of the terminal
// game but the server.
TEST(CommandLine, NoGamepads) {
  EXPECT_TRUE(Parse({}).Options.Gamepads);
  for (const std::vector<const char*>& words : std::vector<std::vector<const char*>>{
           {"--no-gamepads"}, {"--computer", "2", "--no-gamepads"}, {"--no-gamepads", "--join", "h:1"}}) {
    const Parsed p = Parse(words);
    ASSERT_TRUE(p.Ok) << p.Error;
    EXPECT_FALSE(p.Options.Gamepads);
  }
  // The switch is refused with a value, when repeated, and beside --serve.
  parsing::ExpectRefusals({
      {{"--no-gamepads=yes"}, "--no-gamepads takes no value"},
      {{"--no-gamepads", "--no-gamepads"}, "--no-gamepads is given twice"},
      {{"--serve", "0", "--no-gamepads"}, "--serve takes only"},
  });
  EXPECT_NE(UsageText("brickduel", "").find("[--no-gamepads]"), std::string::npos);
}

TEST(CommandLine, UsageNamesEveryOptionAndTheOperands) {
  const std::string usage = HelpText("brickduel-headless", " SCRIPT");
  // These pieces are sought in the full help text. Some pin its line breaks as well: grandmaster
  // must end its line, so rewrapping the level list can fail this test.
  for (const char* word : {"--computer 1|2|both", "--level LEVEL[,LEVEL]", "SCRIPT", "--help | --version",
                           "beginner, easy, novice,", "master, grandmaster\n",
                           "normal unless given; easy, normal, hard and expert"}) {
    EXPECT_NE(usage.find(word), std::string::npos) << word;
  }
}

}  // namespace

namespace {

// How long and how much of the server's games are kept.
TEST(CommandLine, KeptGamesDaysAndSize) {
  const Parsed plain = Parse({"--serve", "0"});
  ASSERT_TRUE(plain.Ok);
  EXPECT_EQ(plain.Options.Server.KeepGamesDays, 30);
  // The 64-bit type matters: 10 << 30 is 10737418240, too big for a 32-bit int.
  EXPECT_EQ(plain.Options.Server.GamesSizeBytes, uint64_t{10} << 30);
  struct Case {
    std::vector<const char*> Words;
    bool Ok;
    int Days;
    uint64_t Bytes;
  };
  // Sizes count in powers of 1024, with the suffix in either case: 500M is 500 << 20, or 524288000
  // bytes, and a bare number is bytes. Zero days is accepted but zero size is not. The zeros in
  // refused rows are never compared.
  const Case cases[] = {
      {{"--keep-games", "7"}, true, 7, uint64_t{10} << 30},
      {{"--keep-games", "0"}, true, 0, uint64_t{10} << 30},
      {{"--games-size", "500M"}, true, 30, uint64_t{500} << 20},
      {{"--games-size", "2g"}, true, 30, uint64_t{2} << 30},
      {{"--games-size", "4096"}, true, 30, 4096},
      {{"--keep-games", "-1"}, false, 0, 0},
      {{"--keep-games", "x"}, false, 0, 0},
      {{"--games-size", "0"}, false, 0, 0},
      {{"--games-size", "10X"}, false, 0, 0},
      {{"--games-size", "G"}, false, 0, 0},
      {{"--games-size", "99999999999999T"}, false, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<const char*> words = {"--serve", "0"};
    words.insert(words.end(), c.Words.begin(), c.Words.end());
    const Parsed p = Parse(words);
    EXPECT_EQ(p.Ok, c.Ok) << c.Words[0] << " " << c.Words[1];
    // Options are compared only when both the row and the parser say yes; a disagreement has
    // already failed on the line above.
    if (!p.Ok || !c.Ok) continue;
    EXPECT_EQ(p.Options.Server.KeepGamesDays, c.Days) << c.Words[1];
    EXPECT_EQ(p.Options.Server.GamesSizeBytes, c.Bytes) << c.Words[1];
  }
  EXPECT_FALSE(Parse({"--keep-games", "3"}).Ok) << "a server's option alone";
}

// The commands --host prints start the program as it was started: by its
// name where PATH finds this very file, else by the path typed.
TEST(CommandLine, CommandAsStartedForTheHostsGreeting) {
  // mkdtemp writes the folder's real name over the X's, so this must be a writable array, not a
  // pointer to a literal.
  char folder[] = "/tmp/brickduel-cmdline-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  // The space in the second folder's name is what makes its path need quoting below.
  const std::string bin = std::string(folder) + "/bin", other = std::string(folder) + "/other dir";
  ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  for (const std::string& path : {bin + "/brickduel", other + "/brickduel"}) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    // fopen creates files without execute permission, so it is added here to make both pass for
    // programs.
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }
  const std::string path = bin + ":/nowhere";
  EXPECT_EQ(CommandAsStarted("brickduel", path.c_str()), "brickduel");
  EXPECT_EQ(CommandAsStarted(bin + "/brickduel", path.c_str()), "brickduel");
  // The typed path differs in text from the PATH entry but leads to the same file, so comparing
  // strings would not be enough.
  EXPECT_EQ(CommandAsStarted(bin + "/../bin/brickduel", path.c_str()), "brickduel");
  // Another file of the same name: the path, quoted for a shell.
  EXPECT_EQ(CommandAsStarted(other + "/brickduel", path.c_str()), "'" + other + "/brickduel'");
  EXPECT_EQ(CommandAsStarted(bin + "/brickduel", "/nowhere"), bin + "/brickduel");
  EXPECT_EQ(CommandAsStarted("build/brickduel", nullptr), "build/brickduel");
  // A quote can't stand inside single quotes, so the expected text closes them, adds an escaped
  // quote and opens them again.
  EXPECT_EQ(CommandAsStarted("./it's/brickduel", nullptr), "'./it'\\''s/brickduel'");
  // With no name to go by, the plain program name is the fallback.
  EXPECT_EQ(CommandAsStarted("", nullptr), "brickduel");
  std::filesystem::remove_all(folder);
}

}  // namespace
