// Resampling one decoded row into the RowBuffer: the nearest pixel for
// each output column, stored in the order red, blue, green (a grey row as
// three equal bytes a pixel).
#pragma once
#include <cstdint>

// The JPEG library's header needs stdio's FILE first.
#include <cstdio>
#include <jpeglib.h>

#include "display/image_store.h"

// p is the first sample of output column 0's pixel; steps[x] is how many
// samples on from column x's pixel column x + 1's pixel lies (negative for
// a row read from right to left).
inline void ResampleRow(const JSAMPLE* p, const int32_t* steps, int32_t width, bool grey) {
  uint8_t* out = RowBuffer;
  if (grey) {
    for (int32_t x = 0; x < width; ++x) {
      out[0] = out[1] = out[2] = p[0];
      out += 3;
      p += steps[x];
    }
  } else {
    for (int32_t x = 0; x < width; ++x) {
      out[0] = p[0];
      out[1] = p[2];
      out[2] = p[1];
      out += 3;
      p += steps[x];
    }
  }
}
