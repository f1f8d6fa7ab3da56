// Frame buffer output: video modes, bank selection and the pixel writers.
#pragma once
#include <cstdint>

// Sets a video mode by the configured adapter's way; false when the BIOS
// did not set it (or the adapter is unknown: then it says so).
bool SetVideoMode(uint16_t mode_number);
void SelectBank(uint16_t bank);
// Draws stored rows first <= r < last of the current picture, centred;
// with first 0 the picture's mode is set first, and when it cannot be set
// the run ends with status 2 after a message.
void DrawRows(int32_t first, int32_t last);

void WriteRows15(int32_t first, int32_t last);
void WriteRows16(int32_t first, int32_t last);
void WriteRows24(int32_t first, int32_t last);
