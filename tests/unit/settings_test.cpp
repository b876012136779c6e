// The settings file as the program reads it at start-up and writes it at
// shutdown, each case in a fresh temporary directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/match.h"
#include "frontend/frontend.h"
#include "platform/headless/headless.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::Reset();
    old_ = fs::current_path();
    char pattern[] = "/tmp/settings_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  static void Write(const std::string& name, const Bytes& bytes) {
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static Bytes Read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  static Bytes InMemory() { return {Settings.MusicOn, Settings.SoundOn, Settings.MonitorMode}; }

  fs::path old_;
  fs::path dir_;
};

struct LoadCase {
  const char* What;
  Bytes File;
  Bytes Loaded;  // MusicOn, SoundOn, MonitorMode
};

TEST_F(SettingsFile, LoadsTheFirstThreeBytesAndReadsStrayValuesSafely) {
  const LoadCase cases[] = {
      {"all on", {1, 1, 1}, {1, 1, 1}},
      {"music off, monochrome", {0, 1, 0}, {0, 1, 0}},
      {"sound off", {1, 0, 1}, {1, 0, 1}},
      {"longer file: only the first record", {0, 0, 1, 1, 1, 0, 9}, {0, 0, 1}},
      {"stray switch bytes count as on", {7, 255, 1}, {1, 1, 1}},
      {"only monitor mode 1 is colour", {0, 0, 7}, {0, 0, 0}},
      {"monitor mode 255", {1, 1, 255}, {1, 1, 0}},
  };
  for (const LoadCase& c : cases) {
    Write("zelkovar.prm", c.File);
    Settings = {9, 9, 9};
    LoadSettings();
    EXPECT_EQ(InMemory(), c.Loaded) << c.What;
  }
}

TEST_F(SettingsFile, MissingFileGivesDefaultsAndSaveWritesThreeBytes) {
  Settings = {0, 0, 0};
  LoadSettings();
  EXPECT_EQ(InMemory(), (Bytes{1, 1, 1}));
  SaveSettings();
  EXPECT_EQ(Read("zelkovar.prm"), (Bytes{1, 1, 1}));
  EXPECT_EQ(Names(), std::vector<std::string>{"zelkovar.prm"});
}

TEST_F(SettingsFile, SaveWritesFieldsInFileOrder) {
  Settings.MusicOn = 0;
  Settings.SoundOn = 1;
  Settings.MonitorMode = 0;
  SaveSettings();
  EXPECT_EQ(Read("zelkovar.prm"), (Bytes{0, 1, 0}));
}

// Only a file of exactly one record is the game's own to replace: a longer
// one is read, kept as it was, and the player told why.
TEST_F(SettingsFile, ALongerFileIsReadButNeverReplaced) {
  Write("zelkovar.prm", {0, 0, 0, 5, 5, 5, 5});
  LoadSettings();
  EXPECT_EQ(InMemory(), (Bytes{0, 0, 0}));
  Settings.MusicOn = 1;
  EXPECT_EQ(SaveSettings(),
            "Brickduel: settings not saved: zelkovar.prm is 7 bytes long, not 3");
  EXPECT_EQ(Read("zelkovar.prm"), (Bytes{0, 0, 0, 5, 5, 5, 5}));
  EXPECT_EQ(Names(), std::vector<std::string>{"zelkovar.prm"});
}

TEST_F(SettingsFile, NameIsFoundWhateverItsCaseAndKeptOnSave) {
  Write("ZELKOVAR.PRM", {0, 1, 0});
  LoadSettings();
  EXPECT_EQ(InMemory(), (Bytes{0, 1, 0}));
  Settings.SoundOn = 0;
  SaveSettings();
  EXPECT_EQ(Names(), std::vector<std::string>{"ZELKOVAR.PRM"});
  EXPECT_EQ(Read("ZELKOVAR.PRM"), (Bytes{0, 0, 0}));
}

TEST_F(SettingsFile, ReadOnlyFileCountsAsMissingAndIsNeverChanged) {
  Write("zelkovar.prm", {0, 0, 0});
  fs::permissions("zelkovar.prm", fs::perms::owner_read, fs::perm_options::replace);
  Settings = {0, 0, 0};
  LoadSettings();
  EXPECT_EQ(InMemory(), (Bytes{1, 1, 1}));
  SaveSettings();
  EXPECT_EQ(Read("zelkovar.prm"), (Bytes{0, 0, 0}));
  EXPECT_EQ(Names(), std::vector<std::string>{"zelkovar.prm"});
}

TEST_F(SettingsFile, UnwritableDirectorySavesNothingAndGoesOn) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  SaveSettings();
  fs::permissions(".", fs::perms::owner_all, fs::perm_options::replace);
  EXPECT_TRUE(Names().empty());
}

