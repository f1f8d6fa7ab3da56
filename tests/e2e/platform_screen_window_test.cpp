// The window output on a real X server (Xvfb): the picture that the viewer
// writes as a PNG must be on the X screen, scaled to fit with its aspect
// kept and black bars around it, while the viewer waits for a key; a key
// typed into the window ends the run. Also the choice of output when no
// display server can be reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/e2e/screens_support.h"
#include "tests/support/run_process.h"

namespace {

// Where a screen of w x h lands on a W x H display: scaled to fit, centred.
struct Placement {
  double scale;
  int x, y, w, h;
};
Placement Fit(int w, int h, int display_w, int display_h) {
  Placement p;
  p.scale = std::min(static_cast<double>(display_w) / w, static_cast<double>(display_h) / h);
  p.w = static_cast<int>(std::lround(w * p.scale));
  p.h = static_cast<int>(std::lround(h * p.scale));
  p.x = (display_w - p.w) / 2;
  p.y = (display_h - p.h) / 2;
  return p;
}

// Compares a screenshot with the emulated screen: inside the fitted area
// each pixel must match the screen at the same place (with room for
// smoothing at sharp edges), outside it the display must be black. Returns
// "" or what is wrong.
std::string CompareShown(const test::Image& shot, const test::Image& screen) {
  if (shot.width == 0 || screen.width == 0) return "no image";
  Placement p = Fit(screen.width, screen.height, shot.width, shot.height);
  long inside = 0, inside_bad = 0, outside = 0, outside_bad = 0;
  double total_error = 0;
  for (int y = 0; y < shot.height; y += 2) {
    for (int x = 0; x < shot.width; x += 2) {
      const uint8_t* got = shot.at(x, y);
      bool in = x >= p.x + 2 && x < p.x + p.w - 2 && y >= p.y + 2 && y < p.y + p.h - 2;
      bool out = x < p.x - 1 || x > p.x + p.w || y < p.y - 1 || y > p.y + p.h;
      if (in) {
        int sx = std::clamp(static_cast<int>((x - p.x + 0.5) / p.scale), 0, screen.width - 1);
        int sy = std::clamp(static_cast<int>((y - p.y + 0.5) / p.scale), 0, screen.height - 1);
        const uint8_t* want = screen.at(sx, sy);
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
          int d = std::abs(got[c] - want[c]);
          worst = std::max(worst, d);
          total_error += d;
        }
        ++inside;
        if (worst > 48) ++inside_bad;
      } else if (out) {
        ++outside;
        if (got[0] > 16 || got[1] > 16 || got[2] > 16) ++outside_bad;
      }
    }
  }
  double mean = total_error / (3.0 * static_cast<double>(std::max(inside, 1L)));
  char text[200];
  std::snprintf(text, sizeof text,
                "mean difference %.1f, %ld of %ld pixels far off inside, %ld of %ld not black "
                "outside",
                mean, inside_bad, inside, outside_bad, outside);
  bool ok = mean < 6 && inside_bad * 100 < inside && outside_bad * 1000 <= outside;
  return ok ? "" : text;
}

struct ShownCase {
  int width, height;   // the picture, which picks a screen mode of that size
  const char* screen;  // MIRVO_SCREEN
};

void PrintTo(const ShownCase& c, std::ostream* os) {
  *os << c.width << "x" << c.height << " " << c.screen;
}

class WindowShows : public ::testing::TestWithParam<ShownCase> {};

TEST_P(WindowShows, PictureFillsTheDisplayUntilAKeyEndsTheRun) {
  for (const char* program : {"Xvfb", "import"}) {
    if (!test::HaveProgram(program)) GTEST_SKIP() << program << " is not installed";
  }
  const ShownCase& c = GetParam();
  test::TempDir dir;
  test::WriteVesaConfig(dir.path());
  test::WriteJpeg(dir / "pic.jpg", screens::QuadrantPicture(c.width, c.height));

  // The screen as the emulated monitor shows it.
  test::RunOptions png_run;
  png_run.cwd = dir.path();
  png_run.env = {{"MIRVO_SCREEN", "png:" + dir.path()}};
  test::RunResult reference = test::Run({test::MirvoPath(), "pic.jpg"}, png_run);
  ASSERT_EQ(reference.status, 0) << reference.err;
  test::Image screen = test::ReadPng(dir / "screen-001.png");
  ASSERT_GT(screen.width, 0);

  screens::XServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  screens::Background viewer({test::MirvoPath(), "pic.jpg"}, dir.path(),
                             {{"DISPLAY", x.display()},
                              {"MIRVO_SCREEN", c.screen},
                              screens::QuietLeakChecks()},
                             {"WAYLAND_DISPLAY"});
  std::string last;
  bool shown = test::WaitFor(
      [&] {
        std::string shot = dir / "shot.png";
        test::Run({"/bin/sh", "-c",
                   "import -display " + x.display() + " -window root '" + shot + "'"});
        last = CompareShown(test::ReadPng(shot), screen);
        return last.empty();
      },
      30);
  EXPECT_TRUE(shown) << "screenshot never matched the screen: " << last;
  EXPECT_TRUE(viewer.running()) << "the viewer ended without waiting for a key";

  if (test::HaveProgram("xdotool")) {
    test::Run({"/bin/sh", "-c", "DISPLAY=" + x.display() + " xdotool key space"});
    EXPECT_EQ(viewer.Wait(20), 0);
    EXPECT_NE(viewer.out().find("time to display:"), std::string::npos) << viewer.out();
  } else {
    kill(viewer.pid(), SIGTERM);
    EXPECT_EQ(viewer.Wait(20), 128 + SIGTERM);
  }
  EXPECT_EQ(viewer.err(), "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowShows,
                         ::testing::Values(ShownCase{640, 480, "window"},    // 2x, pixels as they are
                                           ShownCase{800, 600, "auto"}),     // 1.6x, smoothed
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "_" + info.param.screen;
                         });

