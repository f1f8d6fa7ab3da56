/*
 * Drives a private tmux server through tmux's command line. Each call names its own -L socket and
 * an empty configuration file, with TMUX unset so that tmux also works inside another tmux
 * session. Start has to come first, and the destructor kills the server only if Start was called.
 */
#include "tests/support/tmux.h"

#include <unistd.h>

#include <regex>

namespace test {

Tmux::Tmux(const std::string& prefix) {
  static int count = 0;
  // The static count gives each Tmux in one process its own socket, for example prefix-1234-1 and
  // then prefix-1234-2.
  socket_ = prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(++count);
}

Tmux::~Tmux() {
  if (started_) Command({"kill-server"});
}

bool Tmux::Available() { return HaveProgram("tmux"); }

RunResult Tmux::Start(int columns, int rows, const std::string& command, const std::string& cwd) {
  std::vector<std::string> args = {"new-session", "-d", "-s", "t", "-x", std::to_string(columns),
                                   "-y", std::to_string(rows)};
  if (!cwd.empty()) {
    args.push_back("-c");
    args.push_back(cwd);
  }
  args.push_back(command);
  // This is set before the command runs, so a start that fails still gets kill-server on
  // destruction.
  started_ = true;
  return Command(args);
}

RunResult Tmux::Command(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/env", "tmux", "-L", socket_, "-f", "/dev/null"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.unset_env = {"TMUX"};
  options.timeout_seconds = 20;
  return Run(argv, options);
}

void Tmux::Type(const std::string& line) {
  // -l sends the line as literal text, so a word such as Enter inside it is not taken as a key
  // name; Enter is sent as a separate key.
  Command({"send-keys", "-t", "t", "-l", line});
  Command({"send-keys", "-t", "t", "Enter"});
}

void Tmux::Press(const std::string& key) { Command({"send-keys", "-t", "t", key}); }

std::string Tmux::Capture(bool escapes) {
  return escapes ? Command({"capture-pane", "-e", "-p", "-t", "t"}).out
                 : Command({"capture-pane", "-p", "-t", "t"}).out;
}

std::string Tmux::State() {
  std::string s = Command({"display-message", "-p", "-t", "t", "#{alternate_on} #{cursor_flag}"}).out;
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

bool SttyShowsCooked(const std::string& stty_output) {
  // Only whole words match, so "-echo" or "echoe" do not count.
  return std::regex_search(stty_output, std::regex("(^|\\s)echo(\\s|$)")) &&
         std::regex_search(stty_output, std::regex("(^|\\s)icanon(\\s|$)"));
}

}  // namespace test
