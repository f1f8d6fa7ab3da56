#include "common/mode_table.h"
#include "display/image_store.h"
#include "platform/pc.h"
#include "platform/settings.h"
#include "viewer/startup.h"

int main(int argc, char** argv) {
  pc::OpenStandardHandles();
  pc::MachineSettings settings = pc::ReadSettingsFromEnvironment(pc::Program::Viewer);
  // Every picture is drawn into the first part of display memory that the
  // largest mode covers, and kept in a store at most that mode's size:
  // both are made ready while the first picture decodes.
  const ModeEntry& largest = LargestMode();
  settings.display_memory_drawn = ModeBytes(largest);
  settings.first_xms_block = static_cast<uint32_t>(StoreBytes(largest.width, largest.height));
  pc::Boot(settings);
  return ViewerMain(argc, argv);
}
