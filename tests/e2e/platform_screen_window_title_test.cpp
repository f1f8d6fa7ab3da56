// The window on a real X server (Xvfb): its title names the picture shown
// and, with several pictures, its place; Ctrl-C typed into the window ends
// the viewer as in a terminal (status 130, the terminal it was started from
// back to normal), every other key still goes on to the next picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>

#include "tests/e2e/screens_support.h"
#include "tests/support/run_process.h"
#include "tests/support/tmux.h"

namespace {

// The titles of the windows whose title holds "mirvo".
std::string MirvoWindowTitles(const std::string& display) {
  return test::Run({"/bin/sh", "-c",
                    "DISPLAY=" + display + " xdotool search --name mirvo getwindowname %@"})
      .out;
}

void Key(const std::string& display, const std::string& key) {
  test::Run({"/bin/sh", "-c", "DISPLAY=" + display + " xdotool key " + key});
}

// Types a key into the window, again every second, until done() holds:
// the viewer throws away keys typed before it waits for one.
bool PressUntil(const std::string& display, const std::string& key,
                const std::function<bool()>& done) {
  auto last = std::chrono::steady_clock::now() - std::chrono::seconds(2);
  return test::WaitFor(
      [&] {
        if (done()) return true;
        if (std::chrono::steady_clock::now() - last >= std::chrono::seconds(1)) {
          Key(display, key);
          last = std::chrono::steady_clock::now();
        }
        return false;
      },
      30);
}

bool HaveTools() {
  for (const char* program : {"Xvfb", "xdotool", "tmux"}) {
    if (!test::HaveProgram(program)) return false;
  }
  return true;
}

// Three pictures started from a terminal (a tmux pane): the title follows
// the pictures; Ctrl-C in the window ends the run at the second one, with
// status 130, the window gone and the terminal's echo and line editing back.
TEST(WindowTitle, NamesThePictureAndCtrlCEndsTheRun) {
  if (!HaveTools()) GTEST_SKIP() << "Xvfb, xdotool or tmux is not installed";
  test::TempDir dir;
  test::WriteVesaConfig(dir.path());
  for (const char* name : {"beach.jpg", "b\xC3\xA4r.jpg", "cliff.jpg"}) {
    test::WriteJpeg(dir / name, screens::QuadrantPicture(320, 240));
  }
  screens::XServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  test::WriteFile(dir / "run.sh",
                  "cd '" + dir.path() + "'\n"
                  "env -u WAYLAND_DISPLAY DISPLAY=" + x.display() +
                      " MIRVO_SCREEN=window ASAN_OPTIONS=detect_leaks=0 '" + test::MirvoPath() +
                      "' beach.jpg 'b\xC3\xA4r.jpg' cliff.jpg > out.txt 2> err.txt\n"
                      "echo \"status=$?\"\n"
                      "stty -a\n"
                      "echo END\n"
                      "exec sleep 1000\n");
  test::Tmux tmux("mirvo-title");
  tmux.Start(100, 30, "sh " + (dir / "run.sh"));

  std::string titles;
  EXPECT_TRUE(test::WaitFor(
      [&] { return (titles = MirvoWindowTitles(x.display())) == "mirvo \u2014 beach.jpg (1/3)\n"; },
      30))
      << titles;
  EXPECT_TRUE(PressUntil(x.display(), "space", [&] {
    return (titles = MirvoWindowTitles(x.display())) == "mirvo \u2014 b\u00e4r.jpg (2/3)\n";
  })) << titles;
  Key(x.display(), "ctrl+c");

  std::string after;
  EXPECT_TRUE(test::WaitFor(
      [&] {
        after = tmux.Capture();
        return after.find("\nEND") != std::string::npos;
      },
      30))
      << after;
  EXPECT_NE(after.find("status=130\n"), std::string::npos) << after;
  EXPECT_TRUE(test::SttyShowsCooked(after)) << after;
  EXPECT_EQ(MirvoWindowTitles(x.display()), "");
  EXPECT_EQ(test::ReadFile(dir / "err.txt"), "");
  // Ended at the second picture: no timing, no text mode of a normal end.
  EXPECT_EQ(test::ReadFile(dir / "out.txt").find("time to"), std::string::npos);
}

// One picture in the window, started and shown with its title: the title
// is its name alone, with no place.
class OnePictureWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTools()) GTEST_SKIP() << "Xvfb, xdotool or tmux is not installed";
    test::WriteVesaConfig(dir_.path());
    test::WriteJpeg(dir_ / "beach.jpg", screens::QuadrantPicture(320, 240));
    ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
    viewer_ = std::make_unique<screens::Background>(
        std::vector<std::string>{test::MirvoPath(), "beach"}, dir_.path(),
        std::map<std::string, std::string>{
            {"DISPLAY", x_.display()}, {"MIRVO_SCREEN", "window"}, screens::QuietLeakChecks()},
        std::vector<std::string>{"WAYLAND_DISPLAY"});
    std::string titles;
    ASSERT_TRUE(test::WaitFor(
        [&] { return (titles = MirvoWindowTitles(x_.display())) == "mirvo \u2014 beach.jpg\n"; },
        30))
        << titles;
  }

  test::TempDir dir_;
  screens::XServer x_;
  std::unique_ptr<screens::Background> viewer_;
};

// Any key ends the run; a control key other than Ctrl-C is a key like any
// other.
TEST_F(OnePictureWindow, AnyKeyEndsTheRun) {
  EXPECT_TRUE(PressUntil(x_.display(), "ctrl+x", [&] { return !viewer_->running(); }));
  EXPECT_EQ(viewer_->Wait(20), 0);
  EXPECT_EQ(viewer_->err(), "");
}

// A window destroyed by another X client: the X server's error ends the
// viewer with status 1, as Xlib's own handler would, said once on standard
// error, instead of leaving it hanging while it closes the window.
TEST_F(OnePictureWindow, DestroyedFromOutsideItEndsTheRun) {
  test::Run({"/bin/sh", "-c", "DISPLAY=" + x_.display() + " xdotool search --name mirvo windowclose"});
  EXPECT_EQ(viewer_->Wait(30), 1);
  const std::string err = viewer_->err();
  EXPECT_EQ(err.rfind("mirvo: the X server reported an error: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
