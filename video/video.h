// Frame buffer output: video modes, bank selection and the pixel writers.
#pragma once
#include <cstdint>

// Sets a mode the way the configured adapter kind does it (VESA 4F02h or
// the legacy BIOS call); mode 3 is the 80 x 25 text mode. False when the
// BIOS did not set it (or the adapter is unknown: then it says so).
bool SetVideoMode(uint16_t mode_number);
// Makes 64 KB bank number `bank` of display memory visible in the window at
// A000h: bank b covers display bytes b * 65536 to b * 65536 + 65535. The
// adapter's own unit (VESA granularity in KB, Trident 64 KB, Paradise 4 KB)
// is worked out here, from the adapter kind's description.
void SelectBank(uint16_t bank);
// Draws stored rows first <= r < last of the current picture, centred;
// with first 0 the picture's mode is set first, and when it cannot be set
// the run ends with status 2 after a message. Besides its arguments it
// reads the current mode row (ViewerSettings.mode into ModeTable: bits,
// mode number, granularity), the adapter kind, and the resized and screen
// sizes of the DisplayGeometry; the rows come from the ImageStore.
void DrawRows(int32_t first, int32_t last);
