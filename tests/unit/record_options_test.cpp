// The recording options of the command line: what each sets, and the
// refusals of missing or option-like file names and of choices that make
// no sense together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/cmdline.h"
#include "unit/parse_fixture.h"

namespace {

using parsing::Parse;
using parsing::Parsed;

TEST(RecordOptions, EachSetsItsMode) {
  // Recording is an addition to a played game, so the mode stays Play. The file to write goes into
  // RecordPath, apart from RecordingPath, which names the file that a replay or an export reads.
  Parsed p = Parse({"--record", "duel.rec", "--computer", "2"});
  ASSERT_TRUE(p.Ok) << p.Error;
  EXPECT_EQ(p.Options.Mode, RunMode::Play);
  EXPECT_EQ(p.Options.RecordPath, "duel.rec");
  p = Parse({"--replay=duel.rec"});
  ASSERT_TRUE(p.Ok) << p.Error;
  EXPECT_EQ(p.Options.Mode, RunMode::Replay);
  EXPECT_EQ(p.Options.RecordingPath, "duel.rec");
  // With the equals sign only the first file is attached to the option; the second is still the
  // next word.
  for (const auto& words : {std::vector<const char*>{"--export", "duel.rec", "duel.cast"},
                            std::vector<const char*>{"--export=duel.rec", "duel.cast"}}) {
    p = Parse(words);
    ASSERT_TRUE(p.Ok) << p.Error;
    EXPECT_EQ(p.Options.Mode, RunMode::Export);
    EXPECT_EQ(p.Options.RecordingPath, "duel.rec");
    EXPECT_EQ(p.Options.CastPath, "duel.cast");
  }
  // A file name that starts with a dash can be given with ./ in front, as the word then no longer
  // looks like an option.
  EXPECT_TRUE(Parse({"--record", "./-odd.rec"}).Ok);
}

TEST(RecordOptions, Refusals) {
  // A missing value and an empty one get different messages. A following option is not taken for
  // the file name, and even a lone dash is refused. Replay and export exclude each other in either
  // order, with the same words.
  parsing::ExpectRefusals({
      {{"--record"}, "--record needs a value: FILE"},
      {{"--record="}, "--record needs a file name"},
      {{"--record", "--computer", "2"}, "--record: '--computer' looks like an option"},
      {{"--replay", "-"}, "--replay: '-' looks like an option"},
      {{"--export", "duel.rec"}, "--export needs two values: FILE OUT.cast"},
      {{"--export", "duel.rec", "--help"}, "--export: '--help' looks like an option"},
      {{"--replay", "a.rec", "--export", "a.rec", "a.cast"}, "--replay and --export are one at a time"},
      {{"--export", "a.rec", "a.cast", "--replay", "a.rec"}, "--replay and --export are one at a time"},
      {{"--record", "b.rec", "--replay", "a.rec"}, "--record keeps a game, not a replay, an export"},
      {{"--join", "h:4000", "--code", "c", "--record", "b.rec"}, "--record keeps a game, not a replay"},
      {{"--replay", "a.rec", "--host", "4000"}, "--replay and --export play no network game"},
  });
}

TEST(RecordOptions, UsageShowsThem) {
  const std::string usage = UsageText("brickduel", "");
  for (const char* word : {"[--record FILE]", "--replay FILE | --export FILE OUT.cast"})
    EXPECT_NE(usage.find(word), std::string::npos) << word;
}

// The headless driver's usage shows what it takes: no network, a replay
// with its script, an export without one.
TEST(RecordOptions, TheHeadlessUsageShowsWhatItTakes) {
  // The script's name is passed with its leading space, as it is put straight after the other
  // words.
  const std::string usage = UsageText("brickduel-headless", " SCRIPT");
  // The line break right after OUT.cast shows that no script follows an export, while the other
  // two forms must have one.
  for (const char* word : {"[--record FILE] SCRIPT\n", "--replay FILE SCRIPT", "--export FILE OUT.cast\n"})
    EXPECT_NE(usage.find(word), std::string::npos) << word << "\n" << usage;
  // The bracketed forms must be missing although --replay and --export themselves are shown: here
  // each starts a form of its own and is not an optional extra.
  for (const char* word : {"--host", "--remote", "--join", "--watch", "[--replay", "[--export"})
    EXPECT_EQ(usage.find(word), std::string::npos) << word << "\n" << usage;
}

}  // namespace
