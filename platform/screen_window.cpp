// Window output: not built yet (replaced by the SDL2 window).
#include "platform/screen_output.h"
namespace pc {
std::unique_ptr<ScreenOutput> MakeWindowOutput(std::string* why) {
  *why = "window output not built yet";
  return nullptr;
}
}  // namespace pc
