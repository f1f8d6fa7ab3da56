// Frame buffer output: video modes, bank selection and the pixel writers.
#pragma once
#include <cstdint>

void SetVideoMode(uint16_t mode_number);
void SelectBank(uint16_t bank);
// Draws stored rows first <= r < last of the current picture, centred;
// with first 0 the picture's mode is set first.
void DrawRows(int32_t first, int32_t last);

void WriteRows15(int32_t first, int32_t last);
void WriteRows16(int32_t first, int32_t last);
void WriteRows24(int32_t first, int32_t last);
