// The picture cycle from the outside: beeps, key waits and mode sets between
// and after pictures, the timing after a single picture, and what stays on
// the screen when a later picture cannot be decoded.
#include <gtest/gtest.h>

#include <regex>

#include "tests/e2e/viewer_picture_model.h"
#include "tests/support/viewer_output.h"

namespace {

using Events = std::vector<std::string>;


class ViewerPictureCycle : public ::testing::Test {
 protected:
  test::TempDir dir;
  void SetUp() override { test::WriteVesaConfig(dir.path()); }
  // Copies a fixture into the run's directory under another name.
  void Place(const std::string& fixture, const std::string& as) {
    test::WriteFile(dir / as, test::ReadFile(model::Fixture(fixture)));
  }
};

// Three matches of one pattern, in name order: the first is shown at once,
// each later one after the 1200 Hz beep and a key; the run ends with the
// 900 Hz beep, a key and text mode. Every key wait while a picture is up
// leaves one screen, which shows that picture; the dither noise runs on
// from picture to picture.
TEST_F(ViewerPictureCycle, ThreePicturesBeepAndWaitBetweenAndAtTheEnd) {
  Place("colour.jpg", "a.jpg");
  Place("grey.jpg", "B.jpg");
  Place("progressive.jpg", "c.jpg");
  model::Run run = model::RunMirvo(dir.path(), {"-v2", "-d1", "*.jpg"});
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.result.err, "");
  EXPECT_EQ(run.after_banner, "");  // no timing after more than one picture
  EXPECT_EQ(model::ModesAndTones(run.trace),
            (Events{"int10 AX=4F02 BX=0111", "tone 1200", "tone off", "int10 AX=4F02 BX=0111",
                    "tone 1200", "tone off", "int10 AX=4F02 BX=0111", "tone 900", "tone off",
                    "int10 AX=4F02 BX=0003"}));
  ASSERT_EQ(run.pngs.size(), 3u);
  model::Setup setup;
  setup.mode = 2;
  setup.dithering = 1;
  uint32_t noise = 1;
  const char* order[] = {"colour.jpg", "grey.jpg", "progressive.jpg"};
  for (int i = 0; i < 3; ++i) {
    model::Screen want = model::Expected(model::Fixture(order[i]), setup, &noise);
    EXPECT_EQ(model::Difference(test::ReadPng(run.pngs[i]), want), "") << order[i];
  }
}

// The timing follows only a run that showed exactly one picture; "Can't
// find" after a shown picture still ends with the beep and text mode, and
// with no picture shown the end is silent.
TEST_F(ViewerPictureCycle, EndOfRunByPicturesShown) {
  Place("colour444.jpg", "a.jpg");
  Place("one-row.jpg", "b.jpg");
  const Events end_events = {"tone 900", "tone off", "int10 AX=4F02 BX=0003"};
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // a regular expression
    Events events;
    size_t screens;
  } cases[] = {
      {{"a.jpg"}, 0, test::TimingPattern, {"int10 AX=4F02 BX=0112"}, 1},
      {{"a.jpg", "b.jpg"}, 0, "",
       {"int10 AX=4F02 BX=0112", "tone 1200", "tone off", "int10 AX=4F02 BX=0112"}, 2},
      {{"a.jpg", "nothing"}, 2, std::string("Can't find nothing\\.jpg!\n") + test::TimingPattern,
       {"int10 AX=4F02 BX=0112"}, 1},
      {{"nothing", "a.jpg"}, 2, "Can't find nothing\\.jpg!\n", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    model::Run run = model::RunMirvo(dir.path(), c.args);
    EXPECT_EQ(run.result.status, c.status);
    EXPECT_EQ(run.result.err, "");
    EXPECT_TRUE(std::regex_match(run.after_banner, std::regex(c.out))) << run.after_banner;
    Events want = c.events;
    if (!want.empty()) want.insert(want.end(), end_events.begin(), end_events.end());
    EXPECT_EQ(model::ModesAndTones(run.trace), want);
    EXPECT_EQ(run.pngs.size(), c.screens);
  }
}

// The percentage of a picture resized to one row: (1 * 100 + 1) / 1.
TEST_F(ViewerPictureCycle, OneRowPercentageShows101) {
  Place("one-row.jpg", "row.jpg");
  model::Run run = model::RunMirvo(dir.path(), {"-l1", "-v3", "row.jpg"});
  EXPECT_EQ(run.result.status, 0);
  EXPECT_TRUE(std::regex_match(
      run.after_banner,
      std::regex(std::string("screen:640x480x24b \\(VESA\\)\nimage :640x1\nresize:640x1\n\n"
                             "decoding:\n\r101%\ndithering \\(type 0\\):\n\r    \r") +
                 test::TimingPattern)))
      << run.after_banner;
}

// A picture that cannot be decoded after one was shown ends the run at once
// with status 2: no beep, no key wait, no text mode; the shown picture stays
// and is the screen at exit.
TEST_F(ViewerPictureCycle, FailureAfterAShownPictureLeavesItOnTheScreen) {
  Place("colour.jpg", "a.jpg");
  Place("not-a-jpeg.jpg", "b.jpg");
  model::Run run = model::RunMirvo(dir.path(), {"-v1", "a.jpg", "b.jpg"});
  EXPECT_EQ(run.result.status, 2);
  EXPECT_EQ(run.result.err, model::DecodeWithLibrary(dir / "b.jpg").fatal + "\n");
  EXPECT_EQ(run.after_banner, "");
  EXPECT_EQ(model::ModesAndTones(run.trace), Events{"int10 AX=4F02 BX=0110"});
  ASSERT_EQ(run.pngs.size(), 1u);
  model::Setup setup;
  setup.mode = 1;
  uint32_t noise = 1;
  EXPECT_EQ(model::Difference(test::ReadPng(run.pngs[0]),
                              model::Expected(dir / "a.jpg", setup, &noise)),
            "");
}

// Drawn while loading, a picture whose file turns out bad after its last
// row stays on the screen in its mode; the run ends with status 2.
TEST_F(ViewerPictureCycle, FailureWhileDrawingLeavesThePartDrawn) {
  Place("second-scan.jpg", "a.jpg");
  model::Run run = model::RunMirvo(dir.path(), {"-l2", "-v5", "-d1", "a.jpg"});
  model::LibraryOutcome library = model::DecodeWithLibrary(dir / "a.jpg");
  ASSERT_NE(library.fatal, "");
  EXPECT_EQ(run.result.status, 2);
  EXPECT_EQ(run.result.err, library.fatal + "\n");
  EXPECT_EQ(model::ModesAndTones(run.trace), Events{"int10 AX=4F02 BX=0114"});
  ASSERT_EQ(run.pngs.size(), 1u);
  model::Setup setup;
  setup.mode = 5;
  setup.dithering = 1;
  uint32_t noise = 1;
  // Every row had been delivered before the library stopped at the second
  // scan, so the whole picture is there.
  EXPECT_EQ(model::Difference(test::ReadPng(run.pngs[0]),
                              model::Expected(dir / "a.jpg", setup, &noise)),
            "");
}

}  // namespace
