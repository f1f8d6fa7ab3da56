// A tmux server of its own for a test, with one detached session "t" of
// one pane: a real terminal that a program runs in, keys are typed into
// and whose screen is read back.
#pragma once
#include <string>
#include <vector>

#include "tests/support/run_process.h"

namespace test {

class Tmux {
 public:
  // The server's socket is named from prefix, the test's process id and a
  // count, so that a server still going away never meets the next one.
  explicit Tmux(const std::string& prefix);
  ~Tmux();  // kills the server, if one was started
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  static bool Available();  // whether tmux is installed

  // Starts the session: a columns x rows pane running command through the
  // shell, in cwd when given.
  RunResult Start(int columns, int rows, const std::string& command, const std::string& cwd = "");
  // Any tmux command on this server.
  RunResult Command(const std::vector<std::string>& args);
  // Types a line into the pane (taken literally), then Enter.
  void Type(const std::string& line);
  // Presses a key, named as tmux names keys ("x", "Escape", "C-c").
  void Press(const std::string& key);
  // The pane's text, with the colour escapes when asked for.
  std::string Capture(bool escapes = false);
  // "1 0": alternate screen on, cursor hidden (no line end).
  std::string State();

 private:
  std::string socket_;
  bool started_ = false;
};

// Whether `stty -a` output shows the terminal cooked: echo and line
// editing (icanon) on.
bool SttyShowsCooked(const std::string& stty_output);

}  // namespace test
