// Colour conversion of decoded planes into resampled rows; see ycc_rows.h.
//
// A row is converted in two steps. First each chroma plane's row is
// brought to the picture's width as the library's upsampling does it
// (a pass over the row, 32 samples at a time; nothing to do for 4:4:4).
// Then, for each piece of 32 output pixels, the luma and both chroma
// samples are gathered with one byte permute each from a 128-byte window
// (a plan made once per picture gives the windows and the places in them),
// converted in 16-bit lanes, and stored in the order ResamplePlanned
// stores. The formulas are the library's integer formulas rewritten for
// 16-bit lanes; they give the same integer for every input.
#include "viewer/ycc_rows.h"

#include <algorithm>
#include <cstring>

#include "common/cpu_features.h"
#include "display/image_store.h"

#if defined(__x86_64__)
// GCC 12's AVX-512 headers start some results from an undefined register,
// which its own uninitialised-use check then reports at every caller.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif

#include "viewer/wide_table.h"

namespace {

constexpr int32_t Piece = 32;                  // output pixels a piece
constexpr int32_t MaxPieces = (RowBufferPixels + Piece - 1) / Piece;
constexpr int32_t Window = 128;                // bytes one two-register byte permute reaches

struct Plan {
  YccLayout layout{};
  int32_t width = 0;
  int32_t pieces = 0;  // 0: no plan
  // Output pixels [k * Piece, ...) come from picture columns base[k] +
  // index[k][2 x] (the odd bytes are unused: a gather puts each sample in
  // the low byte of a 16-bit lane and clears the high one).
  int32_t base[MaxPieces];
  alignas(64) uint8_t index[MaxPieces][64];
};
Plan plan;

bool avoid = false;

// The order of a piece's output bytes: byte 3p is red p, 3p + 1 blue p,
// 3p + 2 green p. They are gathered from red and blue packed together
// (bytes 0-63 of the permute's input: in each 16 bytes, 8 reds then the 8
// blues of the same pixels) and green packed on its own (bytes 64-95:
// pixels 0-7, 16-23, 8-15, 24-31).
struct OutputOrder {
  alignas(64) uint8_t bytes[2][64];
  constexpr OutputOrder() : bytes{} {
    constexpr int32_t GreenGroup[4] = {0, 16, 8, 24};
    for (int32_t t = 0; t < 96; ++t) {
      const int32_t p = t / 3;
      const int32_t c = t % 3;
      const int32_t packed = 16 * (p / 8) + p % 8;
      const int32_t green = 64 + GreenGroup[p / 8] + p % 8;
      const int32_t from = c == 0 ? packed : c == 1 ? packed + 8 : green;
      bytes[t / 64][t % 64] = static_cast<uint8_t>(from);
    }
  }
};
constexpr OutputOrder Order;

#if defined(__x86_64__)
#define MIRVO_YCC_TARGET __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi")))

MIRVO_YCC_TARGET inline __m512i Widen(const JSAMPLE* p) {
  return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// One chroma row halved across, brought to full width: the library's fancy
// upsampling. Each output sample is (3 x nearer sum + other sum + bias) >>
// 4 with sums of 3 x nearer row + far row (halved down too) or 4 x the row
// (halved across only); the first and last outputs take their own sum as
// the other one. Writes 2n samples and up to 62 more (scratch slack).
MIRVO_YCC_TARGET void UpsampleAcross(uint8_t* out, const JSAMPLE* near, const JSAMPLE* far,
                                     int32_t n, bool down, int16_t* sums) {
  // sums[0] and sums[n + 1] repeat the edge sums.
  int16_t* s = sums + 1;
  for (int32_t m = 0; m < n; m += 32) {
    const __m512i a = Widen(near + m);
    const __m512i sum = down ? _mm512_add_epi16(_mm512_add_epi16(_mm512_add_epi16(a, a), a),
                                                Widen(far + m))
                             : _mm512_slli_epi16(a, 2);
    _mm512_storeu_si512(s + m, sum);
  }
  s[-1] = s[0];
  s[n] = s[n - 1];
  // Halved down: the output before the sample rounds with 8, the one
  // after it with 7; across only, with 4 and 8 (the library's (3a + b + 1)
  // >> 2 and (3a + b + 2) >> 2 on sums of 4a).
  const __m512i before_bias = _mm512_set1_epi16(down ? 8 : 4);
  const __m512i after_bias = _mm512_set1_epi16(down ? 7 : 8);
  for (int32_t m = 0; m < n; m += 32) {
    const __m512i here = _mm512_loadu_si512(s + m);
    const __m512i triple = _mm512_add_epi16(_mm512_add_epi16(here, here), here);
    const __m512i before = _mm512_srli_epi16(
        _mm512_add_epi16(triple, _mm512_add_epi16(_mm512_loadu_si512(s + m - 1), before_bias)), 4);
    const __m512i after = _mm512_srli_epi16(
        _mm512_add_epi16(triple, _mm512_add_epi16(_mm512_loadu_si512(s + m + 1), after_bias)), 4);
    // Each 16-bit lane holds the pair of outputs, before in its low byte.
    _mm512_storeu_si512(out + 2 * m, _mm512_or_si512(before, _mm512_slli_epi16(after, 8)));
  }
}

// One chroma row halved down only: 3/4 of the nearer row and 1/4 of the
// far one, (3a + b + bias) >> 2 with bias 1 above and 2 below. Writes up
// to 31 samples past width.
MIRVO_YCC_TARGET void UpsampleDown(uint8_t* out, const JSAMPLE* near, const JSAMPLE* far,
                                   int32_t width, bool below) {
  const __m512i bias = _mm512_set1_epi16(below ? 2 : 1);
  for (int32_t x = 0; x < width; x += 32) {
    const __m512i a = Widen(near + x);
    const __m512i sum = _mm512_add_epi16(_mm512_add_epi16(_mm512_add_epi16(a, a), a),
                                         _mm512_add_epi16(Widen(far + x), bias));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        _mm512_cvtepi16_epi8(_mm512_srli_epi16(sum, 2)));
  }
}

// (x + 32768) >> 16 for x = a * c, done as the high half of the product
// plus the carry the low half's top bit gives: exact for every 16-bit a.
MIRVO_YCC_TARGET inline __m256i RoundedHigh(__m256i a, __m256i c) {
  return _mm256_add_epi16(_mm256_mulhi_epi16(a, c),
                          _mm256_srli_epi16(_mm256_mullo_epi16(a, c), 15));
}

// Red, blue and green of 16 pixels from their luma and centred chroma in
// 16-bit lanes: red = y + round(1.402 v), blue = y + round(1.772 u),
// green = y + round(-0.34414 u - 0.71414 v) with the library's single
// rounding. The library's constants are in 16-bit fixed point, less what
// is added as whole multiples (1.402 - 1, 1.772 - 2, 0.71414 - 1).
// The multiplications are done 16 pixels at a time on purpose: on many
// processors 64-byte multiplications lower the clock of the whole core for
// a while, and the entropy decoding that follows would run slower.
struct Rgb16 {
  __m256i red_blue;  // packed bytes: 8 reds, 8 blues, 8 reds, 8 blues
  __m256i green;     // 16-bit lanes, not yet limited
};

MIRVO_YCC_TARGET inline Rgb16 ToRgb(__m256i y, __m256i u, __m256i v) {
  const __m256i red = _mm256_add_epi16(_mm256_add_epi16(y, v),
                                       RoundedHigh(v, _mm256_set1_epi16(26345)));
  const __m256i blue = _mm256_add_epi16(_mm256_add_epi16(y, _mm256_add_epi16(u, u)),
                                        RoundedHigh(u, _mm256_set1_epi16(-14942)));
  const __m256i factors =
      _mm256_set1_epi32(static_cast<int32_t>((18734u << 16) | static_cast<uint16_t>(-22554)));
  const __m256i half = _mm256_set1_epi32(1 << 15);
  const __m256i green_low = _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(u, v), factors), half), 16);
  const __m256i green_high = _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(u, v), factors), half), 16);
  const __m256i green =
      _mm256_add_epi16(_mm256_sub_epi16(y, v), _mm256_packs_epi32(green_low, green_high));
  // Limited to 0..255 by the packing.
  return {_mm256_packus_epi16(red, blue), green};
}

