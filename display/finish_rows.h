// Gamma correction and random dithering of stored rows, in place.
#pragma once
#include <cstdint>

// Finishes stored rows first <= r < end with the given dither kind. Besides
// its arguments it reads ViewerSettings.gamma (the table), .loading (1:
// print its progress) and .mode (whose ModeTable bits decide 16-bit green
// halving and no noise at 24 bits), and resized_width from the
// DisplayGeometry; rows are read from and written back to the ImageStore.
void FinishRows(int16_t dither_kind, int32_t first, int32_t end);

// The fixed gamma tables: GammaTables[k - 1] is table k (gamma k / 10).
extern const uint8_t GammaTables[40][256];

// The noise generator (state starts at 1 and is never reseeded).
uint16_t NextNoise();
