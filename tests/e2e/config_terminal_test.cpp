// mirvocfg in a real terminal (a detached tmux pane): what a person sees,
// the terminal given back on every way out and at Ctrl-Z, taken again at
// fg, and a terminal that shrinks below 80 x 25 and grows again.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/run_process.h"
#include "tests/support/tmux.h"

namespace {

class ConfigTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
    std::filesystem::copy_file(test::MirvocfgPath(), tmp_ / "mirvocfg");
  }

  // Starts the program in a width x height pane; the pane stays after it
  // ends and shows its exit status (the pane's shell ignores Ctrl-C, the
  // program installs its own handler).
  void Start(int width, int height) {
    std::string command =
        "trap '' INT; env MIRVO_VESA=off MIRVO_SCREEN=auto DISPLAY= WAYLAND_DISPLAY= MIRVO_TEXT_DUMP= COLORTERM= "
        "./mirvocfg; echo status=$?; sleep 60";
    test::RunResult r = tmux_.Start(width, height, command, tmp_.path());
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // An interactive shell with job control in the pane, for Ctrl-Z and fg;
  // commands are typed into it.
  void StartShell(int width, int height) {
    test::RunResult r = tmux_.Start(width, height, "env PS1='$ ' ENV= sh -i", tmp_.path());
    ASSERT_EQ(r.status, 0) << r.err;
  }
  void Type(const std::string& line) { tmux_.Type(line); }
  // Waits for the shell's prompt on the last line: keys typed now reach it.
  void WaitForPrompt() {
    WaitFor([](const std::string& p) {
      std::vector<std::string> lines = Lines(p);
      while (!lines.empty() && lines.back().empty()) lines.pop_back();
      return !lines.empty() && lines.back() == "$";
    });
  }
  static constexpr const char* Environment =
      "env MIRVO_VESA=off MIRVO_SCREEN=auto DISPLAY= WAYLAND_DISPLAY= MIRVO_TEXT_DUMP= "
      "COLORTERM= ";

  std::string Capture() { return tmux_.Capture(); }
  // "1 0": alternate screen on, cursor hidden.
  std::string State() { return tmux_.State(); }
  // Whether the pane shows the whole 80 x 25 screen: title on the first line,
  // the frame's bottom on the 25th.
  static bool ShowsScreen(const std::string& pane) {
    std::vector<std::string> lines = Lines(pane);
    return lines.size() >= 25 &&
           lines[0].rfind("           MIRVO 0.95 configuration program", 0) == 0 &&
           lines[24].rfind("└", 0) == 0 && lines[24].find("┘") != std::string::npos;
  }
  static std::vector<std::string> Lines(const std::string& pane) {
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < pane.size();) {
      size_t end = pane.find('\n', pos);
      if (end == std::string::npos) end = pane.size();
      lines.push_back(pane.substr(pos, end - pos));
      pos = end + 1;
    }
    return lines;
  }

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
  // A server of its own for each test: the last test's server may still be
  // going away.
  test::Tmux tmux_{"mirvocfg-test"};
};

TEST_F(ConfigTerminal, ShowsTheScreenTakesKeysAndGivesTheTerminalBack) {
  Start(80, 25);
  std::string pane = WaitForText("VESA not detected.");
  std::vector<std::string> lines = Lines(pane);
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
  std::string coloured = tmux_.Capture(true);
  EXPECT_NE(coloured.find("\x1b[38;5;231m\x1b[48;5;19m           MIRVO 0.95"),
            std::string::npos) << coloured;
  EXPECT_NE(coloured.find("Default \x1b[38;5;227mm\x1b[38;5;34mode"), std::string::npos)
      << coloured;

  // A key gets its message.
  tmux_.Press("c");
  pane = WaitForText("...OK");
  EXPECT_NE(pane.find("Writing configuration file '" + (tmp_ / "mirvo.cfg") + "'...OK"),
            std::string::npos) << pane;
  EXPECT_EQ(test::ReadFile(tmp_ / "mirvo.cfg").size(), 60u);

  // ESC ends the program and the shell's screen is back.
  tmux_.Press("Escape");
  pane = WaitForText("status=0");
  EXPECT_NE(pane.find("status=0"), std::string::npos) << pane;
  EXPECT_EQ(pane.find("MIRVO 0.95"), std::string::npos) << pane;
  std::string cursor = tmux_.Command({"display-message", "-p", "-t", "t", "#{cursor_flag}"}).out;
  EXPECT_EQ(cursor, "1\n");
}

TEST_F(ConfigTerminal, InterruptGivesTheTerminalBack) {
  Start(80, 25);
  WaitForText("VESA not detected.");
  tmux_.Press("C-c");
  std::string pane = WaitForText("status=");
  EXPECT_NE(pane.find("status=130"), std::string::npos) << pane;
  EXPECT_EQ(pane.find("MIRVO 0.95"), std::string::npos) << pane;
  std::string cursor = tmux_.Command({"display-message", "-p", "-t", "t", "#{cursor_flag}"}).out;
  EXPECT_EQ(cursor, "1\n");
}

