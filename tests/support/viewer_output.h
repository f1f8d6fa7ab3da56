// The viewer's standard output as the end-to-end tests read it: the banner
// of seven lines first, and the timing lines after a run that showed one
// picture.
#pragma once
#include <string>
#include <vector>

namespace test {

// The two timing lines, as a regular expression (the times are whole
// seconds, so only their form is fixed).
inline constexpr const char* TimingPattern = "\ntime to decode :\\d+\ntime to display:\\d+\n";

// Splits the output after the banner's seven lines: the lines (without
// their line ends) in banner, what follows in rest. False when the output
// has fewer than seven lines.
bool SplitBanner(const std::string& out, std::vector<std::string>* banner, std::string* rest);

}  // namespace test
