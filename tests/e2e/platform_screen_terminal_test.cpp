// The terminal output in a real terminal (a tmux pane): the picture's
// colours must be in the pane, in the right places, while the viewer waits
// for a key; the beep rings the terminal's bell; text the viewer prints
// meanwhile must not appear over the picture but after it; and whatever
// ends the run (a key, an error exit, SIGINT, SIGTERM, SIGUSR1, a closed
// output pipe) the terminal must be back to normal: main screen, cursor
// shown, echo and line editing on. Ctrl-Z gives that normal terminal to the
// shell and fg brings the picture back; a new size redraws it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/e2e/screens_support.h"
#include "tests/support/run_process.h"
#include "tests/support/tmux.h"

namespace {

constexpr int PaneColumns = 120;
constexpr int PaneRows = 40;

// One cell of a captured pane: its character and its 24-bit colours.
struct Cell {
  std::string text;
  bool has_fg = false, has_bg = false;
  int fg[3] = {0, 0, 0};
  int bg[3] = {0, 0, 0};
};
using Pane = std::vector<std::vector<Cell>>;

// Reads `tmux capture-pane -e` output: SGR sequences set the colours, every
// other character fills one cell.
Pane ParsePane(const std::string& captured) {
  Pane pane;
  std::istringstream lines(captured);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<Cell> row;
    Cell pen;
    for (size_t i = 0; i < line.size();) {
      unsigned char c = static_cast<unsigned char>(line[i]);
      if (c == 0x1B && i + 1 < line.size() && line[i + 1] == '[') {
        size_t end = i + 2;
        while (end < line.size() && !(line[end] >= 0x40 && line[end] <= 0x7E)) ++end;
        if (end < line.size() && line[end] == 'm') {
          std::vector<int> params;
          std::stringstream p(line.substr(i + 2, end - i - 2));
          std::string part;
          while (std::getline(p, part, ';')) params.push_back(part.empty() ? 0 : std::stoi(part));
          if (params.empty()) params.push_back(0);
          for (size_t k = 0; k < params.size(); ++k) {
            int v = params[k];
            if (v == 0) {
              pen.has_fg = pen.has_bg = false;
            } else if ((v == 38 || v == 48) && k + 4 < params.size() && params[k + 1] == 2) {
              int* rgb = v == 38 ? pen.fg : pen.bg;
              for (int j = 0; j < 3; ++j) rgb[j] = params[k + 2 + static_cast<size_t>(j)];
              (v == 38 ? pen.has_fg : pen.has_bg) = true;
              k += 4;
            } else if ((v == 38 || v == 48) && k + 2 < params.size() && params[k + 1] == 5) {
              k += 2;
            } else if (v == 39) {
              pen.has_fg = false;
            } else if (v == 49) {
              pen.has_bg = false;
            }
          }
        }
        i = end + 1;
        continue;
      }
      size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      Cell cell = pen;
      cell.text = line.substr(i, length);
      row.push_back(cell);
      i += length;
    }
    pane.push_back(row);
  }
  return pane;
}

// The colour a cell shows: its background for a blank, its foreground for
// a full block, else both mixed; false when it has no colour of its own.
bool CellColour(const Cell& cell, double rgb[3]) {
  bool blank = cell.text == " ";
  bool full = cell.text == "\u2588";
  if (blank && !cell.has_bg) return false;
  if (full && !cell.has_fg) return false;
  if (!blank && !full && !(cell.has_fg && cell.has_bg)) return false;
  for (int c = 0; c < 3; ++c) {
    rgb[c] = blank ? cell.bg[c] : full ? cell.fg[c] : (cell.fg[c] + cell.bg[c]) / 2.0;
  }
  return true;
}

