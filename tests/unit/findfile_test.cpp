// Finding the game's data files whatever the case of their names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh directory of its own.
class FindFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "findfile.XXXXXX").string();
    // mkdtemp replaces the X's in the buffer with the real name, so the string must be writable
    // and is read only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Leave the directory before deleting it, so the process is not left in one that no longer
    // exists.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  static void Touch(const std::string& name) { std::ofstream(name) << "x"; }
  fs::path old_, dir_;
};

TEST_F(FindFileTest, MissingNameComesBackUnchanged) {
  EXPECT_EQ(plat::FindFileNoCase("zelkovar.prm"), "zelkovar.prm");
}

TEST_F(FindFileTest, AnyCaseMatches) {
  Touch("Zelkovar.Bin");
  EXPECT_EQ(plat::FindFileNoCase("ZELKOVAR.BIN"), "Zelkovar.Bin");
  EXPECT_EQ(plat::FindFileNoCase("zelkovar.bin"), "Zelkovar.Bin");
  // A name that is only a prefix of a file's name is no match.
  EXPECT_EQ(plat::FindFileNoCase("zelkovar.bi"), "zelkovar.bi");
}

TEST_F(FindFileTest, ExactMatchWinsThenTheSmallestName) {
  // The three names are separate files only on a case-sensitive file system.
  Touch("zelkovar.prm");
  Touch("ZELKOVAR.PRM");
  Touch("Zelkovar.prm");
  EXPECT_EQ(plat::FindFileNoCase("Zelkovar.prm"), "Zelkovar.prm");
  EXPECT_EQ(plat::FindFileNoCase("zelkovar.prm"), "zelkovar.prm");
  // No exact match here; capitals sort before small letters, so the all-capitals name is smallest.
  EXPECT_EQ(plat::FindFileNoCase("zELKOVAR.PRM"), "ZELKOVAR.PRM");
}

}  // namespace