// A piece's samples of one row, gathered from its window, one in each
// 16-bit lane.
MIRVO_YCC_TARGET inline __m512i Gather(const JSAMPLE* row, int32_t base, __m512i index) {
  const JSAMPLE* window = row + base;
  return _mm512_maskz_permutex2var_epi8(0x5555555555555555ull, _mm512_loadu_si512(window), index,
                                        _mm512_loadu_si512(window + 64));
}

MIRVO_YCC_TARGET inline __m256i Low(__m512i v) { return _mm512_castsi512_si256(v); }

MIRVO_YCC_TARGET inline __m256i High(__m512i v) { return _mm512_extracti64x4_epi64(v, 1); }

template <bool Mapped>
MIRVO_YCC_TARGET void Convert(uint8_t* out, const YccRowSources& from, bool below,
                              const uint8_t* table, uint8_t* scratch) {
  const YccLayout& layout = plan.layout;
  // The chroma rows at full width.
  const JSAMPLE* cb = from.cb_near;
  const JSAMPLE* cr = from.cr_near;
  const int32_t stride = layout.width + 2 * Window;
  if (layout.half_across) {
    auto* sums = reinterpret_cast<int16_t*>(scratch + 2 * stride);
    UpsampleAcross(scratch, from.cb_near, from.cb_far, layout.chroma_width, layout.half_down,
                   sums);
    UpsampleAcross(scratch + stride, from.cr_near, from.cr_far, layout.chroma_width,
                   layout.half_down, sums);
    cb = scratch;
    cr = scratch + stride;
  } else if (layout.half_down) {
    UpsampleDown(scratch, from.cb_near, from.cb_far, layout.width, below);
    UpsampleDown(scratch + stride, from.cr_near, from.cr_far, layout.width, below);
    cb = scratch;
    cr = scratch + stride;
  }

  WideTable lookup{};
  if (Mapped) lookup = LoadWideTable(table);
  const __m512i order0 = _mm512_load_si512(Order.bytes[0]);
  const __m512i order1 = _mm512_load_si512(Order.bytes[1]);
  const __m512i centre = _mm512_set1_epi16(128);

  for (int32_t k = 0, x = 0; k < plan.pieces; ++k, x += Piece) {
    const __m512i index = _mm512_load_si512(plan.index[k]);
    const int32_t base = plan.base[k];
    const __m512i y = Gather(from.luma, base, index);
    const __m512i u = _mm512_sub_epi16(Gather(cb, base, index), centre);
    const __m512i v = _mm512_sub_epi16(Gather(cr, base, index), centre);
    const Rgb16 low = ToRgb(Low(y), Low(u), Low(v));
    const Rgb16 high = ToRgb(High(y), High(u), High(v));
    __m512i red_blue =
        _mm512_inserti64x4(_mm512_castsi256_si512(low.red_blue), high.red_blue, 1);
    __m512i greens = _mm512_castsi256_si512(_mm256_packus_epi16(low.green, high.green));
    if (Mapped) {
      red_blue = MapBytes(red_blue, lookup);
      greens = MapBytes(greens, lookup);
    }
    const int32_t bytes = std::min(Piece, plan.width - x) * 3;
    uint8_t* at = out + x * 3;
    _mm512_mask_storeu_epi8(at, ~0ull >> (64 - std::min(bytes, 64)),
                            _mm512_permutex2var_epi8(red_blue, order0, greens));
    if (bytes > 64) {
      _mm512_mask_storeu_epi8(at + 64, ~0ull >> (128 - bytes),
                              _mm512_permutex2var_epi8(red_blue, order1, greens));
    }
  }
}
#endif

}  // namespace

