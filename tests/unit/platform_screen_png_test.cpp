// The PNG screen output: which refreshes become files, their names and
// their content, read back with libpng.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/png_image.h"
#include "tests/unit/video_test_helpers.h"

namespace {

// Sorted names let the tests compare and take the last entry; with three-digit zero padding, name
// order matches file number order below 1000.
std::vector<std::string> ScreenFiles(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The name of file n, e.g. 1 gives "screen-001.png"; the zero padding keeps sorted names in
// numeric order.
std::string ScreenName(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "screen-%03d.png", n);
  return name;
}

// A 5 x 3 frame whose every byte differs.
std::vector<uint8_t> FrameBytes() {
  // Byte i holds i * 5 + 1, from 1 at i = 0 to 221 at i = 44, so no value repeats and any swapped
  // or shifted byte shows.
  std::vector<uint8_t> rgb(5 * 3 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 5 + 1);
  return rgb;
}

TEST(PngOutput, WritesNumberedFilesAtKeyWaitsAndExitOnly) {
  test::TempDir dir;
  std::string why;
  auto out = pc::MakePngOutput(dir.path(), &why);
  ASSERT_NE(out, nullptr) << why;
  std::vector<uint8_t> rgb = FrameBytes();
  pc::Frame frame{rgb.data(), 5, 3};

  // ModeSet and BankChange are declined by Wants, and Show with them writes no file either.
  EXPECT_FALSE(out->Wants(pc::RefreshReason::ModeSet));
  EXPECT_FALSE(out->Wants(pc::RefreshReason::BankChange));
  out->Show(frame, pc::RefreshReason::ModeSet);
  out->Show(frame, pc::RefreshReason::BankChange);
  EXPECT_TRUE(ScreenFiles(dir.path()).empty());

  out->Show(frame, pc::RefreshReason::KeyWait);
  // Changed after the KeyWait file was written: the first file still matching FrameBytes shows it
  // holds the bytes as they were at the call, and the second holds 0xEE first.
  rgb[0] = 0xEE;
  out->Show(frame, pc::RefreshReason::Exit);
  EXPECT_EQ(ScreenFiles(dir.path()), (std::vector<std::string>{ScreenName(1), ScreenName(2)}));

  bool rgb8 = false;
  test::Image first = test::ReadPng(dir / ScreenName(1), &rgb8);
  ASSERT_TRUE(rgb8);
  EXPECT_EQ(first.width, 5);
  EXPECT_EQ(first.height, 3);
  EXPECT_EQ(first.rgb, FrameBytes());
  test::Image second = test::ReadPng(dir / ScreenName(2), &rgb8);
  ASSERT_TRUE(rgb8);
  EXPECT_EQ(second.rgb, rgb);
}

TEST(PngOutput, RefusesAMissingDirectoryOrAFile) {
  test::TempDir dir;
  std::string why;
  // The reason is compared word for word, so each way of refusing needs its own string.
  EXPECT_EQ(pc::MakePngOutput(dir / "missing", &why), nullptr);
  EXPECT_EQ(why, "no such directory");
  test::WriteFile(dir / "file", "x");
  EXPECT_EQ(pc::MakePngOutput(dir / "file", &why), nullptr);
  EXPECT_EQ(why, "not a directory");
}

TEST(PngOutput, RefusesADirectoryWithoutWritePermission) {
  test::TempDir dir;
  std::string why;
  std::string locked = dir / "locked";
  ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
  // Where the user can write to a 0555 directory anyway, the refusal cannot be tested.
  if (access(locked.c_str(), W_OK) == 0) GTEST_SKIP() << "permissions do not bind this user";
  EXPECT_EQ(pc::MakePngOutput(locked, &why), nullptr);
  EXPECT_EQ(why, "directory not writable");
}

// The machine's own output, started from MIRVO_SCREEN=png:DIR.
class MachinePng : public ::testing::Test {
 protected:
  static std::string Dir() {
    // Made once and shared by every MachinePng test; mkdir's result is ignored, so a directory
    // left from earlier is reused.
    static const std::string dir = [] {
      std::string d = videotest::RunDir() / "screens";
      mkdir(d.c_str(), 0755);
      return d;
    }();
    return dir;
  }
  void SetUp() override { videotest::BootMachine("png:" + Dir()); }
  // Back to text mode, so the next test does not start in this one's graphics mode.
  void TearDown() override {
    pc::Regs r;
    r.SetAX(0x0003);
    pc::Int10(r);
  }
};

TEST_F(MachinePng, KeyWaitsInGraphicsModesBecomeTheNextFile) {
  // The directory is shared, so files are counted from what is already there.
  size_t before = ScreenFiles(Dir()).size();
  pc::Regs r;
  r.SetAX(0x4F02);
  r.SetBX(0x0112);
  pc::Int10(r);
  const uint8_t bgr[] = {0x10, 0x20, 0x30};
  // Pixel (1, 1) starts at byte 3 * (640 + 1) = 1923, held as blue, green, red.
  std::memcpy(pc::DisplayWindow() + 3 * 641, bgr, 3);  // pixel (1, 1)
  // Bank register values at 3C4h index 0Eh: 030Eh and then 020Eh, which puts the window back at
  // base 0.
  pc::OutPortWord(0x3C4, 0x030E);                      // a bank change
  pc::OutPortWord(0x3C4, 0x020E);
  pc::internal::RefreshScreen(pc::RefreshReason::ModeSet);
  pc::internal::RefreshScreen(pc::RefreshReason::BankChange);
  EXPECT_EQ(ScreenFiles(Dir()).size(), before);

  pc::internal::RefreshScreen(pc::RefreshReason::KeyWait);
  std::vector<std::string> files = ScreenFiles(Dir());
  ASSERT_EQ(files.size(), before + 1);
  EXPECT_EQ(files.back(), ScreenName(static_cast<int>(before + 1)));
  bool rgb8 = false;
  test::Image shot = test::ReadPng(Dir() + "/" + files.back(), &rgb8);
  ASSERT_TRUE(rgb8);
  EXPECT_EQ(shot.width, 640);
  EXPECT_EQ(shot.height, 480);
  // All black but pixel (1, 1), whose bytes are written red first, the reverse of display memory.
  std::vector<uint8_t> want(640 * 480 * 3, 0);
  want[3 * 641] = 0x30;
  want[3 * 641 + 1] = 0x20;
  want[3 * 641 + 2] = 0x10;
  EXPECT_EQ(shot.rgb, want);

  // Exit writes a file as well, the next number after the KeyWait one.
  pc::internal::RefreshScreen(pc::RefreshReason::Exit);
  EXPECT_EQ(ScreenFiles(Dir()).size(), before + 2);

  // Text mode: nothing to write.
  r = pc::Regs();
  r.SetAX(0x0003);
  pc::Int10(r);
  pc::internal::RefreshScreen(pc::RefreshReason::KeyWait);
  pc::internal::RefreshScreen(pc::RefreshReason::Exit);
  EXPECT_EQ(ScreenFiles(Dir()).size(), before + 2);
}

}  // namespace
