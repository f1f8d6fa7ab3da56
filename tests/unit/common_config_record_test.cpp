#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/config_location.h"
#include "common/config_record.h"
#include "tests/support/fixtures.h"

TEST(ConfigRecord, RoundTripsLittleEndian) {
  ConfigRecord r = test::VesaRecord();
  r.gamma = -2;
  r.mode_number[9] = 0xABCD;
  std::string bytes = test::ConfigBytes(r);
  ASSERT_EQ(bytes.size(), 60u);
  EXPECT_EQ(bytes.substr(0, 8), "MIRV0.95");
  EXPECT_EQ(static_cast<uint8_t>(bytes[16]), 0xFE);  // gamma low byte first
  EXPECT_EQ(static_cast<uint8_t>(bytes[17]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(bytes[38]), 0xCD);  // mode_number[9]
  EXPECT_EQ(static_cast<uint8_t>(bytes[39]), 0xAB);
  ConfigRecord back;
  DecodeConfigRecord(reinterpret_cast<const uint8_t*>(bytes.data()), back);
  EXPECT_EQ(back.gamma, -2);
  EXPECT_EQ(back.mode_number[9], 0xABCD);
  EXPECT_EQ(back.granularity[3], 64);
}

TEST(ConfigRecord, ValidityNeedsAllSixtyBytesAndTheSignature) {
  std::string good = test::ConfigBytes(test::VesaRecord());
  auto valid = [](const std::string& s, size_t n) {
    return ConfigImageIsValid(reinterpret_cast<const uint8_t*>(s.data()), n);
  };
  EXPECT_TRUE(valid(good, 60));
  EXPECT_FALSE(valid(good, 59));
  std::string other = good;
  other[7] = '4';  // another version's signature
  EXPECT_FALSE(valid(other, 60));
}

TEST(ConfigRecord, PathBesideProgram) {
  struct Case {
    const char* program;
    const char* expected;
  } cases[] = {
      {"/usr/local/bin/mirvo", "/usr/local/bin/mirvo.cfg"},
      {"mirvo", "mirvomirvo.cfg"},  // no separator: nothing is cut
      {"/mirvo", "/mirvo.cfg"},
  };
  for (const Case& c : cases) {
    char out[ConfigPathSize];
    EXPECT_TRUE(ConfigPathBesideProgram(c.program, out));
    EXPECT_STREQ(out, c.expected) << c.program;
  }
  // A long path is taken whole; one that cannot fit is no path, never a cut
  // one; an unknown program path gives no place.
  char out[ConfigPathSize];
  std::string folder = "/" + std::string(400, 'd') + "/";
  EXPECT_TRUE(ConfigPathBesideProgram((folder + "mirvo").c_str(), out));
  EXPECT_EQ(std::string(out), folder + "mirvo.cfg");
  std::string too_long = "/" + std::string(ConfigPathSize - 8, 'd') + "/mirvo";
  EXPECT_FALSE(ConfigPathBesideProgram(too_long.c_str(), out));
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(ConfigPathBesideProgram("", out));
}

// Sets (or, with nullptr, unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST(ConfigLocation, PerUserPlace) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/x/conf", "/home/me", "/x/conf/mirvo/mirvo.cfg"},
      {nullptr, "/home/me", "/home/me/.config/mirvo/mirvo.cfg"},
      {"", "/home/me", "/home/me/.config/mirvo/mirvo.cfg"},
      {"relative/conf", "/home/me", "/home/me/.config/mirvo/mirvo.cfg"},  // not absolute: ignored
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    char out[ConfigPathSize];
    EXPECT_TRUE(PerUserConfigPath(out));
    EXPECT_STREQ(out, c.expected) << (c.xdg != nullptr ? c.xdg : "(unset)");
  }
  // A path that cannot fit is no place.
  std::string huge = "/" + std::string(ConfigPathSize, 'x');
  ScopedEnv xdg("XDG_CONFIG_HOME", huge.c_str());
  char out[ConfigPathSize];
  EXPECT_FALSE(PerUserConfigPath(out));
}

TEST(ConfigLocation, FindsOnlyRegularFilesInOrder) {
  test::TempDir dir;
  const std::string good = test::ConfigBytes(test::VesaRecord());
  mkdir((dir / "bin").c_str(), 0755);
  mkdir((dir / "work").c_str(), 0755);
  mkdir((dir / "conf").c_str(), 0755);
  mkdir((dir / "conf/mirvo").c_str(), 0755);
  char cwd[ConfigPathSize];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir((dir / "work").c_str()), 0);
  ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "conf").c_str());
  const std::string program = dir / "bin/mirvo";

  char path[ConfigPathSize];
  uint8_t bytes[ConfigFileSize];
  EXPECT_EQ(FindConfigFile(program.c_str(), path, bytes), -1);

  // A pipe, a folder and a device in the first two places count as absent
  // and never block; the per-user file is found.
  ASSERT_EQ(mkfifo((dir / "work/mirvo.cfg").c_str(), 0644), 0);
  mkdir((dir / "bin/mirvo.cfg").c_str(), 0755);
  test::WriteFile(dir / "conf/mirvo/mirvo.cfg", good.substr(0, 30));
  EXPECT_EQ(FindConfigFile(program.c_str(), path, bytes), 30);
  EXPECT_EQ(std::string(path), dir / "conf/mirvo/mirvo.cfg");
  // Without the program's path that place is skipped.
  EXPECT_EQ(FindConfigFile("", path, bytes), 30);

  // Beside the program comes before the per-user place ...
  rmdir((dir / "bin/mirvo.cfg").c_str());
  test::WriteFile(dir / "bin/mirvo.cfg", good + "more");
  EXPECT_EQ(FindConfigFile(program.c_str(), path, bytes), 60);
  EXPECT_EQ(std::string(path), dir / "bin/mirvo.cfg");
  // ... and the current folder before both.
  unlink((dir / "work/mirvo.cfg").c_str());
  test::WriteFile(dir / "work/mirvo.cfg", good);
  EXPECT_EQ(FindConfigFile(program.c_str(), path, bytes), 60);
  EXPECT_STREQ(path, "mirvo.cfg");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 60), good);
  ASSERT_EQ(chdir(cwd), 0);
}

TEST(ConfigLocation, NewFileGoesBesideTheProgramOrToThePerUserPlace) {
  test::TempDir dir;
  ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "conf").c_str());
  mkdir((dir / "bin").c_str(), 0755);
  char out[ConfigPathSize];
  NewConfigPath((dir / "bin/mirvo").c_str(), out);
  EXPECT_EQ(std::string(out), dir / "bin/mirvo.cfg");
  // No program path, or a folder that does not exist: the per-user place.
  NewConfigPath("", out);
  EXPECT_EQ(std::string(out), dir / "conf/mirvo/mirvo.cfg");
  NewConfigPath((dir / "gone/mirvo").c_str(), out);
  EXPECT_EQ(std::string(out), dir / "conf/mirvo/mirvo.cfg");

  // The folder and its missing parents are made, for the user alone.
  EXPECT_TRUE(MakeConfigFolder(out));
  struct stat st;
  ASSERT_EQ(stat((dir / "conf/mirvo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(MakeConfigFolder(out));  // already there
  // A file in the way is no folder.
  test::WriteFile(dir / "file", "");
  EXPECT_FALSE(MakeConfigFolder((dir / "file/mirvo/mirvo.cfg").c_str()));
}