// Checks that the pane shows the screen: a coloured area, centred, of the
// screen's shape (cells are about twice as high as wide), filling the pane
// one way, each cell close to the screen at the same place. "" or what is
// wrong.
std::string CompareShown(const Pane& pane, const test::Image& screen,
                         int columns = PaneColumns, int rows = PaneRows) {
  int top = -1, bottom = -1, left = columns, right = -1;
  for (int r = 0; r < static_cast<int>(pane.size()); ++r) {
    for (int c = 0; c < static_cast<int>(pane[r].size()); ++c) {
      double rgb[3];
      if (!CellColour(pane[r][c], rgb)) continue;
      if (top < 0) top = r;
      bottom = r;
      left = std::min(left, c);
      right = std::max(right, c);
    }
  }
  if (top < 0) return "no coloured cells";
  int width = right - left + 1;
  int height = bottom - top + 1;
  std::ostringstream what;
  what << "picture at column " << left << " row " << top << ", " << width << "x" << height
       << " cells";
  if (width != columns && height != rows) return what.str() + ": does not fill the pane";
  if (std::abs(left - (columns - 1 - right)) > 1 || std::abs(top - (rows - 1 - bottom)) > 1) {
    return what.str() + ": not centred";
  }
  double shape = (width / 2.0) / height;
  double want_shape = static_cast<double>(screen.width) / screen.height;
  if (std::fabs(shape / want_shape - 1) > 0.1) return what.str() + ": aspect not kept";
  int cells = 0, far_off = 0;
  double total = 0;
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      double rgb[3];
      if (c >= static_cast<int>(pane[r].size()) || !CellColour(pane[r][c], rgb)) {
        ++cells;
        ++far_off;
        continue;
      }
      int sx = static_cast<int>((c - left + 0.5) * screen.width / width);
      int sy = static_cast<int>((r - top + 0.5) * screen.height / height);
      const uint8_t* want = screen.at(sx, sy);
      double worst = 0;
      for (int k = 0; k < 3; ++k) {
        double d = std::fabs(rgb[k] - want[k]);
        total += d;
        worst = std::max(worst, d);
      }
      ++cells;
      if (worst > 40) ++far_off;
    }
  }
  double mean = total / (3.0 * cells);
  what << "; mean difference " << mean << ", " << far_off << " of " << cells << " cells far off";
  return mean < 12 && far_off * 20 < cells ? "" : what.str();
}

enum class Ending { Key, ErrorExit, Interrupt, Terminate, User1 };

struct EndCase {
  Ending ending;
  std::vector<std::string> names;
  int status;               // the viewer's exit status as the shell sees it
  const char* text_after;   // printed while the picture was up, shown after it
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.names.back() << " " << c.status; }

std::string EndingName(const ::testing::TestParamInfo<EndCase>& info) {
  static const char* const names[] = {"Key", "ErrorExit", "Interrupt", "Terminate", "User1"};
  return names[static_cast<int>(info.param.ending)];
}

class TerminalShows : public ::testing::TestWithParam<EndCase> {};