// The speaker plays through the window's audio device: a square wave of
// the beep's pitch, as long as the beep (one to two ticks of 55 ms). SDL's
// file-writing audio driver stands in for a sound card.
TEST(WindowOutput, SpeakerPlaysASquareWave) {
  if (!test::HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  test::TempDir dir;
  test::WriteVesaConfig(dir.path());
  test::WriteJpeg(dir / "pic.jpg", screens::QuadrantPicture(320, 240));
  screens::XServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  std::string sound = dir / "sound.raw";
  screens::Background viewer({test::MirvoPath(), "pic.jpg"}, dir.path(),
                             {{"DISPLAY", x.display()},
                              {"MIRVO_SCREEN", "window"},
                              {"SDL_AUDIODRIVER", "disk"},
                              {"SDL_DISKAUDIOFILE", sound},
                              screens::QuietLeakChecks()},
                             {"WAYLAND_DISPLAY"});
  // The end-of-run beep comes before the key wait; the sound file holds
  // it once samples after it (silence) have been written too.
  std::vector<int16_t> samples;
  size_t sounding = 0, last = 0;
  bool beeped = test::WaitFor(
      [&] {
        std::string bytes = test::ReadFile(sound);
        samples.assign(bytes.size() / 2, 0);
        if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        sounding = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
          if (samples[i] != 0) {
            ++sounding;
            last = i;
          }
        }
        return sounding > 0 && samples.size() > last + 4096;
      },
      30);
  kill(viewer.pid(), SIGTERM);
  ASSERT_TRUE(beeped) << samples.size() << " samples, " << sounding << " sounding";

  // Every sounding sample is one of two levels; the level changes twice a
  // period.
  int changes = 0;
  int16_t high = 0, low = 0;
  for (size_t i = 0; i <= last; ++i) {
    if (samples[i] == 0) continue;
    high = std::max(high, samples[i]);
    low = std::min(low, samples[i]);
    if (i > 0 && samples[i - 1] != 0 && samples[i] != samples[i - 1]) ++changes;
  }
  EXPECT_GT(high, 1000);
  EXPECT_EQ(low, -high);
  // How long the tone sounds depends on when the audio thread runs, which a
  // loaded machine delays; that it is a 900 Hz tone of some length followed
  // by silence does not. The frequency is counted in samples.
  double seconds = static_cast<double>(sounding) / 44100;
  EXPECT_GE(seconds, 0.01) << "fewer than nine periods";
  double hz = changes / 2.0 / seconds;
  EXPECT_NEAR(hz, 900, 45);
  viewer.Wait(10);
  EXPECT_EQ(viewer.err(), "");
}

// An output that cannot start (no display server, standard output not a
// terminal): asked for, it says so in one line when the first picture is
// to be shown and the run goes on without a picture; chosen automatically,
// or when no picture is shown, nothing is said.
TEST(ScreenChoice, OutputThatCannotStart) {
  struct Case {
    const char* screen;
    const char* display;  // nullptr: unset
    const char* message;  // start of the expected standard error
  } cases[] = {
      {"window", nullptr, "mirvo: no window: no display server"},
      {"window", ":9876", "mirvo: no window: cannot reach the display server (DISPLAY=:9876"},
      {"terminal", nullptr, "mirvo: no terminal picture: standard output is not a terminal"},
      {"auto", nullptr, ""},
      {"auto", ":9876", ""},
  };
  test::TempDir dir;
  test::WriteVesaConfig(dir.path());
  test::WriteJpeg(dir / "pic.jpg", screens::QuadrantPicture(64, 48));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + " DISPLAY=" + (c.display ? c.display : "(unset)"));
    test::RunOptions options;
    options.cwd = dir.path();
    options.env = {{"MIRVO_SCREEN", c.screen}, screens::QuietLeakChecks()};
    options.unset_env = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    if (c.display != nullptr) {
      options.env["DISPLAY"] = c.display;
    } else {
      options.unset_env.push_back("DISPLAY");
    }
    test::RunResult run = test::Run({test::MirvoPath(), "pic.jpg"}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("time to display:"), std::string::npos) << run.out;
    if (*c.message == '\0') {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    // The output is made while the viewer starts; a run that shows no
    // picture says nothing about it.
    test::RunResult none = test::Run({test::MirvoPath(), "nothere.jpg"}, options);
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "");
  }
}

}  // namespace