TEST_F(ConfigTerminal, SmallTerminalGetsAMessage) {
  Start(70, 20);
  std::string pane = WaitForText("status=");
  EXPECT_NE(pane.find("mirvocfg: the terminal is 70x20; the text screen needs at least 80x25"),
            std::string::npos) << pane;
  EXPECT_NE(pane.find("status=1"), std::string::npos) << pane;
}

// Ctrl-Z gives the shell its terminal back (main screen, cursor, echo,
// line editing); fg takes it again: the whole screen is drawn and keys
// reach the program at once.
TEST_F(ConfigTerminal, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  StartShell(80, 25);
  WaitForPrompt();
  Type(std::string(Environment) + "./mirvocfg");
  std::string pane = WaitFor(ShowsScreen);
  ASSERT_TRUE(ShowsScreen(pane)) << pane;
  EXPECT_EQ(State(), "1 0");

  tmux_.Press("C-z");
  pane = WaitForText("Stopped");
  EXPECT_NE(pane.find("Stopped"), std::string::npos) << pane;
  EXPECT_EQ(pane.find("MIRVO 0.95"), std::string::npos) << pane;
  EXPECT_EQ(State(), "0 1") << "main screen, cursor shown";
  Type("stty -a; echo STTY-DONE");
  pane = WaitFor([](const std::string& p) { return p.find("\nSTTY-DONE") != std::string::npos; });
  EXPECT_TRUE(test::SttyShowsCooked(pane)) << pane;

  Type("fg");
  pane = WaitFor(ShowsScreen);
  EXPECT_TRUE(ShowsScreen(pane)) << pane;
  EXPECT_EQ(State(), "1 0");
  EXPECT_NE(pane.find("VESA not detected."), std::string::npos) << pane;

  // Keys are read one at a time again, without Enter.
  tmux_.Press("c");
  pane = WaitForText("...OK");
  EXPECT_NE(pane.find("...OK"), std::string::npos) << pane;
  tmux_.Press("Escape");
  WaitForPrompt();
  Type("echo status=$?; stty -a; echo END");
  pane = WaitFor([](const std::string& p) { return p.find("\nEND") != std::string::npos; });
  EXPECT_NE(pane.find("status=0"), std::string::npos) << pane;
  EXPECT_TRUE(test::SttyShowsCooked(pane)) << pane;
  EXPECT_EQ(State(), "0 1");
}

// A terminal made smaller than 80 x 25 shows one line asking for the size
// instead of a scrolled screen; made large enough again, the whole screen
// is back and keys work.
TEST_F(ConfigTerminal, SmallerTerminalAsksForTheSizeAndLargerRedraws) {
  Start(80, 25);
  std::string pane = WaitFor(ShowsScreen);
  ASSERT_TRUE(ShowsScreen(pane)) << pane;

  tmux_.Command({"resize-window", "-t", "t", "-x", "70", "-y", "20"});
  const std::string request =
      "mirvocfg: the terminal is 70x20; the text screen needs at least 80x25";
  pane = WaitForText("70x20");
  // The request alone, on the first line.
  std::vector<std::string> lines = Lines(pane);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  ASSERT_EQ(lines.size(), 1u) << pane;
  EXPECT_EQ(lines[0], request) << pane;
  EXPECT_EQ(pane.find("MIRVO 0.95"), std::string::npos) << pane;
  EXPECT_EQ(pane.find("─"), std::string::npos) << pane;

  tmux_.Command({"resize-window", "-t", "t", "-x", "100", "-y", "30"});
  pane = WaitFor(ShowsScreen);
  EXPECT_TRUE(ShowsScreen(pane)) << pane;
  EXPECT_EQ(pane.find("70x20"), std::string::npos) << pane;
  tmux_.Press("c");
  pane = WaitForText("...OK");
  EXPECT_NE(pane.find("...OK"), std::string::npos) << pane;
}

// Every signal that ends mirvocfg gives the terminal back first, and the
// shell sees the signal as the cause.
class ConfigTerminalSignal : public ConfigTerminal, public ::testing::WithParamInterface<int> {};

TEST_P(ConfigTerminalSignal, EndingSignalGivesTheTerminalBack) {
  const int sig = GetParam();
  std::string command = "ulimit -c 0; sh -c 'echo $$ > pid; exec " + std::string(Environment) +
                        "./mirvocfg'; echo status=$?; stty -a; echo END; sleep 60";
  ASSERT_EQ(tmux_.Start(80, 25, command, tmp_.path()).status, 0);
  ASSERT_TRUE(ShowsScreen(WaitFor(ShowsScreen)));
  int pid = std::atoi(test::ReadFile(tmp_ / "pid").c_str());
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, sig), 0);
  std::string pane =
      WaitFor([](const std::string& p) { return p.find("\nEND") != std::string::npos; });
  EXPECT_NE(pane.find("status=" + std::to_string(128 + sig) + "\n"), std::string::npos) << pane;
  EXPECT_EQ(pane.find("MIRVO 0.95"), std::string::npos) << pane;
  EXPECT_TRUE(test::SttyShowsCooked(pane)) << pane;
  EXPECT_EQ(State(), "0 1");
}

INSTANTIATE_TEST_SUITE_P(Signals, ConfigTerminalSignal,
                         ::testing::Values(SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM,
                                           SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS, SIGHUP, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