TEST_P(TerminalShows, PictureInThePaneAndTheTerminalRestored) {
  if (!test::HaveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
  const EndCase& c = GetParam();
  test::TempDir dir;
  test::WriteVesaConfig(dir.path());
  test::WriteJpeg(dir / "pic.jpg", screens::QuadrantPicture(640, 480));
  test::WriteFile(dir / "bad.jpg", "this is not a picture\n");

  test::RunOptions png_run;
  png_run.cwd = dir.path();
  png_run.env = {{"MIRVO_SCREEN", "png:" + dir.path()}};
  ASSERT_EQ(test::Run({test::MirvoPath(), "pic.jpg"}, png_run).status, 0);
  test::Image screen = test::ReadPng(dir / "screen-001.png");
  ASSERT_GT(screen.width, 0);

  // The viewer runs in the pane in the foreground; afterwards the shell
  // reports its status and the terminal settings, and stays.
  std::string names;
  for (const std::string& n : c.names) names += " " + n;
  test::WriteFile(dir / "run.sh",
                  "cd '" + dir.path() + "'\n"
                  "sh -c 'echo $$ > pid; exec \"$@\"' sh env MIRVO_SCREEN=terminal '" +
                      test::MirvoPath() + "'" + names +
                      "\n"
                      "echo \"status=$?\"\n"
                      "stty -a\n"
                      "echo END\n"
                      "exec sleep 1000\n");
  test::Tmux tmux("mirvo-screens");
  tmux.Start(PaneColumns, PaneRows, "sh " + (dir / "run.sh"));

  if (c.ending != Ending::ErrorExit) {
    std::string last;
    bool shown = test::WaitFor(
        [&] {
          last = CompareShown(ParsePane(tmux.Capture(true)), screen);
          return last.empty();
        },
        30);
    EXPECT_TRUE(shown) << "the pane never showed the picture: " << last;
    EXPECT_EQ(tmux.State(), "1 0") << "alternate screen, cursor hidden";
    // The beep before the key wait rang the terminal's bell at once.
    EXPECT_EQ(tmux.Command({"display-message", "-p", "-t", "t", "#{window_bell_flag}"}).out, "1\n");
    // Text printed meanwhile waits until the picture is gone.
    EXPECT_EQ(tmux.Capture(false).find(c.text_after), std::string::npos);

    int pid = std::atoi(test::ReadFile(dir / "pid").c_str());
    ASSERT_GT(pid, 0);
    if (c.ending == Ending::Key) tmux.Press("x");
    if (c.ending == Ending::Interrupt) kill(pid, SIGINT);
    if (c.ending == Ending::Terminate) kill(pid, SIGTERM);
    if (c.ending == Ending::User1) kill(pid, SIGUSR1);
  }

  std::string after;
  EXPECT_TRUE(test::WaitFor(
      [&] {
        after = tmux.Capture(false);
        return after.find("\nEND") != std::string::npos;
      },
      30))
      << after;
  EXPECT_EQ(tmux.State(), "0 1") << "main screen, cursor shown";
  EXPECT_NE(after.find("status=" + std::to_string(c.status) + "\n"), std::string::npos) << after;
  EXPECT_NE(after.find(c.text_after), std::string::npos) << after;
  EXPECT_TRUE(test::SttyShowsCooked(after)) << after;
}

INSTANTIATE_TEST_SUITE_P(
    Endings, TerminalShows,
    ::testing::Values(
        EndCase{Ending::Key, {"pic.jpg", "nothere.jpg"}, 2, "Can't find nothere.jpg!"},
        EndCase{Ending::ErrorExit, {"pic.jpg", "bad.jpg"}, 2, "Not a JPEG file"},
        EndCase{Ending::Interrupt, {"pic.jpg", "nothere.jpg"}, 128 + SIGINT,
                "Can't find nothere.jpg!"},
        EndCase{Ending::Terminate, {"pic.jpg", "nothere.jpg"}, 128 + SIGTERM,
                "Can't find nothere.jpg!"},
        EndCase{Ending::User1, {"pic.jpg", "nothere.jpg"}, 128 + SIGUSR1,
                "Can't find nothere.jpg!"}),
    EndingName);

// The shell's prompt on the pane's last line.
bool ShowsPrompt(const std::string& captured) {
  std::string text = captured;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text == "$" || (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n$") == 0);
}

class TerminalJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
    test::WriteVesaConfig(dir_.path());
    test::WriteJpeg(dir_ / "pic.jpg", screens::QuadrantPicture(640, 480));
    test::RunOptions png_run;
    png_run.cwd = dir_.path();
    png_run.env = {{"MIRVO_SCREEN", "png:" + dir_.path()}};
    ASSERT_EQ(test::Run({test::MirvoPath(), "pic.jpg"}, png_run).status, 0);
    screen_ = test::ReadPng(dir_ / "screen-001.png");
    ASSERT_GT(screen_.width, 0);
  }

  // Waits until the pane shows the picture; "" or what was wrong last.
  std::string WaitForPicture(test::Tmux& tmux, int columns = PaneColumns, int rows = PaneRows) {
    std::string last;
    test::WaitFor(
        [&] {
          last = CompareShown(ParsePane(tmux.Capture(true)), screen_, columns, rows);
          return last.empty();
        },
        30);
    return last;
  }
  std::string WaitForText(test::Tmux& tmux, const std::string& text) {
    std::string pane;
    test::WaitFor(
        [&] {
          pane = tmux.Capture(false);
          return pane.find(text) != std::string::npos;
        },
        30);
    return pane;
  }

  test::TempDir dir_;
  test::Image screen_;
};

