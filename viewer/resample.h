// Resampling one decoded row into a row buffer: the nearest pixel for
// each output column, stored in the order red, blue, green (a grey row as
// three equal bytes a pixel), each byte optionally mapped through a table
// on the way (finishing's gamma lookup, done while the bytes are at hand).
#pragma once
#include <cstdint>

// The JPEG library's header needs stdio's FILE first.
#include <cstdio>
#include <jpeglib.h>

#include "display/image_store.h"

namespace resample_detail {

template <bool Mapped>
inline void Resample(uint8_t* __restrict out, const JSAMPLE* p, const int32_t* steps,
                     int32_t width, bool grey, const uint8_t* table) {
  const auto map = [table](uint8_t v) { return Mapped ? table[v] : v; };
  if (grey) {
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t v = map(p[0]);
      out[0] = out[1] = out[2] = v;
      out += 3;
      p += steps[x];
    }
  } else {
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t r = map(p[0]);
      const uint8_t b = map(p[2]);
      const uint8_t g = map(p[1]);
      out[0] = r;
      out[1] = b;
      out[2] = g;
      out += 3;
      p += steps[x];
    }
  }
}

}  // namespace resample_detail

// p is the first sample of output column 0's pixel; steps[x] is how many
// samples on from column x's pixel column x + 1's pixel lies (negative for
// a row read from right to left). With a table, every byte written is
// table[sample].
inline void ResampleRow(uint8_t* out, const JSAMPLE* p, const int32_t* steps, int32_t width,
                        bool grey, const uint8_t* table = nullptr) {
  if (table != nullptr) {
    resample_detail::Resample<true>(out, p, steps, width, grey, table);
  } else {
    resample_detail::Resample<false>(out, p, steps, width, grey, nullptr);
  }
}

// ---- the same rows, many at a time ---------------------------------------
//
// Every row of a picture is resampled through the same steps. A plan made
// once per picture lists, for each output byte, the decoded sample it
// comes from; on processors with byte permutes over 128 bytes (AVX-512
// VBMI) a whole piece of output (up to 64 bytes) is then gathered, mapped
// through the table and stored in a few instructions. The bytes are the
// same as ResampleRow's; where the processor lacks the permutes, or the
// samples of a piece lie too far apart (a picture shrunk more than about
// eight times), ResamplePlanned uses ResampleRow.

// Bytes past a row's last sample that ResamplePlanned may read (never
// use): decoded rows must be allocated this much longer.
constexpr int32_t ResampleSlack = 128;

// Makes the plan for rows of `width` output columns through `steps`.
void PlanResampling(const int32_t* steps, int32_t width, bool grey);

// Resamples one row through the plan, as ResampleRow(out, p, steps, width,
// grey, table) with the plan's steps, width and grey.
void ResamplePlanned(uint8_t* out, const JSAMPLE* p, const uint8_t* table);

// Whether rows go through the processor's permutes (tests compare both).
bool ResamplingIsPermuted();
// Leaves the permutes unused from now on (tests: the plain path on any
// processor); false again lets them be used.
void AvoidPermutedResampling(bool avoid);
