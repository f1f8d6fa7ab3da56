// Output the user asked for (the trace, the dump, the PNG screens) that
// could not be written: said once and turned into exit status 2.
#pragma once
#include <string>

namespace pc::internal {

// Output the user asked for could not be written: line (no newline, no
// program name) is printed on standard error the first time for each what
// (the trace, the dump, the PNG screens), and an exit with status 0 becomes
// an exit with status 2.
void ReportLostOutput(const std::string& what, const std::string& line);
bool OutputWasLost();
// Registers the exit handler that turns status 0 into 2 after a loss. Call
// before the machine's own exit handler is registered, so it runs after it.
void WatchExitStatus();

}  // namespace pc::internal
