#include "platform/pc.h"
#include "platform/settings.h"
#include "viewer/startup.h"

int main(int argc, char** argv) {
  pc::OpenStandardHandles();
  pc::Boot(pc::ReadSettingsFromEnvironment(pc::Program::Viewer));
  return ViewerMain(argc, argv);
}
