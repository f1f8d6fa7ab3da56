// An installed copy, as a user without root meets it: `cmake --install`
// puts both programs and their manual pages under a prefix; run by a normal
// user who may not write beside the programs, mirvocfg saves in the user's
// own configuration folder and mirvo finds the file there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/jpeg_writer.h"
#include "tests/support/run_process.h"

namespace {

class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    chmod(tmp.path().c_str(), 0755);
    test::RunResult r = test::Run(
        {CMAKE_COMMAND_PATH, "--install", MIRVO_BUILD_DIR, "--prefix", prefix}, {});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  void TearDown() override {
    // The folder was made read-only for the test; it must be removable.
    chmod(bin.c_str(), 0755);
  }

  test::TempDir tmp;
  std::string prefix = tmp / "prefix";
  std::string bin = prefix + "/bin";
};

TEST_F(Installed, ProgramsAndManualPages) {
  for (const char* program : {"mirvo", "mirvocfg"}) {
    EXPECT_EQ(access((bin + "/" + program).c_str(), X_OK), 0) << program;
    std::string page = prefix + "/share/man/man1/" + program + ".1";
    ASSERT_TRUE(test::FileExists(page)) << page;
    std::string text = test::ReadFile(page);
    for (const char* section : {".SH NAME", ".SH SYNOPSIS", ".SH EXIT STATUS", ".SH ENVIRONMENT",
                                ".SH FILES", "XDG_CONFIG_HOME"}) {
      EXPECT_NE(text.find(section), std::string::npos) << page << ": " << section;
    }
    // The page is read without a warning from the formatter.
    if (access("/usr/bin/groff", X_OK) == 0) {
      test::RunResult r = test::Run({"/usr/bin/groff", "-man", "-ww", "-z", page});
      EXPECT_EQ(r.status, 0) << page;
      EXPECT_EQ(r.err, "") << page;
    }
  }
  EXPECT_NE(test::ReadFile(prefix + "/share/man/man1/mirvo.1").find(".SH LIMITS"),
            std::string::npos);
}

TEST_F(Installed, NormalUserSavesInTheirOwnFolderAndTheViewerFindsIt) {
  int uid = -1, gid = -1;
  if (!test::UnprivilegedUser(&uid, &gid)) GTEST_SKIP() << "no unprivileged user to run as";
  // Nobody but root may write beside the installed programs.
  ASSERT_EQ(chmod(bin.c_str(), 0555), 0);
  const std::string home = tmp / "home";
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(home.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)), 0);
  }

  test::RunOptions o;
  o.cwd = home;
  o.uid = uid;
  o.gid = gid;
  o.env = {{"HOME", home}, {"MIRVO_SCREEN", "none"}, {"MIRVO_VESA", "off"}};
  o.unset_env = {"XDG_CONFIG_HOME"};

  // A new record; A twice comes back to Trident with all its rows on; C
  // saves it; ESC quits.
  test::RunOptions keys = o;
  keys.input = "AAC\x1b";
  keys.input_is_devnull = false;
  test::RunResult r = test::Run({bin + "/mirvocfg"}, keys);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string saved = home + "/.config/mirvo/mirvo.cfg";
  const uint16_t trident[ModeRows] = {0, 0x74, 0x75, 0x6C, 0x76, 0x77, 0, 0, 0, 0};
  std::string bytes = test::ReadFile(saved);
  ASSERT_EQ(bytes.size(), ConfigFileSize) << saved;
  ConfigRecord got;
  DecodeConfigRecord(reinterpret_cast<const uint8_t*>(bytes.data()), got);
  EXPECT_EQ(got.adapter, AdapterTrident);
  for (int i = 0; i < ModeRows; ++i) EXPECT_EQ(got.mode_number[i], trident[i]) << i;
  EXPECT_FALSE(test::FileExists(bin + "/mirvo.cfg"));
  EXPECT_FALSE(test::FileExists(home + "/mirvo.cfg"));
  struct stat st;
  ASSERT_EQ(stat((home + "/.config").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(static_cast<int>(st.st_uid), uid);

  // The viewer finds it there.
  r = test::Run({bin + "/mirvo", "-c"}, o);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("VIDEO MODES (Trident)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1:   640x480     15       74\n"), std::string::npos) << r.out;

  // And shows a picture with it.
  test::WriteJpeg(home + "/beach.jpg", test::SolidPicture(320, 200, 200, 180, 120));
  chmod((home + "/beach.jpg").c_str(), 0644);
  o.env["MIRVO_SCREEN"] = "png:" + home;
  r = test::Run({bin + "/mirvo", "beach"}, o);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(test::FileExists(home + "/screen-001.png"));
}

}  // namespace
