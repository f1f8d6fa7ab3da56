// The screen outputs load their libraries (libpng, SDL2, libchafa) only when
// they start. One that cannot be loaded is named in a one-line message, and
// the picture goes where it would have gone without that output.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/e2e/screens_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/jpeg_writer.h"
#include "tests/support/run_process.h"

namespace {

TEST(OutputLibraries, LibraryThatCannotBeLoaded) {
  struct Case {
    const char* screen;    // MIRVO_SCREEN
    const char* library;   // replaced by a file that is no library
    bool on_terminal;      // standard output is a terminal
    const char* message;   // the start of the message line
    const char* end;       // the end of the message line
  } cases[] = {
      {"window", "libSDL2-2.0.so.0", false, "mirvo: no window: cannot load SDL2 (", ")"},
      {"png:shots", "libpng16.so.16", false,
       "mirvo: cannot write screens to shots: cannot load libpng (", ")"},
      {"terminal", "libchafa.so.0", true, "mirvo: no terminal picture: cannot load libchafa (",
       ")"},
      // The window's fallback: the picture is shown in the terminal.
      {"window", "libSDL2-2.0.so.0", true, "mirvo: no window: cannot load SDL2 (",
       "); showing the picture in the terminal"},
  };
  test::TempDir dir;
  test::WriteVesaConfig(dir.path());
  test::WriteJpeg(dir / "pic.jpg", screens::QuadrantPicture(64, 48));
  ASSERT_EQ(system(("mkdir " + (dir / "shots") + " " + (dir / "libs")).c_str()), 0);

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + " without " + c.library +
                 (c.on_terminal ? " on a terminal" : ""));
    test::TempDir libs;
    test::WriteFile(libs / c.library, "");
    test::RunOptions options;
    options.cwd = dir.path();
    options.env = {{"MIRVO_SCREEN", c.screen},
                   {"LD_LIBRARY_PATH", libs.path()},
                   {"DISPLAY", ":9876"},
                   {"TERM", "xterm-256color"},
                   screens::QuietLeakChecks()};
    options.unset_env = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    test::RunResult run;
    std::string text;  // standard error, or all the terminal got
    if (c.on_terminal) {
      // script(1) gives the viewer a terminal; keys come from /dev/null.
      run = test::Run({"/usr/bin/script", "-qec", "'" + test::MirvoPath() + "' pic.jpg </dev/null",
                       "/dev/null"},
                      options);
      text = run.out;
      text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    } else {
      run = test::Run({test::MirvoPath(), "pic.jpg"}, options);
      text = run.err;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
    // PNG screens asked for and not written end the run with status 2.
    EXPECT_EQ(run.status, std::string(c.screen).rfind("png:", 0) == 0 ? 2 : 0) << text;
    size_t at = text.find(c.message);
    ASSERT_NE(at, std::string::npos) << text;
    ASSERT_TRUE(at == 0 || text[at - 1] == '\n') << text;
    std::string line = text.substr(at, text.find('\n', at) - at);
    EXPECT_NE(line.find(c.library), std::string::npos) << line;
    EXPECT_TRUE(line.size() >= std::string(c.end).size() &&
                line.compare(line.size() - std::string(c.end).size(), std::string::npos,
                             c.end) == 0)
        << line;
    EXPECT_NE((c.on_terminal ? text : run.out).find("time to display:"), std::string::npos);
    // Only the fallback to the terminal takes the terminal's own screen.
    bool pictured = text.find("\033[?1049h") != std::string::npos;
    EXPECT_EQ(pictured, std::string(c.end) != ")") << text;
  }
}

}  // namespace
