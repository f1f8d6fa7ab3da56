// Finishing of stored rows: gamma correction through the fixed tables and
// random dither noise sized to the frame-buffer writers' quantisation.
#include "display/finish_rows.h"

#include <cstdio>

#include "common/mode_table.h"
#include "common/viewer_settings.h"
#include "display/geometry.h"
#include "display/image_store.h"

namespace {

// The noise generator's state: 1 at start, carried on across rows,
// batches and pictures.
uint32_t noise_state = 1;
constexpr uint32_t NoiseMultiplier = 0x015A4E35;  // 22695477

constexpr int FirstTable = 1;
constexpr int LastTable = 40;

inline uint8_t Saturate(unsigned v) { return static_cast<uint8_t>(v > 255 ? 255 : v); }

// Maps every byte of a row of pixels through the gamma table.
void GammaRow(uint8_t* p, int32_t pixels, const uint8_t* table) {
  const int32_t bytes = pixels * 3;
  for (int32_t i = 0; i < bytes; ++i) p[i] = table[p[i]];
}

// Adds one noise value n (0..7) per pixel to red and blue and n >> GreenShift
// to green, each saturating at 255, after the gamma table when UseTable.
// The generator runs inline: the noise value is bits 21..23 of the new state,
// which is ((state >> 16) & 0x7FFF) >> 5 & 7.
template <int GreenShift, bool UseTable>
void DitherRow(uint8_t* p, int32_t pixels, const uint8_t* table) {
  uint32_t s = noise_state;
  for (int32_t x = 0; x < pixels; ++x, p += 3) {
    s = s * NoiseMultiplier + 1;
    const unsigned n = (s >> 21) & 7;
    unsigned red = p[0], blue = p[1], green = p[2];
    if constexpr (UseTable) {
      red = table[red];
      blue = table[blue];
      green = table[green];
    }
    p[0] = Saturate(red + n);
    p[1] = Saturate(blue + n);
    p[2] = Saturate(green + (n >> GreenShift));
  }
  noise_state = s;
}

using RowWork = void (*)(uint8_t*, int32_t, const uint8_t*);

}  // namespace

uint16_t NextNoise() {
  noise_state = noise_state * NoiseMultiplier + 1;
  return static_cast<uint16_t>((noise_state >> 16) & 0x7FFF);
}

void FinishRows(int16_t dither_kind, int32_t first, int32_t end) {
  // A mode row outside the table is treated as the empty row 0.
  const int16_t row = (Settings.mode >= 0 && Settings.mode < ModeRows) ? Settings.mode : 0;
  const int16_t bits = ModeTable[row].bits;
  if (bits == 24) dither_kind = 0;  // 8-bit channels need no noise
  const bool report = Settings.loading == 1;
  if (report) std::printf("\ndithering (type %d):\n", dither_kind);
  const bool half_green = bits == 16;  // green keeps 6 bits there

  // Percentages outside 10..409 use the nearest table.
  int table_number = Settings.gamma / 10;
  if (table_number < FirstTable) table_number = FirstTable;
  if (table_number > LastTable) table_number = LastTable;
  const uint8_t* table = GammaTables[table_number - 1];
  const bool use_table = Settings.gamma != 100;

  RowWork work = nullptr;
  if (dither_kind == 0) {
    if (use_table) work = GammaRow;
  } else if (dither_kind == 1) {
    if (half_green) {
      work = use_table ? DitherRow<1, true> : DitherRow<1, false>;
    } else {
      work = use_table ? DitherRow<0, true> : DitherRow<0, false>;
    }
  } else {
    std::printf("Unknown dither type %d\n", dither_kind);
  }

  const int32_t width = Geometry.resized_width;
  const int32_t height = Geometry.resized_height;
  if (work != nullptr && width > 0 && width <= RowBufferPixels) {
    // Only picture rows: the spare row after them is never touched.
    if (first < 0) first = 0;
    if (end > height) end = height;
    const int32_t bytes = width * 3;
    int32_t offset = first * bytes;
    for (int32_t r = first; r < end; ++r, offset += bytes) {
      StoreRead(RowBuffer, offset, bytes);
      work(RowBuffer, width, table);
      StoreWrite(offset, RowBuffer, bytes);
      if (report && r % 16 == 0) {
        std::printf("\r%3ld%%", static_cast<long>((r * 100 + 1) / height));
        std::fflush(stdout);
      }
    }
  }

  if (report) std::printf("\r    \r");
}
