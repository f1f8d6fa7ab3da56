// The viewer from the command line: configuration file, switches, report,
// usage text and the walk over the names, checked on its output, its exit
// status and the hardware trace.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <sstream>

#include <jpeglib.h>
#include <jerror.h>

#include "tests/support/fixtures.h"
#include "tests/support/jpeg_writer.h"
#include "tests/support/run_process.h"
#include "tests/support/viewer_output.h"

namespace {

constexpr const char* Usage =
    "Display JPEG pictures with 32768, 65536 or 16777216 color modes.\n\n"
    "Usage:mirvo [switches] filename[s] [switches]\n\n"
    "(in filename wildcards accepted)\n"
    "-d0 no dithering\n-d1 random dithering\n-s0 no scaling\n-s1 fit screen\n"
    "-s2 fill screen\n-l0 be quiet\n-l1 display percentage loading\n"
    "-l2 display while loading\n-gx gamma correction x (default 1.0)\n"
    "-vx force to screen mode x (look mirvo -c)\n"
    "-c  display configuration information\n";

constexpr const char* AdapterMessage = "Your adapter don't support that video mode\n";

// The output after the seven banner lines; checks the banner on the way.
std::string AfterBanner(const std::string& out) {
  std::vector<std::string> lines;
  std::string rest;
  if (!test::SplitBanner(out, &lines, &rest)) {
    ADD_FAILURE() << "banner incomplete: " << out;
    return "";
  }
  jpeg_error_mgr err;
  jpeg_std_error(&err);
  EXPECT_EQ(lines[0].rfind("MIRVO 0.95", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "");
  EXPECT_TRUE(std::regex_search(lines[2], std::regex("\\d\\d:\\d\\d:\\d\\d [A-Z][a-z]{2} [ 1-3]\\d \\d{4}$")))
      << lines[2];
  EXPECT_EQ(lines[3], "");
  EXPECT_NE(lines[4].find("Independent JPEG Group"), std::string::npos) << lines[4];
  EXPECT_NE(lines[4].find(std::string(err.jpeg_message_table[JMSG_VERSION]) + ","),
            std::string::npos)
      << lines[4];
  EXPECT_EQ(lines[5], std::string(err.jpeg_message_table[JMSG_COPYRIGHT]) + ".");
  EXPECT_EQ(lines[6], "");
  return rest;
}

// Removes the timing lines printed after a run that showed one picture;
// the times are whole seconds, so only their form is checked.
std::string WithoutTiming(const std::string& out) {
  static const std::regex timing(std::string(test::TimingPattern) + "$");
  std::smatch m;
  if (!std::regex_search(out, m, timing)) {
    ADD_FAILURE() << "no timing lines in: " << out;
    return out;
  }
  return out.substr(0, static_cast<size_t>(m.position(0)));
}

class ViewerStartup : public ::testing::Test {
 protected:
  test::TempDir dir;
  ConfigRecord record = test::VesaRecord();

  void WriteConfig() { test::WriteFile(dir / "mirvo.cfg", test::ConfigBytes(record)); }

  test::RunResult Mirvo(std::vector<std::string> args,
                        std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), test::MirvoPath());
    test::RunOptions o;
    o.cwd = dir.path();
    o.env = {{"MIRVO_SCREEN", "none"}};
    for (auto& [k, v] : env) o.env[k] = v;
    return test::Run(args, o);
  }

  // The video modes set in a run, from its hardware trace.
  std::vector<std::string> ModeSets(const std::string& trace) {
    std::vector<std::string> sets;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("int10 AX=4F02 BX=", 0) == 0) sets.push_back(line.substr(17));
    }
    return sets;
  }

  std::string Report() {
    return "Current configuration:\nDithering    :none\nScaling      :fit\n"
           "While loading:be quiet\nGamma        :100\n\nVIDEO MODES (VESA)\n"
           "#  screen size  Bits    mode\n----------------------------\n"
           "1:   640x480     15      110\n2:   640x480     16      111\n"
           "3:   640x480     24      112\n4:   800x600     15      113\n"
           "5:   800x600     16      114\n6:   800x600     24      115\n"
           "7:  1024x768     15      116\n8:  1024x768     16      117\n"
           "9:  1024x768     24      118\n\nDefault mode:0\n";
  }
};