// A save must not turn the player's link into a plain file, nor widen or
// narrow the file's permissions.
TEST_F(SettingsFile, SaveKeepsALinkAndThePermissions) {
  fs::create_directory("elsewhere");
  Write("elsewhere/settings", {0, 0, 0});
  fs::permissions("elsewhere/settings", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  fs::create_symlink("elsewhere/settings", "zelkovar.prm");
  Settings = {1, 0, 1};
  SaveSettings();
  EXPECT_TRUE(fs::is_symlink("zelkovar.prm"));
  EXPECT_EQ(Read("elsewhere/settings"), (Bytes{1, 0, 1}));
  EXPECT_EQ(fs::status("elsewhere/settings").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator("elsewhere")) beside.push_back(entry.path().filename());
  EXPECT_EQ(beside, std::vector<std::string>{"settings"});
}

// Where no new file can be made beside it (here a directory stands in the
// way of the new file), the writable old file is rewritten in place rather
// than the settings being lost.
TEST_F(SettingsFile, NoRoomForANewFileRewritesTheOldOneInPlace) {
  Write("zelkovar.prm", {0, 0, 0});
  fs::create_directory(".zelkovar.prm.new");
  Settings = {1, 1, 0};
  SaveSettings();
  EXPECT_EQ(Read("zelkovar.prm"), (Bytes{1, 1, 0}));
}

using SettingsFileDeathTest = SettingsFile;

// No file may grow, so the write of the new file fails.
void SaveWithNoRoomToWrite() {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit none{0, 0};
  setrlimit(RLIMIT_FSIZE, &none);
  SaveSettings();
}

TEST_F(SettingsFileDeathTest, ShortFileStopsWithAMessageNamingIt) {
  const Bytes shortFiles[] = {{}, {1}, {1, 0}};
  for (const Bytes& file : shortFiles) {
    Write("Zelkovar.Prm", file);
    EXPECT_EXIT(LoadSettings(), ::testing::ExitedWithCode(1), "Zelkovar\\.Prm.*short")
        << file.size() << " bytes";
  }
}

TEST_F(SettingsFileDeathTest, FailedWriteStopsAndKeepsTheOldFile) {
  Write("zelkovar.prm", {0, 1, 0});
  Settings = {1, 1, 1};
  // The limit also stops the message reaching the test's capture of stderr.
  EXPECT_EXIT(SaveWithNoRoomToWrite(), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(Read("zelkovar.prm"), (Bytes{0, 1, 0}));
  EXPECT_EQ(Names(), std::vector<std::string>{"zelkovar.prm"});
}

TEST_F(SettingsFile, DirectoryOfThatNameCountsAsMissing) {
  fs::create_directory("zelkovar.prm");
  Settings = {0, 0, 0};
  LoadSettings();
  EXPECT_EQ(InMemory(), (Bytes{1, 1, 1}));
  EXPECT_EQ(SaveSettings(),
            "Brickduel: settings not saved: zelkovar.prm is a directory, not a file");
  EXPECT_TRUE(fs::is_directory("zelkovar.prm"));
  EXPECT_EQ(Names(), std::vector<std::string>{"zelkovar.prm"});
}

// Loading and saving run in a child that an alarm ends, so a file that
// blocks its reader or writer fails the test instead of hanging it. The
// child's exit code says whether the defaults were read; the note goes to
// stderr for the regular expression.
void LoadSaveAndPrintTheNote() {
  alarm(10);
  Settings = {0, 0, 0};
  LoadSettings();
  const bool defaults = Settings.MusicOn == 1 && Settings.SoundOn == 1 && Settings.MonitorMode == 1;
  std::fprintf(stderr, "note: %s\n", SaveSettings().c_str());
  std::fflush(stderr);
  std::_Exit(defaults ? 0 : 3);
}

// Whatever the name stands for, if it is not a regular file of one record
// (a link judged by its target) nothing is read from it that could block,
// nothing of it is replaced, and the note says why.
TEST_F(SettingsFileDeathTest, ANameThatIsNotASettingsFileIsNeverWrittenNorWaitedOn) {
  struct Case {
    const char* What;
    const char* Victim;  // what the name stands for, made by Make
    void (*Make)(const char* victim);
    const char* Why;
    int Exit;  // 0: read as missing (the defaults); 3: its bytes were read
  };
  const auto fifo = [](const char* path) { ASSERT_EQ(mkfifo(path, 0600), 0); };
  const auto directory = [](const char* path) { fs::create_directory(path); };
  const auto longFile = [](const char* path) { Write(path, {'s', 'e', 'c', 'r', 'e', 't', '\n'}); };
  const Case cases[] = {
      {"a FIFO", "zelkovar.prm", fifo, "is a FIFO, not a file", 0},
      {"a link to a FIFO", "../pipe", fifo, "is a FIFO, not a file", 0},
      {"a link to another file", "../victim.txt", longFile, "is 7 bytes long, not 3", 3},
      {"a link to a directory", "../folder", directory, "is a directory, not a file", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    fs::create_directory("game");
    fs::current_path("game");
    c.Make(c.Victim);
    if (std::string(c.Victim) != "zelkovar.prm") fs::create_symlink(c.Victim, "zelkovar.prm");
    const auto typeBefore = fs::status("zelkovar.prm").type();
    const Bytes bytesBefore = fs::is_regular_file("zelkovar.prm") ? Read("zelkovar.prm") : Bytes{};
    EXPECT_EXIT(LoadSaveAndPrintTheNote(), ::testing::ExitedWithCode(c.Exit),
                "note: Brickduel: settings not saved: zelkovar\\.prm " + std::string(c.Why) + "\n");
    EXPECT_EQ(fs::status("zelkovar.prm").type(), typeBefore);
    if (typeBefore == fs::file_type::regular) {
      EXPECT_EQ(Read("zelkovar.prm"), bytesBefore);
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"zelkovar.prm"});
    fs::current_path("..");
    for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
  }
}

// A link to a file of one record is still followed both ways, wherever the
// player keeps it: the game's own file.
TEST_F(SettingsFile, ALinkToASettingsFileIsReadAndSavedThrough) {
  Write("kept", {0, 1, 0});
  fs::create_symlink("kept", "zelkovar.prm");
  LoadSettings();
  EXPECT_EQ(InMemory(), (Bytes{0, 1, 0}));
  Settings.MonitorMode = 1;
  EXPECT_EQ(SaveSettings(), "");
  EXPECT_TRUE(fs::is_symlink("zelkovar.prm"));
  EXPECT_EQ(Read("kept"), (Bytes{0, 1, 1}));
}

}  // namespace