// Ctrl-Z while the picture is up gives the shell its terminal (main screen,
// cursor, echo, line editing); fg shows the picture again at once, and a
// key ends the viewer as usual.
TEST_F(TerminalJobs, StopGivesTheTerminalBackAndContinueShowsThePictureAgain) {
  test::WriteFile(dir_ / "shell.sh", "cd '" + dir_.path() + "'\nPS1='$ ' ENV= exec sh -i\n");
  test::Tmux tmux("mirvo-screens");
  tmux.Start(PaneColumns, PaneRows, "sh " + (dir_ / "shell.sh"));
  ASSERT_TRUE(test::WaitFor([&] { return ShowsPrompt(tmux.Capture(false)); }, 30));
  tmux.Type("MIRVO_SCREEN=terminal '" + test::MirvoPath() + "' pic.jpg");
  EXPECT_EQ(WaitForPicture(tmux), "");
  EXPECT_EQ(tmux.State(), "1 0");

  tmux.Press("C-z");
  std::string pane = WaitForText(tmux, "Stopped");
  EXPECT_NE(pane.find("Stopped"), std::string::npos) << pane;
  EXPECT_EQ(tmux.State(), "0 1") << "main screen, cursor shown";
  tmux.Type("stty -a; echo STTY-DONE");
  pane = WaitForText(tmux, "\nSTTY-DONE");
  EXPECT_TRUE(test::SttyShowsCooked(pane)) << pane;

  tmux.Type("fg");
  EXPECT_EQ(WaitForPicture(tmux), "") << "the picture is not back after fg";
  EXPECT_EQ(tmux.State(), "1 0");

  tmux.Press("x");
  EXPECT_TRUE(test::WaitFor([&] { return ShowsPrompt(tmux.Capture(false)); }, 30))
      << tmux.Capture(false);
  tmux.Type("echo status=$?; stty -a; echo END");
  pane = WaitForText(tmux, "\nEND");
  EXPECT_NE(pane.find("status=0\n"), std::string::npos) << pane;
  EXPECT_TRUE(test::SttyShowsCooked(pane)) << pane;
  EXPECT_EQ(tmux.State(), "0 1");
}

// A new terminal size while the viewer waits for a key: the picture is
// drawn again at the new size, without a key.
TEST_F(TerminalJobs, NewSizeRedrawsThePicture) {
  test::WriteFile(dir_ / "run.sh", "cd '" + dir_.path() + "'\n"
                                   "MIRVO_SCREEN=terminal '" + test::MirvoPath() +
                                   "' pic.jpg\nexec sleep 1000\n");
  test::Tmux tmux("mirvo-screens");
  tmux.Start(PaneColumns, PaneRows, "sh " + (dir_ / "run.sh"));
  EXPECT_EQ(WaitForPicture(tmux), "");
  for (auto [columns, rows] : {std::pair{80, 30}, std::pair{150, 30}}) {
    tmux.Command({"resize-window", "-t", "t", "-x", std::to_string(columns), "-y",
                  std::to_string(rows)});
    EXPECT_EQ(WaitForPicture(tmux, columns, rows), "") << columns << "x" << rows;
  }
  EXPECT_EQ(tmux.State(), "1 0");
}

// Output into a pipe that closes: the viewer ends by SIGPIPE and the
// terminal it read keys from is back in line mode with echo.
TEST_F(TerminalJobs, ClosedPipeGivesTheTerminalBack) {
  test::WriteFile(dir_ / "run.sh",
                  "cd '" + dir_.path() + "'\n"
                  "{ MIRVO_SCREEN=none DISPLAY= WAYLAND_DISPLAY= '" + test::MirvoPath() +
                      "' pic.jpg; echo $? > status; } |"
                      " { head -c 1 >/dev/null; exec 0<&-; echo READER-GONE; }\n"
                      "stty -a\n"
                      "echo END\n"
                      "exec sleep 1000\n");
  test::Tmux tmux("mirvo-screens");
  tmux.Start(PaneColumns, PaneRows, "sh " + (dir_ / "run.sh"));
  // The viewer waits for the key that ends the run, its text so far in the
  // pipe; nothing reads the pipe now. After the key it prints the timing.
  std::string pane = WaitForText(tmux, "READER-GONE");
  ASSERT_NE(pane.find("READER-GONE"), std::string::npos) << pane;
  tmux.Press("x");
  pane = WaitForText(tmux, "\nEND");
  EXPECT_NE(pane.find("\nEND"), std::string::npos) << pane;
  EXPECT_EQ(test::ReadFile(dir_ / "status"), std::to_string(128 + SIGPIPE) + "\n");
  EXPECT_TRUE(test::SttyShowsCooked(pane)) << pane;
}

}  // namespace
