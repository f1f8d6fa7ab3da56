#include "platform/pc.h"
#include "viewer/startup.h"

int main(int argc, char** argv) {
  pc::OpenStandardHandles();
  return ViewerMain(argc, argv);
}
