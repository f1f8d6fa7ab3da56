// mirvocfg: the interactive configuration program that writes mirvo.cfg.
#include <climits>

#include "config/flow.h"
#include "platform/pc.h"
#include "platform/settings.h"

int main() {
  pc::OpenStandardHandles();
  pc::Boot(pc::ReadSettingsFromEnvironment(pc::Program::ConfigProgram));
  // Empty when the program's path cannot be had whole.
  static char program_path[PATH_MAX];
  pc::ProgramPath(program_path, sizeof program_path);
  RunConfigProgram(program_path);
  return 0;
}