TEST_F(ViewerStartup, MissingConfigurationEndsWithStatus3WhateverTheSwitches) {
  // A copy of the program, so that no configuration lies beside it either.
  test::WriteFile(dir / "mirvo", test::ReadFile(test::MirvoPath()));
  chmod((dir / "mirvo").c_str(), 0755);
  for (auto args : std::vector<std::vector<std::string>>{{}, {"-c"}, {"-x"}, {"a.jpg"}}) {
    args.insert(args.begin(), dir / "mirvo");
    test::RunOptions o;
    o.cwd = dir.path();
    o.env = {{"MIRVO_SCREEN", "none"}};
    test::RunResult r = test::Run(args, o);
    EXPECT_EQ(AfterBanner(r.out), "Run mirvocfg first!\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 3);
  }
}

TEST_F(ViewerStartup, InvalidConfigurationFiles) {
  std::string good = test::ConfigBytes(record);
  std::string other_signature = good;
  other_signature.replace(0, 8, "MIRV0.94");
  for (const std::string& bytes : {good.substr(0, 59), other_signature, std::string()}) {
    test::WriteFile(dir / "mirvo.cfg", bytes);
    test::RunResult r = Mirvo({"-c"});
    EXPECT_EQ(AfterBanner(r.out), "Invalid mirvo.cfg!\n");
    EXPECT_EQ(r.status, 3);
  }
  // A longer file with the right signature is accepted.
  test::WriteFile(dir / "mirvo.cfg", good + "extra bytes");
  test::RunResult r = Mirvo({"-c"});
  EXPECT_EQ(AfterBanner(r.out), Report());
  EXPECT_EQ(r.status, 1);
}

TEST_F(ViewerStartup, ConfigurationBesideTheProgram) {
  // The program copied into its own folder, run from another folder.
  mkdir((dir / "bin").c_str(), 0755);
  mkdir((dir / "work").c_str(), 0755);
  test::WriteFile(dir / "bin/mirvo", test::ReadFile(test::MirvoPath()));
  chmod((dir / "bin/mirvo").c_str(), 0755);
  test::WriteFile(dir / "bin/mirvo.cfg", test::ConfigBytes(record));
  test::RunOptions o;
  o.cwd = dir / "work";
  o.env = {{"MIRVO_SCREEN", "none"}};
  test::RunResult r = test::Run({dir / "bin/mirvo", "-c"}, o);
  EXPECT_EQ(AfterBanner(r.out), Report());
  EXPECT_EQ(r.status, 1);
  // The current folder's file comes first.
  ConfigRecord trident = record;
  trident.adapter = AdapterTrident;
  test::WriteFile(dir / "work/mirvo.cfg", test::ConfigBytes(trident));
  r = test::Run({dir / "bin/mirvo", "-c"}, o);
  EXPECT_NE(r.out.find("VIDEO MODES (Trident)"), std::string::npos);
}

TEST_F(ViewerStartup, ReportComesFromTheFileNotTheSwitches) {
  record.default_mode = 4;
  record.mode_number[2] = 0;
  record.mode_number[7] = 0x1FF;
  WriteConfig();
  test::RunResult r = Mirvo({"-c", "-d1", "-s2", "-l2", "-g150"});
  std::string expected = Report();
  expected.replace(expected.find("2:   640x480     16      111\n"), 29, "");
  expected.replace(expected.find("116\n"), 4, "1FF\n");
  expected.replace(expected.find("Default mode:0"), 14, "Default mode:4");
  EXPECT_EQ(AfterBanner(r.out), expected);
  EXPECT_EQ(r.status, 1);
}

TEST_F(ViewerStartup, ReportNamesOddValuesWithAQuestionMark) {
  record.dithering = 2;
  record.scaling = -1;
  record.loading = 9;
  record.adapter = 5;
  WriteConfig();
  test::RunResult r = Mirvo({"-c"});
  EXPECT_NE(r.out.find("Dithering    :?\nScaling      :?\nWhile loading:?\n"), std::string::npos);
  EXPECT_NE(r.out.find("VIDEO MODES (?)\n"), std::string::npos);
  EXPECT_EQ(r.status, 1);
}

TEST_F(ViewerStartup, UnavailableDefaultModeIsRefusedBeforeTheReport) {
  record.default_mode = 9;
  record.mode_number[9] = 0;
  WriteConfig();
  test::RunResult r = Mirvo({"-c"});
  EXPECT_EQ(AfterBanner(r.out), AdapterMessage);
  EXPECT_EQ(r.status, 2);
  // -v0 asks for the choice by size: the report is printed.
  r = Mirvo({"-c", "-v0"});
  EXPECT_NE(AfterBanner(r.out).find("Current configuration:"), std::string::npos);
  EXPECT_EQ(r.status, 1);
}

TEST_F(ViewerStartup, ReportAndUsageRequestsShareOneSetting) {
  WriteConfig();
  struct Case {
    std::vector<std::string> args;
    bool usage;
  } cases[] = {
      {{"-c", "-x"}, true},  {{"-x", "-c"}, false}, {{"-c", "-C"}, true},
      {{"/c"}, false},       {{"-c", "-"}, true},    {{"pic.jpg", "-q"}, true},
      {{}, true},            {{"-d1"}, true},        {{""}, true},
  };
  for (const Case& c : cases) {
    test::RunResult r = Mirvo(c.args);
    std::string after = AfterBanner(r.out);
    EXPECT_EQ(after, c.usage ? std::string(Usage) : Report()) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 1);
  }
}

