// The ladder's names: each one lower-case word, the menu capitalizes it and
// --level takes it, so each must name its own level and no other; and the
// ratings climb with the levels.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "bot/bot.h"

namespace {

TEST(Levels, EachNameIsOneLowerCaseWordMeaningItsLevel) {
  std::set<std::string> seen;
  for (int l = 0; l < bot::LevelCount; ++l) {
    const auto level = static_cast<bot::Level>(l);
    const std::string name = bot::LevelName(level);
    SCOPED_TRACE(name);
    ASSERT_FALSE(name.empty());
    for (char c : name) EXPECT_TRUE(c >= 'a' && c <= 'z');
    EXPECT_TRUE(seen.insert(name).second) << "a name used twice";
    bot::Level named = bot::Level::Beginner;
    ASSERT_TRUE(bot::LevelNamed(name, named));
    EXPECT_EQ(named, level);
  }
  bot::Level named;
  for (const char* word : {"", "Normal", "normal ", "norma", "normal,hard"}) EXPECT_FALSE(bot::LevelNamed(word, named)) << word;
}

TEST(Levels, RatingsClimbWithTheLevels) {
  EXPECT_EQ(bot::RatingOf(bot::Level::Beginner).Rating, 800);
  for (int l = 1; l < bot::LevelCount; ++l) {
    SCOPED_TRACE(bot::LevelName(static_cast<bot::Level>(l)));
    EXPECT_GT(bot::RatingOf(static_cast<bot::Level>(l)).Rating, bot::RatingOf(static_cast<bot::Level>(l - 1)).Rating);
    EXPECT_GE(bot::RatingOf(static_cast<bot::Level>(l)).Deviation,
              bot::RatingOf(static_cast<bot::Level>(l - 1)).Deviation);
  }
}

}  // namespace
