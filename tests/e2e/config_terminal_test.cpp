// mirvocfg in a real terminal (a detached tmux pane): what a person sees,
// and the terminal given back on every way out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/run_process.h"

namespace {

std::string FindTmux() {
  for (const char* path : {"/usr/bin/tmux", "/bin/tmux", "/usr/local/bin/tmux"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

class ConfigTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    tmux_ = FindTmux();
    if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed";
    socket_ = "mirvocfg-test-" + std::to_string(getpid());
    std::filesystem::copy_file(test::MirvocfgPath(), tmp_ / "mirvocfg");
  }
  void TearDown() override {
    if (started_) Tmux({"kill-server"});
  }

  test::RunResult Tmux(std::vector<std::string> args) {
    std::vector<std::string> argv = {tmux_, "-L", socket_, "-f", "/dev/null"};
    argv.insert(argv.end(), args.begin(), args.end());
    test::RunOptions options;
    options.cwd = tmp_.path();
    options.unset_env = {"TMUX"};
    options.timeout_seconds = 20;
    return test::Run(argv, options);
  }

  // Starts the program in a width x height pane; the pane stays after it
  // ends and shows its exit status (the pane's shell ignores Ctrl-C, the
  // program installs its own handler).
  void Start(int width, int height) {
    std::string command =
        "trap '' INT; env MIRVO_VESA=off MIRVO_SCREEN=auto DISPLAY= WAYLAND_DISPLAY= MIRVO_TEXT_DUMP= COLORTERM= "
        "./mirvocfg; echo status=$?; sleep 60";
    test::RunResult r = Tmux({"new-session", "-d", "-x", std::to_string(width), "-y",
                              std::to_string(height), "-c", tmp_.path(), command});
    ASSERT_EQ(r.status, 0) << r.err;
    started_ = true;
  }

  std::string Capture() { return Tmux({"capture-pane", "-p", "-t", "0"}).out; }

  // Waits (up to 15 s) until the pane shows what the predicate looks for.
  std::string WaitFor(const std::function<bool(const std::string&)>& shows) {
    std::string pane;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      pane = Capture();
      if (shows(pane)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return pane;
  }
  std::string WaitForText(const std::string& text) {
    return WaitFor([&](const std::string& p) { return p.find(text) != std::string::npos; });
  }

  test::TempDir tmp_;
  std::string tmux_;
  std::string socket_;
  bool started_ = false;
};

TEST_F(ConfigTerminal, ShowsTheScreenTakesKeysAndGivesTheTerminalBack) {
  Start(80, 25);
  std::string pane = WaitForText("VESA not detected.");
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < pane.size();) {
    size_t end = pane.find('\n', pos);
    if (end == std::string::npos) end = pane.size();
    lines.push_back(pane.substr(pos, end - pos));
    pos = end + 1;
  }
  ASSERT_GE(lines.size(), 25u) << pane;
  EXPECT_EQ(lines[0].rfind("           MIRVO 0.95 configuration program", 0), 0u) << pane;
  EXPECT_EQ(lines[1].rfind("┌──────────────────────────────┬───", 0), 0u) << pane;
  EXPECT_NE(lines[1].find("─┐"), std::string::npos);
  EXPECT_NE(lines[2].find("│ #   size   bits  mode #  use │ SVGA adapter      Trident"),
            std::string::npos) << pane;
  EXPECT_NE(lines[3].find("│ 1  640x480  15    $074    N  │ Default mode      none"),
            std::string::npos) << pane;
  EXPECT_NE(lines[11].find("│ Write configuration                  ESC quits│"),
            std::string::npos) << pane;
  EXPECT_EQ(lines[12].rfind("├", 0), 0u);
  EXPECT_NE(lines[12].find("┴"), std::string::npos);
  EXPECT_EQ(lines[24].rfind("└", 0), 0u);
  EXPECT_NE(lines[24].find("┘"), std::string::npos);

  // The colours (256-colour palette): the title white on blue, the
  // hot-key letters yellow, the frame green.
  std::string coloured = Tmux({"capture-pane", "-e", "-p", "-t", "0"}).out;
  EXPECT_NE(coloured.find("\x1b[38;5;231m\x1b[48;5;19m           MIRVO 0.95"),
            std::string::npos) << coloured;
  EXPECT_NE(coloured.find("Default \x1b[38;5;227mm\x1b[38;5;34mode"), std::string::npos)
      << coloured;

  // A key gets its message.
  Tmux({"send-keys", "-t", "0", "c"});
  pane = WaitForText("...OK");
  EXPECT_NE(pane.find("Writing configuration file '" + (tmp_ / "mirvo.cfg") + "'...OK"),
            std::string::npos) << pane;
  EXPECT_EQ(test::ReadFile(tmp_ / "mirvo.cfg").size(), 60u);

  // ESC ends the program and the shell's screen is back.
  Tmux({"send-keys", "-t", "0", "Escape"});
  pane = WaitForText("status=0");
  EXPECT_NE(pane.find("status=0"), std::string::npos) << pane;
  EXPECT_EQ(pane.find("MIRVO 0.95"), std::string::npos) << pane;
  std::string cursor = Tmux({"display-message", "-p", "-t", "0", "#{cursor_flag}"}).out;
  EXPECT_EQ(cursor, "1\n");
}

TEST_F(ConfigTerminal, InterruptGivesTheTerminalBack) {
  Start(80, 25);
  WaitForText("VESA not detected.");
  Tmux({"send-keys", "-t", "0", "C-c"});
  std::string pane = WaitForText("status=");
  EXPECT_NE(pane.find("status=130"), std::string::npos) << pane;
  EXPECT_EQ(pane.find("MIRVO 0.95"), std::string::npos) << pane;
  std::string cursor = Tmux({"display-message", "-p", "-t", "0", "#{cursor_flag}"}).out;
  EXPECT_EQ(cursor, "1\n");
}

TEST_F(ConfigTerminal, SmallTerminalGetsAMessage) {
  Start(70, 20);
  std::string pane = WaitForText("status=");
  EXPECT_NE(pane.find("mirvocfg: the terminal is 70x20; the text screen needs at least 80x25"),
            std::string::npos) << pane;
  EXPECT_NE(pane.find("status=1"), std::string::npos) << pane;
}

}  // namespace
