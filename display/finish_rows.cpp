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

// Maps every byte of a row of pixels through the gamma table, eight at a
// time (the lookups of a group do not wait on each other).
void GammaRow(uint8_t* __restrict out, const uint8_t* in, int32_t pixels, const uint8_t* table) {
  const int32_t bytes = pixels * 3;
  int32_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint8_t v[8];
    for (int k = 0; k < 8; ++k) v[k] = table[in[i + k]];
    for (int k = 0; k < 8; ++k) out[i + k] = v[k];
  }
  for (; i < bytes; ++i) out[i] = table[in[i]];
}

// Gamma and noise in one lookup: NoisyTable[n][b] = min(table[b] + n, 255)
// for the gamma table of the current call (the identity for gamma 1.0).
uint8_t NoisyTable[8][256];

void BuildNoisyTable(const uint8_t* table) {
  for (unsigned n = 0; n < 8; ++n) {
    for (unsigned b = 0; b < 256; ++b) {
      const unsigned v = (table != nullptr ? table[b] : b) + n;
      NoisyTable[n][b] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
  }
}

// The generator advanced j steps at once: s(k + j) = a * s(k) + c.
struct Jump {
  uint32_t a, c;
};
constexpr Jump JumpAhead(int j) {
  Jump step{1, 0};
  for (int i = 0; i < j; ++i) step = Jump{step.a * NoiseMultiplier, step.c * NoiseMultiplier + 1};
  return step;
}
constexpr Jump Jump1 = JumpAhead(1), Jump2 = JumpAhead(2), Jump3 = JumpAhead(3),
               Jump4 = JumpAhead(4);

// One pixel with the generator state drawn for it. The noise value
// ((s >> 16) & 0x7FFF) >> 5 & 7 is bits 21..23 of the state; green gets
// n >> GreenShift.
template <int GreenShift>
inline void DitherPixel(uint8_t* out, const uint8_t* in, uint32_t s) {
  const unsigned n = (s >> 21) & 7;
  const uint8_t r = NoisyTable[n][in[0]];
  const uint8_t b = NoisyTable[n][in[1]];
  const uint8_t g = NoisyTable[n >> GreenShift][in[2]];
  out[0] = r;
  out[1] = b;
  out[2] = g;
}

// Adds one noise value per pixel, in generator order, through NoisyTable.
// Four pixels at a time draw their states from the same start, so the
// multiplications do not wait on each other; the sequence is unchanged.
template <int GreenShift>
void DitherRow(uint8_t* out, const uint8_t* in, int32_t pixels, const uint8_t* /*table*/) {
  uint32_t s = noise_state;
  int32_t x = 0;
  for (; x + 4 <= pixels; x += 4, in += 12, out += 12) {
    const uint32_t s1 = s * Jump1.a + Jump1.c;
    const uint32_t s2 = s * Jump2.a + Jump2.c;
    const uint32_t s3 = s * Jump3.a + Jump3.c;
    const uint32_t s4 = s * Jump4.a + Jump4.c;
    DitherPixel<GreenShift>(out, in, s1);
    DitherPixel<GreenShift>(out + 3, in + 3, s2);
    DitherPixel<GreenShift>(out + 6, in + 6, s3);
    DitherPixel<GreenShift>(out + 9, in + 9, s4);
    s = s4;
  }
  for (; x < pixels; ++x, in += 3, out += 3) {
    s = s * NoiseMultiplier + 1;
    DitherPixel<GreenShift>(out, in, s);
  }
  noise_state = s;
}

// What finishing does to one row: from `in` to `out`, which is either the
// same row or one that does not overlap it.
using RowWork = void (*)(uint8_t* out, const uint8_t* in, int32_t pixels, const uint8_t* table);

// The current mode's bits; a mode row outside the table is treated as the
// empty row 0.
int16_t ModeBits() {
  const int16_t row = (Settings.mode >= 0 && Settings.mode < ModeRows) ? Settings.mode : 0;
  return ModeTable[row].bits;
}

// The dither kind that applies in the current mode: 8-bit channels need no
// noise.
int16_t EffectiveDitherKind(int16_t dither_kind) { return ModeBits() == 24 ? 0 : dither_kind; }

// The work for an effective dither kind under the current settings, or
// nullptr when rows stay as they are; table is the gamma table it uses.
// Reports an unknown kind when report_unknown is set.
RowWork ChooseWork(int16_t dither_kind, const uint8_t** table, bool report_unknown) {
  const bool half_green = ModeBits() == 16;  // green keeps 6 bits there

  // Percentages outside 10..409 use the nearest table.
  int table_number = Settings.gamma / 10;
  if (table_number < FirstTable) table_number = FirstTable;
  if (table_number > LastTable) table_number = LastTable;
  *table = GammaTables[table_number - 1];
  const bool use_table = Settings.gamma != 100;

  if (dither_kind == 0) return use_table ? GammaRow : nullptr;
  if (dither_kind == 1) {
    BuildNoisyTable(use_table ? *table : nullptr);
    return half_green ? DitherRow<1> : DitherRow<0>;
  }
  if (report_unknown) std::printf("Unknown dither type %d\n", dither_kind);
  return nullptr;
}

// Finishing as rows are stored: the work chosen when decoding began, and
// how many rows from the top of the store are finished already.
RowWork stored_work = nullptr;
const uint8_t* stored_table = nullptr;
int32_t rows_finished = 0;
// The store they are in: a store opened since holds other rows.
uint32_t finished_store = 0;

}  // namespace

