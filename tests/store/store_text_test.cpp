// The store's text forms, no database needed: the journal's lines (and a
// journal file cut short or damaged), the CSV export's quoting, and
// connection strings with their passwords hidden.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "store/backends.h"
#include "store/journal.h"
#include "store/sql.h"

namespace {

// The whole file as one string; a file that cannot be opened reads as empty.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(JournalLine, RoundTripsAndCatchesDamage) {
  // Between them these cover the characters / + = in a fingerprint, a level in place of a second
  // person, all three outcomes, an unrated game, and times of zero and below.
  const store::GameResult results[] = {
      {"a1", "SHA256:x/y+z=", "SHA256:q", "", store::Winner::First, true, 1800000000},
      {"a2", "SHA256:x", "", "level4", store::Winner::Draw, false, 0},
      {"a3", "SHA256:x", "SHA256:q", "", store::Winner::Second, true, -5},
  };
  for (const store::GameResult& result : results) {
    const std::string line = store::JournalLine(result);
    ASSERT_TRUE(line.ends_with('\n'));
    // The parser takes a line without its newline, though JournalLine writes one.
    const std::string body = line.substr(0, line.size() - 1);
    store::GameResult back;
    ASSERT_TRUE(store::ParseJournalLine(body, &back)) << body;
    EXPECT_EQ(back.id, result.id);
    EXPECT_EQ(back.first, result.first);
    EXPECT_EQ(back.second, result.second);
    EXPECT_EQ(back.level, result.level);
    EXPECT_EQ(back.winner, result.winner);
    EXPECT_EQ(back.rated, result.rated);
    EXPECT_EQ(back.time, result.time);
    // Flips the lowest bit of the first, the tenth and the last character in turn, each on a fresh
    // copy. One changed character anywhere among these must be enough to refuse the line.
    for (std::size_t at : {std::size_t{0}, std::size_t{9}, body.size() - 1}) {
      std::string damaged = body;
      damaged[at] ^= 1;
      EXPECT_FALSE(store::ParseJournalLine(damaged, &back)) << damaged;
    }
    // A line that lost just its last character is refused too.
    EXPECT_FALSE(store::ParseJournalLine(body.substr(0, body.size() - 1), &back));
  }
}

TEST(JournalFile, CutShortOrDamagedLinesAreNotReplayed) {
  storetest::Scratch folder;
  const std::string path = folder.path + "/ratings.journal";
  const store::GameResult one{"one", "SHA256:a", "SHA256:b", "", store::Winner::First, true, 1};
  const store::GameResult three{"three", "SHA256:a", "SHA256:b", "", store::Winner::Second, true, 3};
  std::string damaged = store::JournalLine({"two", "SHA256:a", "SHA256:b", "", store::Winner::First, true, 2});
  // Changes one character inside the line and keeps its newline, so the damage stays within this
  // line and "three" after it can still be read.
  damaged[12] = 'X';
  const std::string torn = store::JournalLine({"four", "SHA256:a", "SHA256:b", "", store::Winner::First, true, 4});
  // The file ends in 25 characters of "four" with no newline, as a write that was interrupted
  // would leave it.
  std::ofstream(path) << store::JournalLine(one) << damaged << store::JournalLine(three) << torn.substr(0, 25);

  std::vector<std::string> log;
  // Copies each line, since a string_view need not outlive the call.
  auto logger = [&](std::string_view line) { log.emplace_back(line); };
  std::string error;
  std::unique_ptr<store::Journal> journal = store::Journal::Open(path, logger, &error);
  ASSERT_TRUE(journal) << error;
  ASSERT_EQ(journal->Waiting().size(), 2u);
  EXPECT_EQ(journal->Waiting()[0].id, "one");
  EXPECT_EQ(journal->Waiting()[1].id, "three");
  EXPECT_EQ(log.size(), 2u);  // the cut line and the damaged one
  // A damaged line is set aside whole, newline included, and not simply dropped.
  EXPECT_NE(Read(path + ".rejected").find(damaged), std::string::npos);

  // The cut-off tail does not swallow the next result.
  const store::GameResult five{"five", "SHA256:a", "SHA256:b", "", store::Winner::First, true, 5};
  // Takes a run of results, here one, and returns an error text that is empty on success.
  ASSERT_EQ(journal->Append({&five, 1}), "");
  // Closes the journal before the same path is opened again, so that what follows is read back
  // from the file.
  journal.reset();
  journal = store::Journal::Open(path, logger, &error);
  ASSERT_TRUE(journal) << error;
  ASSERT_EQ(journal->Waiting().size(), 3u);
  EXPECT_EQ(journal->Waiting()[2].id, "five");
  ASSERT_EQ(journal->Clear(), "");
  EXPECT_EQ(Read(path), "");
}

TEST(PeopleCsv, NamesAreQuotedAndNeverFormulas) {
  // Every name is quoted, and quotes inside it are doubled. The apostrophe is added only when the
  // first character is = + - or @, so "x=1" stays as it is.
  const struct {
    const char* name;
    const char* cell;
  } cases[] = {
      {"plain", "\"plain\""},        {"=1+2", "\"'=1+2\""},   {"+1", "\"'+1\""},
      {"-1", "\"'-1\""},             {"@SUM(A1)", "\"'@SUM(A1)\""}, {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""}, {"", "\"\""},    {"x=1", "\"x=1\""},
  };
  for (const auto& c : cases) {
    store::Person person;
    person.name = c.name;
    // Chosen to show the rounding: 1234.567 gives 1234.57, 89.012 gives 89.01 and 0.0612341 gives
    // 0.061234.
    person.rating = {1234.567, 89.012, 0.0612341};
    person.games = 7;
    person.last_played = 1800000000;
    EXPECT_EQ(store::PeopleCsv({person}), "name,rating,deviation,volatility,games,last played\n" + std::string(c.cell) +
                                              ",1234.57,89.01,0.061234,7,2027-01-15T08:00:00Z\n")
        << c.name;
  }
}

TEST(Redacted, PasswordsNeverShow) {
  // The password may stand before the host or among the parameters. It runs to the last @ before
  // the host, so "u:a@b@h" hides "a@b" whole; a connection without one comes back unchanged.
  const struct {
    const char* connection;
    const char* shown;
  } cases[] = {
      {"postgresql://u:pw@h/db", "postgresql://u:***@h/db"},
      {"postgres://u:p%40ss@h:5432/db?sslmode=require", "postgres://u:***@h:5432/db?sslmode=require"},
      {"postgresql://u@h/db?password=pw&sslmode=require", "postgresql://u@h/db?password=***&sslmode=require"},
      {"postgresql://u:a@b@h/db", "postgresql://u:***@h/db"},
      {"postgresql://u@h/db", "postgresql://u@h/db"},
      {"postgresql:///db?host=/tmp/x", "postgresql:///db?host=/tmp/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(store::Redacted(c.connection), c.shown) << c.connection;
  // A message may quote the password as written in the connection or decoded, so both p%40ss and
  // p@ss must go.
  EXPECT_EQ(store::Scrubbed("bad token \"p%40ss\" and p@ss", "postgres://u:p%40ss@h/db"),
            "bad token \"***\" and ***");
}

}  // namespace
