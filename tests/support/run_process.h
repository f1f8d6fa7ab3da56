// Runs a program the way a user would, for end-to-end tests: in a chosen
// directory, with extra environment settings and a given standard input,
// and collects its standard output, standard error and exit status.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace test {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

struct RunOptions {
  std::string cwd;                            // empty: the current directory
  // Added to (or replacing) the environment. XDG_CONFIG_HOME is set to a
  // place that never holds a configuration unless given here (or unset).
  std::map<std::string, std::string> env;
  std::vector<std::string> unset_env;         // removed from the environment
  std::string input;                          // standard input (a pipe); empty: /dev/null
  bool input_is_devnull = true;               // set false to feed `input` through a pipe
  int timeout_seconds = 60;                   // killed after this
  // Run as this user and group (with no supplementary groups) instead of
  // the test's own; -1: as the test runs.
  int uid = -1;
  int gid = -1;
};

// A user whose file permissions are enforced, to run programs as: the
// test's own user when it is not root, else "nobody". Returns false when
// there is none.
bool UnprivilegedUser(int* uid, int* gid);

// argv[0] is the program's path.
RunResult Run(const std::vector<std::string>& argv, const RunOptions& options = {});

// Whether a program is on the PATH.
bool HaveProgram(const std::string& name);

// Polls (every 100 ms) until done() holds or the time is up; returns
// whether it held.
bool WaitFor(const std::function<bool()>& done, double seconds);

}  // namespace test