uint16_t NextNoise() {
  noise_state = noise_state * NoiseMultiplier + 1;
  return static_cast<uint16_t>((noise_state >> 16) & 0x7FFF);
}

void BeginFinishingAsStored(int16_t dither_kind, bool in_order) {
  rows_finished = 0;
  finished_store = StoreSerial();
  stored_work = nullptr;
  if (in_order && Geometry.resized_width <= RowBufferPixels) {
    stored_work = ChooseWork(EffectiveDitherKind(dither_kind), &stored_table, false);
  }
}

const uint8_t* FinishingLookup() { return stored_work == GammaRow ? stored_table : nullptr; }

const uint8_t* FinishRowAsStored(uint8_t* out, const uint8_t* in, int32_t row, bool looked_up) {
  if (stored_work == nullptr || row != rows_finished || StoreSerial() != finished_store) return in;
  ++rows_finished;
  if (looked_up && stored_work == GammaRow) return in;
  stored_work(out, in, Geometry.resized_width, stored_table);
  return out;
}

void FinishRows(int16_t dither_kind, int32_t first, int32_t end) {
  dither_kind = EffectiveDitherKind(dither_kind);
  const bool report = Settings.loading == 1;
  if (report) std::printf("\ndithering (type %d):\n", dither_kind);

  const uint8_t* table = nullptr;
  const RowWork work = ChooseWork(dither_kind, &table, true);

  const int32_t width = Geometry.resized_width;
  const int32_t height = Geometry.resized_height;
  if (work != nullptr && width > 0 && width <= RowBufferPixels) {
    // Only picture rows: the spare row after them is never touched.
    if (first < 0) first = 0;
    if (end > height) end = height;
    // Rows finished as they were stored (in this store) are done.
    const int32_t done = StoreSerial() == finished_store ? rows_finished : 0;
    const int32_t bytes = width * 3;
    int32_t offset = first * bytes;
    for (int32_t r = first; r < end; ++r, offset += bytes) {
      if (r >= done) {
        StoreRead(RowBuffer, offset, bytes);
        work(RowBuffer, RowBuffer, width, table);
        StoreWrite(offset, RowBuffer, bytes);
      }
      if (report && r % 16 == 0) {
        std::printf("\r%3ld%%", static_cast<long>((r * 100 + 1) / height));
        std::fflush(stdout);
      }
    }
  }

  if (report) std::printf("\r    \r");
}
