/*
 * Cuts the output into its first seven newline-ended lines and the rest; with fewer newlines it
 * fails and leaves rest untouched.
 */
#include "tests/support/viewer_output.h"

namespace test {

bool SplitBanner(const std::string& out, std::vector<std::string>* banner, std::string* rest) {
  banner->clear();
  size_t pos = 0;
  for (int i = 0; i < 7; ++i) {
    size_t nl = out.find('\n', pos);
    if (nl == std::string::npos) return false;
    banner->push_back(out.substr(pos, nl - pos));
    pos = nl + 1;
  }
  *rest = out.substr(pos);
  return true;
}

}  // namespace test