bool YccRowsSuit(const jpeg_decompress_struct& cinfo) {
  if (avoid || !HaveWidePermutes()) return false;
  if (cinfo.jpeg_color_space != JCS_YCbCr || cinfo.out_color_space != JCS_RGB ||
      cinfo.num_components != 3 || !cinfo.do_fancy_upsampling || cinfo.CCIR601_sampling ||
      cinfo.quantize_colors || cinfo.scale_num != cinfo.scale_denom) {
    return false;
  }
  const jpeg_component_info* c = cinfo.comp_info;
  const int h = cinfo.max_h_samp_factor;
  const int v = cinfo.max_v_samp_factor;
  if (h < 1 || h > 2 || v < 1 || v > 2) return false;
  if (c[0].h_samp_factor != h || c[0].v_samp_factor != v) return false;
  for (int i = 1; i < 3; ++i) {
    if (c[i].h_samp_factor != 1 || c[i].v_samp_factor != 1) return false;
  }
  if (cinfo.image_width == 0 || cinfo.image_height == 0) return false;
  // The library upsamples chroma rows of one or two samples plainly.
  return h == 1 || c[1].downsampled_width > 2;
}

YccLayout YccLayoutOf(const jpeg_decompress_struct& cinfo) {
  YccLayout layout{};
  layout.half_across = cinfo.max_h_samp_factor == 2;
  layout.half_down = cinfo.max_v_samp_factor == 2;
  layout.chroma_width = static_cast<int32_t>(cinfo.comp_info[1].downsampled_width);
  layout.width = static_cast<int32_t>(cinfo.image_width);
  return layout;
}

