// Loading screen-image files: missing, empty, short, exact, long and
// differently-cased files, FIFOs and devices, and arbitrary byte content. Each case runs in a
// fresh temporary directory, since names are looked up in the current one.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "screen/textscreen.h"

namespace {

namespace fs = std::filesystem;

constexpr uint8_t OldByte = 0x5A;

class ScreenImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::Reset();
    DetectAdapter();
    home_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "screenimage-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
    std::memset(&image_, OldByte, sizeof image_);
  }
  void TearDown() override {
    fs::current_path(home_);
    fs::remove_all(dir_);
  }

  static void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(&image_); }

  fs::path home_, dir_;
  ScreenImage image_;
};

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i % 251);
  return bytes;
}

// A short file replaces only what it holds; the rest keeps its old content.
TEST_F(ScreenImageTest, LoadsAsManyLeadingBytesAsTheFileHolds) {
  struct Case {
    size_t fileSize;
    size_t replaced;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {100, 100}, {4000, 4000}, {8001, 8001}, {8002, 8002}, {9000, 8002}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileSize);
    std::memset(&image_, OldByte, sizeof image_);
    const std::vector<uint8_t> file = Pattern(c.fileSize);
    WriteFile("ZELKOVAR.BIN", file);
    LoadScreenImage(image_, "ZELKOVAR.BIN");
    for (size_t i = 0; i < sizeof image_; ++i) {
      ASSERT_EQ(Bytes()[i], i < c.replaced ? file[i] : OldByte) << "byte " << i;
    }
  }
}

TEST_F(ScreenImageTest, MissingFileLeavesTheImageAlone) {
  LoadScreenImage(image_, "ZELKOVAR.BIN");
  for (size_t i = 0; i < sizeof image_; ++i) ASSERT_EQ(Bytes()[i], OldByte) << i;
  fs::create_directory("ZELKOVAR.BIN");
  LoadScreenImage(image_, "ZELKOVAR.BIN");
  for (size_t i = 0; i < sizeof image_; ++i) ASSERT_EQ(Bytes()[i], OldByte) << i;
  LoadScreenImage(image_, "");
  LoadScreenImage(image_, nullptr);
  for (size_t i = 0; i < sizeof image_; ++i) ASSERT_EQ(Bytes()[i], OldByte) << i;
}

bool ImageUnchanged(const ScreenImage& image) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&image);
  for (size_t i = 0; i < sizeof image; ++i)
    if (bytes[i] != OldByte) return false;
  return true;
}

// Loads in a child that an alarm ends, so a file that blocks its reader fails
// the test instead of hanging it; exit 0 when the image was left alone.
void LoadAndReportUnchanged(ScreenImage& image) {
  alarm(10);
  LoadScreenImage(image, "ZELKOVAR.BIN");
  std::_Exit(ImageUnchanged(image) ? 0 : 3);
}

// Only a regular file is read: a FIFO or a device (even through a link) counts
// as missing and is never waited on; a link to a regular file is followed.
TEST_F(ScreenImageTest, OnlyARegularFileIsRead) {
  struct Case {
    const char* What;
    const char* Target;  // for a link; nullptr: a FIFO in its place
    bool Loads;
  };
  WriteFile("picture", Pattern(8002));
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  const Case cases[] = {
      {"a FIFO", nullptr, false},
      {"a link to a FIFO", "pipe", false},
      {"a link to a device", "/dev/zero", false},
      {"a link to a regular file", "picture", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove("ZELKOVAR.BIN");
    if (c.Target == nullptr) {
      ASSERT_EQ(mkfifo("ZELKOVAR.BIN", 0600), 0);
    } else {
      fs::create_symlink(c.Target, "ZELKOVAR.BIN");
    }
    EXPECT_EXIT(LoadAndReportUnchanged(image_), ::testing::ExitedWithCode(c.Loads ? 3 : 0), "");
  }
}

TEST_F(ScreenImageTest, NamesAreFoundWhateverTheirCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"zelkovar.bin", "ZELKOVAR.BIN"}, {"Zelkovar.Bin", "ZELKOVAR.BIN"}, {"ZELKOVAR.BIN", "zelkovar.bin"}};
  for (auto [onDisk, asked] : cases) {
    SCOPED_TRACE(onDisk);
    std::memset(&image_, OldByte, sizeof image_);
    WriteFile(onDisk, Pattern(8002));
    LoadScreenImage(image_, asked);
    EXPECT_EQ(Bytes()[0], 0);
    EXPECT_EQ(Bytes()[8001], 8001 % 251);
    fs::remove(onDisk);
  }
}

// Any byte is a glyph: an image of escape bytes loads and shows as it is.
TEST_F(ScreenImageTest, AnyByteContentLoadsAndShows) {
  WriteFile("ZELKOVAR.BIN", std::vector<uint8_t>(8002, 0x1B));
  LoadScreenImage(image_, "ZELKOVAR.BIN");
  for (size_t i = 0; i < sizeof image_; ++i) ASSERT_EQ(Bytes()[i], 0x1B) << i;
  RestoreScreen(image_);
  EXPECT_EQ(CharAt(1, 1), 0x1B);
  EXPECT_EQ(CharAt(80, 25), 0x1B);
  // The stored cursor (27, 27) is off the screen, so the cursor stays home.
  EXPECT_EQ(plat::WhereX(), 1);
  EXPECT_EQ(plat::WhereY(), 1);
}

}  // namespace
