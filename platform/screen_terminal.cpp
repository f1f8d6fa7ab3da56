// Terminal output: not built yet (replaced by the libchafa terminal picture).
#include "platform/screen_output.h"
namespace pc {
std::unique_ptr<ScreenOutput> MakeTerminalOutput(std::string* why) {
  *why = "terminal output not built yet";
  return nullptr;
}
}  // namespace pc
