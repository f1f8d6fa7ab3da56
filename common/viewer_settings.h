// The viewer's settings record, filled at start-up from mirvo.cfg and the
// switches, and read by the display pipeline and the video output.
#pragma once
#include <cstdint>

struct ViewerSettings {
  int16_t adapter;         // AdapterKind
  int16_t dithering;       // 0 none, 1 random
  int16_t scaling;         // 0 none, 1 fit, 2 fill
  int16_t loading;         // 0 quiet, 1 percentage, 2 draw while loading
  int16_t gamma;           // hundredths: 100 is 1.0
  int16_t mode;            // ModeTable row of the current picture; 0 = choose
  int16_t requested_mode;  // the row the file or -v asked for
};

extern ViewerSettings Settings;
