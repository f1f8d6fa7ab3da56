// Colour conversion of decoded planes, straight into resampled rows.
//
// With raw output the library stops after the inverse DCT and hands out
// the planes as stored: luma at full size, the two chroma planes at half
// width and/or half height. Turning them into RGB is the library's "fancy"
// upsampling (each chroma sample weighted 3/4 with its nearer neighbour
// 1/4, across and down, with the library's rounding) followed by its YCbCr
// to RGB conversion (the same fixed-point constants and rounding): every
// pixel is the one jpeg_read_scanlines would give. Here only the pixels
// that resampling keeps are converted, 32 at a time gathered with AVX-512
// byte permutes, and stored as ResamplePlanned stores them (red, blue,
// green, optionally through a table).
//
// Only the common layouts are done (4:4:4, 4:2:2, 4:4:0, 4:2:0 with both
// chroma planes alike) and only on processors with the permutes; the
// caller lets the library convert everything else.
#pragma once
#include <cstdint>

// The JPEG library's header needs stdio's FILE first.
#include <cstdio>
#include <jpeglib.h>

// Whether the picture, its header read and its output options set, is one
// whose pixels are converted here exactly as the library would: YCbCr in
// three components shown as RGB, luma at the largest sampling, chroma
// planes of one sample per MCU each, sampled 1 or 2 times across and down,
// fancy upsampling, no scaling of the DCT, and chroma planes wider than two
// samples when halved across (narrower ones the library upsamples plainly);
// and whether the processor has the permutes.
bool YccRowsSuit(const jpeg_decompress_struct& cinfo);

// How the chroma planes are sampled and how wide they are.
struct YccLayout {
  bool half_across;        // chroma halved across (4:2:2, 4:2:0)
  bool half_down;          // chroma halved down (4:4:0, 4:2:0)
  int32_t chroma_width;    // samples in a chroma row
  int32_t width;           // pixels in a picture row
};

// The layout of a picture for which YccRowsSuit holds.
YccLayout YccLayoutOf(const jpeg_decompress_struct& cinfo);

// Bytes past a plane row's last sample that YccToResampledRow may read
// (never use): plane rows must be allocated this much longer.
constexpr int32_t YccSlack = 128;

// Makes the plan for output rows of `width` pixels, output pixel x + 1
// lying steps[x] pixels on from pixel x (pixel 0 is the row's first).
// False when it cannot be done here (a picture shrunk more than about four
// times across, or a processor without the permutes).
bool PlanYccRows(const YccLayout& layout, const int32_t* steps, int32_t width);

// One picture row's sources in the planes: its luma row, and for each
// chroma plane the nearer row and the row on the other side of the wanted
// one (the same row when chroma is not halved down, or at the picture's
// top and bottom edge).
struct YccRowSources {
  const JSAMPLE* luma;
  const JSAMPLE* cb_near;
  const JSAMPLE* cb_far;
  const JSAMPLE* cr_near;
  const JSAMPLE* cr_far;
};

// Bytes of scratch YccToResampledRow needs.
int32_t YccScratchBytes(const YccLayout& layout);

// Converts the planned pixels of one picture row and stores them at out
// (3 bytes a pixel, red, blue, green; each byte table[byte] with a table).
// `below` tells, for chroma halved down, whether the far row lies below
// the wanted row (an odd picture row) or above it.
void YccToResampledRow(uint8_t* out, const YccRowSources& from, bool below,
                       const uint8_t* table, uint8_t* scratch);

// Leaves this conversion unused from now on (tests: the library's path on
// any processor); false again lets it be used.
void AvoidYccRows(bool avoid);
