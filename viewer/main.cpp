#include "viewer/startup.h"

int main(int argc, char** argv) { return ViewerMain(argc, argv); }
