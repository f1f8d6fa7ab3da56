// A terminal protocol asked for: MIRVO_SCREEN=terminal:sixel in an xterm
// that speaks sixels as a VT340 does (libchafa's detection does not know
// it does), on an X server of its own. The viewer must write sixel images,
// and the xterm's window must show the picture's colours in place.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "tests/e2e/screens_support.h"
#include "tests/support/run_process.h"

namespace {

struct Found {
  long count = 0;
  double x = 0, y = 0;  // centre of the pixels found
};

// The pixels of a screenshot close to a colour, and where they are.
Found FindColour(const test::Image& shot, const uint8_t colour[3]) {
  Found f;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const uint8_t* p = shot.at(x, y);
      bool close = true;
      for (int c = 0; c < 3; ++c) close = close && std::abs(p[c] - colour[c]) <= 30;
      if (!close) continue;
      ++f.count;
      f.x += x;
      f.y += y;
    }
  }
  if (f.count > 0) {
    f.x /= static_cast<double>(f.count);
    f.y /= static_cast<double>(f.count);
  }
  return f;
}

// "" when the four quadrant colours are on the screenshot, each over a
// good area, in their places: first row red, green; second blue, yellow.
std::string QuadrantsInPlace(const test::Image& shot) {
  if (shot.width == 0) return "no screenshot";
  Found q[4];
  std::string what;
  for (int i = 0; i < 4; ++i) {
    q[i] = FindColour(shot, screens::QuadrantColours[i]);
    what += " quadrant " + std::to_string(i) + ": " + std::to_string(q[i].count) + " pixels at (" +
            std::to_string(static_cast<int>(q[i].x)) + ", " +
            std::to_string(static_cast<int>(q[i].y)) + ")";
    if (q[i].count < 3000) return "too little of a colour:" + what;
  }
  const double w = q[1].x - q[0].x, h = q[2].y - q[0].y;
  bool placed = w > 50 && h > 50 && std::fabs(q[3].x - q[2].x - w) < 20 &&
                std::fabs(q[3].y - q[1].y - h) < 20 && std::fabs(q[0].y - q[1].y) < 20 &&
                std::fabs(q[0].x - q[2].x) < 20 && std::fabs(w / h - 4.0 / 3.0) < 0.25;
  return placed ? "" : "not in place:" + what;
}

TEST(TerminalProtocol, SixelsAskedForAreShownByAVt340Xterm) {
  for (const char* program : {"Xvfb", "xterm", "import", "script"}) {
    if (!test::HaveProgram(program)) GTEST_SKIP() << program << " is not installed";
  }
  test::TempDir dir;
  test::WriteVesaConfig(dir.path());
  test::WriteJpeg(dir / "pic.jpg", screens::QuadrantPicture(640, 480));
  screens::XServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  // script(1) keeps a copy of everything the viewer writes to the xterm.
  test::WriteFile(dir / "run.sh",
                  "cd '" + dir.path() + "'\n"
                  "MIRVO_SCREEN=terminal:sixel ASAN_OPTIONS=detect_leaks=0 script -q -c '" +
                      test::MirvoPath() + " pic.jpg' typescript\n"
                      "exec sleep 1000\n");
  screens::Background xterm({"/usr/bin/env", "xterm", "-ti", "vt340", "-xrm",
                             "XTerm*numColorRegisters: 256", "-geometry", "100x36+0+0", "-e",
                             "sh", dir / "run.sh"},
                            dir.path(), {{"DISPLAY", x.display()}}, {"WAYLAND_DISPLAY"});
  std::string last;
  bool shown = test::WaitFor(
      [&] {
        std::string shot = dir / "shot.png";
        test::Run({"/bin/sh", "-c", "import -display " + x.display() + " -window root '" + shot + "'"});
        last = QuadrantsInPlace(test::ReadPng(shot));
        return last.empty();
      },
      30);
  EXPECT_TRUE(shown) << last;
  // A sixel image: DCS, its parameters, "q", and a colour register defined.
  std::string written = test::ReadFile(dir / "typescript");
  EXPECT_TRUE(std::regex_search(written, std::regex("\x1bP[0-9;]*q[^\x1b]*#[0-9]+;2;")))
      << written.size() << " bytes written";
}

}  // namespace

// A protocol that is not known is reported like any bad setting, and the
// automatic choice is used; a known one still needs a terminal.
TEST(TerminalProtocol, SettingsReported) {
  test::TempDir dir;
  test::WriteVesaConfig(dir.path());
  test::WriteJpeg(dir / "pic.jpg", screens::QuadrantPicture(64, 48));
  struct Case {
    const char* screen;
    std::string err;
  } cases[] = {
      {"terminal:vt100",
       "mirvo: MIRVO_SCREEN='terminal:vt100' is not auto, window, terminal, terminal:sixel, "
       "terminal:kitty, terminal:iterm, terminal:symbols, png:DIR or none; using auto\n"},
      {"terminal:kitty", "mirvo: no terminal picture: standard output is not a terminal\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    test::RunOptions options;
    options.cwd = dir.path();
    options.env = {{"MIRVO_SCREEN", c.screen}};
    options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    test::RunResult run = test::Run({test::MirvoPath(), "pic.jpg"}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, c.err);
  }
}