bool PlanYccRows(const YccLayout& layout, const int32_t* steps, int32_t width) {
  plan.pieces = 0;
  plan.layout = layout;
  plan.width = width;
  if (avoid || !HaveWidePermutes() || width <= 0 || width > RowBufferPixels) return false;
  static int32_t column[RowBufferPixels];
  int32_t c = 0;
  for (int32_t x = 0; x < width; ++x) {
    if (c < 0 || c >= layout.width) return false;
    column[x] = c;
    if (x + 1 < width) c += steps[x];
  }
  const int32_t pieces = (width + Piece - 1) / Piece;
  for (int32_t k = 0; k < pieces; ++k) {
    const int32_t start = k * Piece;
    const int32_t end = std::min(start + Piece, width);
    const auto [lo, hi] = std::minmax_element(column + start, column + end);
    if (*hi - *lo >= Window) return false;
    plan.base[k] = *lo;
    std::memset(plan.index[k], 0, sizeof plan.index[k]);
    for (int32_t x = start; x < end; ++x) {
      plan.index[k][2 * (x - start)] = static_cast<uint8_t>(column[x] - *lo);
    }
  }
  plan.pieces = pieces;
  return true;
}

int32_t YccScratchBytes(const YccLayout& layout) {
  // Two full-width chroma rows with a window's slack each, then the sums
  // of one chroma row with their edge copies and a step's overrun.
  return 2 * (layout.width + 2 * Window) + 2 * (layout.chroma_width + 2 + 64);
}

void YccToResampledRow(uint8_t* out, const YccRowSources& from, bool below,
                       const uint8_t* table, uint8_t* scratch) {
#if defined(__x86_64__)
  if (plan.pieces == 0) return;
  if (table != nullptr) {
    Convert<true>(out, from, below, table, scratch);
  } else {
    Convert<false>(out, from, below, table, scratch);
  }
#else
  (void)out, (void)from, (void)below, (void)table, (void)scratch;
#endif
}

void AvoidYccRows(bool avoid_them) { avoid = avoid_them; }
