// Gamma correction and random dithering of stored rows, in place or as
// they are stored.
#pragma once
#include <cstdint>

// Finishes stored rows first <= r < end with the given dither kind. Besides
// its arguments it reads ViewerSettings.gamma (the table), .loading (1:
// print its progress) and .mode (whose ModeTable bits decide 16-bit green
// halving and no noise at 24 bits), and resized_width from the
// DisplayGeometry; rows are read from and written back to the ImageStore.
void FinishRows(int16_t dither_kind, int32_t first, int32_t end);

// Finishing while decoding: each row is finished once, as it goes into the
// store, instead of being read back from the store and written again
// afterwards. BeginFinishingAsStored is called once the picture's geometry
// and mode are known, with in_order set when rows are stored from the top
// down, each once (the order in which FinishRows would finish them, so the
// noise sequence is the same). FinishRowAsStored then finishes store row
// `row` from `in` into `out` (another buffer, or the same) and returns the
// row to store: `out`, or `in` unchanged when rows are not finished while
// decoding (or not in order). FinishRows later skips the rows finished so,
// printing its messages as before.
//
// When finishing is a lookup of each byte on its own (gamma without
// noise), FinishingLookup gives its table, and a row whose bytes went
// through it already is passed with looked_up set; otherwise it is
// nullptr.
void BeginFinishingAsStored(int16_t dither_kind, bool in_order);
const uint8_t* FinishingLookup();
const uint8_t* FinishRowAsStored(uint8_t* out, const uint8_t* in, int32_t row, bool looked_up);

// The fixed gamma tables: GammaTables[k - 1] is table k (gamma k / 10).
extern const uint8_t GammaTables[40][256];

// The noise generator (state starts at 1 and is never reseeded).
uint16_t NextNoise();