TEST_F(ViewerStartup, ModeSwitchRangesAndNumberRule) {
  record.mode_number[9] = 0;
  WriteConfig();
  struct Case {
    const char* arg;
    bool refused;  // names row 9, which has no mode number
  } cases[] = {
      {"-v9", true},      {"-v12", false},  {"-v-1", false},    {"-v 9", true},
      {"-v+9x", true},    {"-v65545", true},  // low 16 bits: 9
      {"-v4294967305", true},                 // 32-bit wrap: 9
      {"-v", false},      {"-v9.5", true},
  };
  for (const Case& c : cases) {
    test::RunResult r = Mirvo({"-c", c.arg});
    std::string after = AfterBanner(r.out);
    if (c.refused) {
      EXPECT_EQ(after, AdapterMessage) << c.arg;
      EXPECT_EQ(r.status, 2) << c.arg;
    } else {
      std::string expected = Report();
      expected.replace(expected.find("9:  1024x768"), 29, "");
      EXPECT_EQ(after, expected) << c.arg;
      EXPECT_EQ(r.status, 1) << c.arg;
    }
  }
}

TEST_F(ViewerStartup, SwitchesAfterTheNamesApply) {
  WriteConfig();
  test::WriteJpeg(dir / "pic.jpg", test::SolidPicture(100, 50, 10, 20, 30));
  // -l1 prints the size report; -s7 means no scaling, -l3 after -l1 means quiet.
  test::RunResult r = Mirvo({"pic", "-l1", "-s7", "-v2", "-d2"});
  std::string after = AfterBanner(r.out);
  EXPECT_EQ(after.substr(0, after.find("decoding:\n") + 10),
            "screen:640x480x16b (VESA)\nimage :100x50\nresize:100x50\n\ndecoding:\n");
  EXPECT_NE(after.find("\ndithering (type 0):\n"), std::string::npos) << after;
  EXPECT_EQ(r.status, 0);
  r = Mirvo({"pic", "-l1", "-l3"});
  EXPECT_EQ(WithoutTiming(AfterBanner(r.out)), "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(ViewerStartup, NamesWalkInOrderAndStopAtTheFirstMiss) {
  WriteConfig();
  // Sizes that choose rows 3, 6 and 9: the mode sets show the order.
  test::WriteJpeg(dir / "b.jpg", test::SolidPicture(700, 500, 0, 0, 0));
  test::WriteJpeg(dir / "A.JPG", test::SolidPicture(600, 400, 0, 0, 0));
  test::WriteJpeg(dir / "c.jpeg", test::SolidPicture(900, 700, 0, 0, 0));
  test::WriteFile(dir / "notes.txt", "not a picture");
  mkdir((dir / "d.jpg").c_str(), 0755);  // directories are not found
  std::string trace = dir / "trace.txt";
  test::RunResult r = Mirvo({"*.jp*", "c.jpeg"}, {{"MIRVO_TRACE", trace}});
  EXPECT_EQ(AfterBanner(r.out), "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ModeSets(test::ReadFile(trace)),
            (std::vector<std::string>{"0112", "0115", "0118", "0118", "0003"}));

  // A name that matches nothing stops the walk: nothing after it is tried.
  r = Mirvo({"A.jpg", "missing", "b.jpg"}, {{"MIRVO_TRACE", trace}});
  EXPECT_EQ(WithoutTiming(AfterBanner(r.out)), "Can't find missing.jpg!\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(ModeSets(test::ReadFile(trace)), (std::vector<std::string>{"0112", "0003"}));

  // First name missing: nothing shown, no beep, no mode change.
  r = Mirvo({"missing.jpg", "b.jpg"}, {{"MIRVO_TRACE", trace}});
  EXPECT_EQ(AfterBanner(r.out), "Can't find missing.jpg!\n");
  EXPECT_EQ(test::ReadFile(trace), "");
  EXPECT_EQ(r.status, 2);
}

TEST_F(ViewerStartup, PatternsWithADirectoryOpenTheirMatchesThere) {
  WriteConfig();
  mkdir((dir / "pics").c_str(), 0755);
  test::WriteJpeg(dir / "pics/one.jpg", test::SolidPicture(64, 64, 200, 0, 0));
  std::string trace = dir / "trace.txt";
  for (std::string pattern : {std::string("pics/*.jpg"), dir / "pics/one"}) {
    test::RunResult r = Mirvo({pattern}, {{"MIRVO_TRACE", trace}});
    EXPECT_EQ(WithoutTiming(AfterBanner(r.out)), "") << pattern;
    EXPECT_EQ(r.err, "") << pattern;
    EXPECT_EQ(r.status, 0) << pattern;
    EXPECT_EQ(ModeSets(test::ReadFile(trace)), (std::vector<std::string>{"0112", "0003"}));
  }
}

// The shell expands the wildcards: every name it hands over is shown, in
// order, however many there are.
TEST_F(ViewerStartup, FortyNamesThroughTheShell) {
  WriteConfig();
  std::vector<std::string> expected;
  for (int i = 1; i <= 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%02d.jpg", i);
    // The last eight are large enough for row 9, the others take row 3.
    bool large = i > 32;
    test::WriteJpeg(dir / name, test::SolidPicture(large ? 900 : 8, large ? 700 : 8, 1, 2, 3));
    expected.push_back(large ? "0118" : "0112");
  }
  expected.push_back("0003");
  std::string trace = dir / "trace.txt";
  test::RunOptions o;
  o.cwd = dir.path();
  o.env = {{"MIRVO_SCREEN", "none"}, {"MIRVO_TRACE", trace}};
  test::RunResult r = test::Run({"/bin/sh", "-c", "exec \"$0\" *.jpg", test::MirvoPath()}, o);
  EXPECT_EQ(AfterBanner(r.out), "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ModeSets(test::ReadFile(trace)), expected);
}

// Names are kept whole: a long path is opened as given, a long name that
// names nothing is reported whole (its first 63 characters naming a file
// do not make it one), and a name no file can have is refused with a
// message.
TEST_F(ViewerStartup, LongNamesAreKeptWhole) {
  WriteConfig();
  std::string trace = dir / "trace.txt";
  std::string folder = dir.path();
  while (folder.size() < 130) folder += "/" + std::string(30, 'f');
  folder.resize(130);
  mkdir(folder.c_str(), 0755);
  std::string picture = folder + "/" + std::string(150 - folder.size() - 5, 'p') + ".jpg";
  ASSERT_EQ(picture.size(), 150u);
  for (std::string at = dir.path(); at.size() < folder.size();) {
    at = folder.substr(0, folder.find('/', at.size() + 1));
    mkdir(at.c_str(), 0755);
  }
  test::WriteJpeg(picture, test::SolidPicture(8, 8, 1, 2, 3));
  test::RunResult r = Mirvo({picture}, {{"MIRVO_TRACE", trace}});
  EXPECT_EQ(WithoutTiming(AfterBanner(r.out)), "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ModeSets(test::ReadFile(trace)), (std::vector<std::string>{"0112", "0003"}));

  test::WriteJpeg(dir / (std::string(63, 'n') + ".jpg"), test::SolidPicture(8, 8, 1, 2, 3));
  r = Mirvo({std::string(70, 'n')}, {{"MIRVO_TRACE", trace}});
  EXPECT_EQ(AfterBanner(r.out), "Can't find " + std::string(70, 'n') + ".jpg!\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(test::ReadFile(trace), "");

  // Longer than any path: a message on standard error, and the walk stops
  // there as at a name that matches nothing.
  std::string huge = std::string(5000, 'h') + ".jpg";
  test::WriteJpeg(dir / "p.jpg", test::SolidPicture(8, 8, 1, 2, 3));
  r = Mirvo({"p.jpg", huge, "q.jpg"}, {{"MIRVO_TRACE", trace}});
  EXPECT_EQ(WithoutTiming(AfterBanner(r.out)), "");
  EXPECT_EQ(r.err, "Name too long (5004 characters, at most 4095): " + std::string(40, 'h') +
                       "...\n");
  EXPECT_EQ(r.status, 2);
}

// ".jpg" is appended when the last component of a name has no dot; a dot
// in a folder's name does not count.
TEST_F(ViewerStartup, JpgIsAppendedWhenTheLastComponentHasNoDot) {
  WriteConfig();
  mkdir((dir / "pics").c_str(), 0755);
  mkdir((dir / "v1.0").c_str(), 0755);
  test::WriteJpeg(dir / "pics/beach.jpg", test::SolidPicture(8, 8, 1, 2, 3));
  test::WriteJpeg(dir / "v1.0/sea.jpg", test::SolidPicture(8, 8, 1, 2, 3));
  for (const char* name : {"./pics/beach", "v1.0/sea"}) {
    test::RunResult r = Mirvo({name});
    EXPECT_EQ(WithoutTiming(AfterBanner(r.out)), "") << name;
    EXPECT_EQ(r.status, 0) << name;
  }
  // A dot in the last component: nothing is appended.
  test::RunResult r = Mirvo({"pics/beach.v2"});
  EXPECT_EQ(AfterBanner(r.out), "Can't find pics/beach.v2!\n");
  EXPECT_EQ(r.status, 2);
}

// A name without wildcards that names a file opens exactly that file;
// only a name that names none is searched for without regard to case.
TEST_F(ViewerStartup, AnExistingNameOpensExactlyThatFile) {
  WriteConfig();
  test::WriteJpeg(dir / "a.jpg", test::SolidPicture(600, 400, 0, 0, 0));  // row 3
  test::WriteJpeg(dir / "A.JPG", test::SolidPicture(900, 700, 0, 0, 0));  // row 9
  std::string trace = dir / "trace.txt";
  struct Case {
    const char* name;
    std::vector<std::string> sets;
  } cases[] = {
      {"a.jpg", {"0112", "0003"}},
      {"a", {"0112", "0003"}},
      {"A.JPG", {"0118", "0003"}},
      {"A.jpg", {"0118", "0112", "0003"}},  // no such file: the search finds both
      {"?.jpg", {"0118", "0112", "0003"}},
  };
  for (const Case& c : cases) {
    test::RunResult r = Mirvo({c.name}, {{"MIRVO_TRACE", trace}});
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(ModeSets(test::ReadFile(trace)), c.sets) << c.name;
  }
}

// In a folder that may be entered but not listed (mode 711), a named file
// is still opened; only a pattern needs the listing. Run as a user to whom
// the mode applies (root may list any folder).
TEST_F(ViewerStartup, ExactNameInAFolderThatCannotBeListed) {
  int uid = -1, gid = -1;
  if (!test::UnprivilegedUser(&uid, &gid)) GTEST_SKIP() << "no unprivileged user to run as";
  chmod(dir.path().c_str(), 0755);
  WriteConfig();
  chmod((dir / "mirvo.cfg").c_str(), 0644);
  test::WriteFile(dir / "mirvo", test::ReadFile(test::MirvoPath()));
  chmod((dir / "mirvo").c_str(), 0755);
  mkdir((dir / "locked").c_str(), 0755);
  test::WriteJpeg(dir / "locked/a.jpg", test::SolidPicture(8, 8, 1, 2, 3));
  chmod((dir / "locked/a.jpg").c_str(), 0644);
  chmod((dir / "locked").c_str(), 0711);
  mkdir((dir / "out").c_str(), 0777);
  chmod((dir / "out").c_str(), 0777);
  std::string trace = dir / "out/trace.txt";

  for (const char* name : {"locked/a.jpg", "locked/a"}) {
    test::RunOptions o;
    o.cwd = dir.path();
    o.env = {{"MIRVO_SCREEN", "none"}, {"MIRVO_TRACE", trace}};
    o.uid = uid;
    o.gid = gid;
    test::RunResult r = test::Run({dir / "mirvo", name}, o);
    EXPECT_EQ(WithoutTiming(AfterBanner(r.out)), "") << name << r.err;
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(ModeSets(test::ReadFile(trace)), (std::vector<std::string>{"0112", "0003"}));
    // A pattern cannot be matched without listing the folder.
    test::RunResult p = test::Run({dir / "mirvo", "locked/*.jpg"}, o);
    EXPECT_EQ(AfterBanner(p.out), "Can't find locked/*.jpg!\n");
    EXPECT_EQ(p.status, 2);
  }
  chmod((dir / "locked").c_str(), 0755);
}

// Row 0 stands for no mode: the automatic choice never takes it, even when
// a damaged file gives it a mode number.
TEST_F(ViewerStartup, AutomaticChoiceNeverTakesRow0) {
  for (int i = 0; i < ModeRows; ++i) record.mode_number[i] = 0;
  record.mode_number[0] = 0x110;
  record.mode_number[7] = 0x116;
  WriteConfig();
  test::WriteJpeg(dir / "p.jpg", test::SolidPicture(8, 8, 1, 2, 3));
  std::string trace = dir / "trace.txt";
  test::RunResult r = Mirvo({"p.jpg"}, {{"MIRVO_TRACE", trace}});
  EXPECT_EQ(WithoutTiming(AfterBanner(r.out)), "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ModeSets(test::ReadFile(trace)), (std::vector<std::string>{"0116", "0003"}));
  // With no other row, none is available at all.
  record.mode_number[7] = 0;
  WriteConfig();
  r = Mirvo({"p.jpg"});
  EXPECT_EQ(r.err, "What? No available video modes?!\n\n");
  EXPECT_EQ(r.status, 2);
}

// Standard output and standard error sent to one file keep the order in
// which things happened: the banner and the size report come before the
// library's messages.
TEST_F(ViewerStartup, OneFileForBothStreamsKeepsTheirOrder) {
  WriteConfig();
  test::WriteFile(dir / "notjpeg.jpg", "this is no picture at all");
  test::WriteJpeg(dir / "whole.jpg", test::SolidPicture(64, 64, 10, 20, 30));
  std::string whole = test::ReadFile(dir / "whole.jpg");
  test::WriteFile(dir / "cut.jpg", whole.substr(0, whole.size() - 8));  // no end marker
  test::RunOptions o;
  o.cwd = dir.path();
  o.env = {{"MIRVO_SCREEN", "none"}};

  test::RunResult r = test::Run(
      {"/bin/sh", "-c", "\"$0\" notjpeg.jpg >log 2>&1", test::MirvoPath()}, o);
  std::string log = test::ReadFile(dir / "log");
  std::string after = AfterBanner(log);
  EXPECT_EQ(after.rfind("Not a JPEG file", 0), 0u) << log;
  EXPECT_EQ(r.status, 2);

  r = test::Run({"/bin/sh", "-c", "\"$0\" -l1 cut.jpg >log 2>&1", test::MirvoPath()}, o);
  log = test::ReadFile(dir / "log");
  after = AfterBanner(log);
  size_t report = after.find("decoding:\n");
  size_t warning = after.find("Premature end of JPEG file\n");
  size_t dithering = after.find("\ndithering (type 0):\n");
  EXPECT_EQ(after.find("screen:"), 0u) << log;
  EXPECT_LT(report, warning) << log;
  EXPECT_LT(warning, dithering) << log;
  EXPECT_NE(dithering, std::string::npos) << log;
}

}  // namespace
