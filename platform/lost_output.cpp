// Output the user asked for and did not get: a trace, a text dump or PNG
// screens that could not be written. Each is said once on standard error,
// and a run that would have ended with status 0 ends with status 2.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "platform/lost_output.h"
#include "platform/settings.h"

namespace pc::internal {
namespace {

bool lost = false;

// Runs after the exit handlers registered later (Shutdown among them,
// which writes the last screen, the dump and the rest of the trace), with
// the status the program exits with.
void CheckExitStatus(int status, void*) {
  if (status != 0 || !lost) return;
  std::fflush(nullptr);
  _exit(2);
}

}  // namespace

void ReportLostOutput(const std::string& what, const std::string& line) {
  static std::set<std::string> reported;
  lost = true;
  if (!reported.insert(what).second) return;
  std::fflush(stdout);  // what the program printed comes first
  std::fprintf(stderr, "%s: %s\n", ProgramName(), line.c_str());
}

bool OutputWasLost() { return lost; }

void WatchExitStatus() {
  static bool watching = false;
  if (watching) return;
  watching = true;
  on_exit(CheckExitStatus, nullptr);
}

}  // namespace pc::internal
