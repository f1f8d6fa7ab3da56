// One picture from file to screen: the emulated monitor's picture after a
// run of the viewer must equal, pixel for pixel, what the tests work out on
// their own from the decoded picture (mode choice, resizing, gamma, noise,
// packing into 15, 16 or 24 bits, centring).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>

#include "tests/e2e/viewer_picture_model.h"
#include "tests/support/viewer_output.h"

namespace {

struct Case {
  const char* name;
  const char* fixture;
  std::vector<std::string> switches;
  model::Setup setup;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A setup is given by switches; mirvo.cfg holds the defaults (fit, auto,
// gamma 100, no dithering, quiet).
using model::Make;
using model::Switches;

// The report of a picture shown with the percentage: sizes, one percentage
// a batch of decoded rows (batches hold at most 16 rows) ending at 100, the
// finishing report, then the timing.
void ExpectPercentageReport(const std::string& out, const std::string& jpeg, const model::Setup& s) {
  test::Picture p = model::DecodeWithLibrary(jpeg).picture;
  model::Layout g = model::Geometry(p.width, p.height, s);
  char head[200];
  std::snprintf(head, sizeof head, "screen:%dx%dx%db (VESA)\nimage :%dx%d\nresize:%dx%d\n\ndecoding:\n",
                g.mode.width, g.mode.height, g.mode.bits, p.width, p.height, g.rw, g.rh);
  ASSERT_EQ(out.substr(0, std::strlen(head)), head) << out;
  std::string rest = out.substr(std::strlen(head));
  std::smatch m;
  std::regex one("^\r([ \\d]{2}\\d)%");
  std::vector<int> shown;
  while (std::regex_search(rest, m, one)) {
    shown.push_back(std::stoi(m[1]));
    rest = m.suffix();
  }
  ASSERT_FALSE(shown.empty()) << out;
  EXPECT_GE(shown.size(), static_cast<size_t>((p.height + 15) / 16));
  EXPECT_LE(shown.size(), static_cast<size_t>(p.height));
  EXPECT_EQ(shown.back(), 100);
  for (size_t i = 0; i < shown.size(); ++i) {
    bool possible = false;
    for (int k = 0; k <= g.rh && !possible; ++k) possible = (k * 100 + 1) / g.rh == shown[i];
    EXPECT_TRUE(possible) << shown[i];
    if (i > 0) {
      EXPECT_GE(shown[i], shown[i - 1]);
    }
  }
  const int kind = g.mode.bits == 24 ? 0 : s.dithering;
  std::string finishing = "\ndithering (type " + std::to_string(kind) + "):\n";
  if (kind == 1 || s.gamma != 100) {
    for (int r = 0; r < g.rh; r += 16) {
      char line[16];
      std::snprintf(line, sizeof line, "\r%3d%%", (r * 100 + 1) / g.rh);
      finishing += line;
    }
  }
  finishing += "\r    \r";
  EXPECT_TRUE(std::regex_match(rest, std::regex(std::regex_replace(
                                         finishing, std::regex("[()]"), "\\$&") + test::TimingPattern)))
      << rest;
}

class ViewerPictureScreen : public ::testing::TestWithParam<Case> {
 protected:
  test::TempDir dir;
  void SetUp() override { test::WriteVesaConfig(dir.path()); }
};

TEST_P(ViewerPictureScreen, MatchesTheWorkedOutScreen) {
  const Case& c = GetParam();
  std::vector<std::string> args = Switches(c.setup);
  args.insert(args.end(), c.switches.begin(), c.switches.end());
  args.push_back(model::Fixture(c.fixture));
  model::Run run = model::RunMirvo(dir.path(), args);

  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.result.err, "");
  const bool percentage = std::find(c.switches.begin(), c.switches.end(), "-l1") != c.switches.end();
  if (percentage) {
    ExpectPercentageReport(run.after_banner, model::Fixture(c.fixture), c.setup);
  } else {
    EXPECT_TRUE(std::regex_match(run.after_banner, std::regex(test::TimingPattern))) << run.after_banner;
  }
  // One key wait while the picture is up: one screen.
  ASSERT_EQ(run.pngs.size(), 1u);
  uint32_t noise = 1;
  model::Screen want = model::Expected(model::Fixture(c.fixture), c.setup, &noise);
  EXPECT_EQ(model::Difference(test::ReadPng(run.pngs[0]), want), "");
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, ViewerPictureScreen,
    ::testing::Values(
        // Automatic mode choice: 640x480x24, enlarged by fit to 637x480.
        Case{"FitEnlarges420", "colour.jpg", {}, Make(1, 0, 100, 0)},
        Case{"Fill16BitsGammaDither", "colour.jpg", {}, Make(2, 2, 150, 1)},
        // Larger than 1024x768: the top-left part, 24 bits.
        Case{"NoneClipsLarge", "large.jpg", {}, Make(0, 0, 100, 0)},
        Case{"FitShrinks15BitsDither", "large.jpg", {}, Make(1, 7, 100, 1)},
        Case{"GreyNoneCentred15Bits", "grey.jpg", {}, Make(0, 1, 220, 0)},
        Case{"Progressive16BitsDarker", "progressive.jpg", {}, Make(1, 5, 80, 0)},
        Case{"Fill444From15Bits", "colour444.jpg", {}, Make(2, 4, 100, 1)},
        Case{"ThreeRowsToFive", "three-rows.jpg", {}, Make(1, 0, 100, 0)},
        Case{"OneColumn", "one-column.jpg", {}, Make(1, 6, 130, 0)},
        Case{"OneRow", "one-row.jpg", {}, Make(1, 2, 100, 1)},
        // Drawn while loading: the same final screen as drawn after loading.
        Case{"WhileLoadingFitDither16", "large.jpg", {"-l2"}, Make(1, 8, 170, 1)},
        Case{"WhileLoadingNoneGrey", "grey.jpg", {"-l2"}, Make(0, 3, 60, 0)},
        Case{"WhileLoadingProgressive15", "progressive.jpg", {"-l2"}, Make(2, 4, 100, 1)},
        Case{"WithPercentage24Bits", "colour444.jpg", {"-l1"}, Make(1, 9, 100, 1)},
        Case{"WithPercentageDithered", "progressive.jpg", {"-l1"}, Make(0, 2, 120, 1)},
        // Rows below the screen are still decoded and counted: 100 stays.
        Case{"WithPercentageClipped", "large.jpg", {"-l1"}, Make(0, 3, 100, 0)}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Drawing while loading sets the picture's mode once, when the first rows
// arrive, and then only adds rows: the run's mode sets are the picture's
// one and text mode at the end.
TEST(ViewerPictureWhileLoading, SetsTheModeOnceAndDrawsEveryRow) {
  test::TempDir dir;
  test::WriteVesaConfig(dir.path());
  model::Run run = model::RunMirvo(dir.path(), {"-l2", "-s0", "-v9", model::Fixture("large.jpg")});
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(model::ModesAndTones(run.trace),
            (std::vector<std::string>{"int10 AX=4F02 BX=0118", "tone 900", "tone off",
                                      "int10 AX=4F02 BX=0003"}));
}

}  // namespace
