// Resampling through a plan made once per picture; see resample.h.
#include "viewer/resample.h"

#include "common/cpu_features.h"
#include "viewer/wide_table.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr int32_t MaxBytes = RowBufferPixels * 3;
// Output bytes a piece is gathered from one window of 128 samples.
constexpr int32_t PieceSizes[] = {64, 32, 16};
constexpr int32_t Window = 128;

struct Plan {
  // The plain path's view of the plan.
  const int32_t* steps = nullptr;
  int32_t width = 0;
  bool grey = false;
  // The pieces: output bytes [k * piece, ...) come from samples base[k] +
  // index[k][j]. piece 0: no permuted path for this plan.
  int32_t piece = 0;
  int32_t pieces = 0;
  int32_t bytes = 0;
  int32_t base[MaxBytes / 16];
  alignas(64) uint8_t index[MaxBytes / 16][64];
};
Plan plan;

// Where each output byte's sample lies, from column 0's pixel.
int32_t SampleOf[MaxBytes];

bool avoid_permutes = false;

// The largest piece whose samples all lie within one window, or 0.
int32_t ChoosePiece(int32_t bytes) {
  for (int32_t piece : PieceSizes) {
    bool fits = true;
    for (int32_t start = 0; start < bytes && fits; start += piece) {
      const int32_t end = std::min(start + piece, bytes);
      const auto [lo, hi] = std::minmax_element(SampleOf + start, SampleOf + end);
      fits = *hi - *lo < Window;
    }
    if (fits) return piece;
  }
  return 0;
}

#if defined(__x86_64__)
// Gathers each piece from its window with one two-register byte permute,
// maps it through the table with two more and a blend on the top bit, and
// stores the piece's bytes.
template <bool Mapped>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void Permuted(uint8_t* out,
                                                                    const JSAMPLE* p,
                                                                    const uint8_t* table) {
  WideTable lookup{};
  if (Mapped) lookup = LoadWideTable(table);
  const int32_t piece = plan.piece;
  for (int32_t k = 0, at = 0; k < plan.pieces; ++k, at += piece) {
    const JSAMPLE* window = p + plan.base[k];
    const __m512i low = _mm512_loadu_si512(window);
    const __m512i high = _mm512_loadu_si512(window + 64);
    const __m512i index = _mm512_load_si512(plan.index[k]);
    __m512i v = _mm512_permutex2var_epi8(low, index, high);
    if (Mapped) v = MapBytes(v, lookup);
    const int32_t left = std::min(piece, plan.bytes - at);
    _mm512_mask_storeu_epi8(out + at, ~0ull >> (64 - left), v);
  }
}
#endif

}  // namespace

void PlanResampling(const int32_t* steps, int32_t width, bool grey) {
  plan.steps = steps;
  plan.width = width;
  plan.grey = grey;
  plan.piece = 0;
  plan.pieces = 0;
  plan.bytes = 0;
  if (width <= 0 || width > RowBufferPixels || !HaveWidePermutes()) return;

  const int32_t bytes = width * 3;
  int32_t offset = 0;
  for (int32_t x = 0; x < width; ++x) {
    SampleOf[3 * x] = offset;
    SampleOf[3 * x + 1] = grey ? offset : offset + 2;
    SampleOf[3 * x + 2] = grey ? offset : offset + 1;
    offset += steps[x];
  }
  // A row read from right to left starts at its last pixel: its pieces'
  // windows would begin before the row. The plain path takes it.
  if (*std::min_element(SampleOf, SampleOf + bytes) < 0) return;
  const int32_t piece = ChoosePiece(bytes);
  if (piece == 0) return;

  plan.piece = piece;
  plan.bytes = bytes;
  plan.pieces = (bytes + piece - 1) / piece;
  for (int32_t k = 0; k < plan.pieces; ++k) {
    const int32_t start = k * piece;
    const int32_t end = std::min(start + piece, bytes);
    const int32_t lo = *std::min_element(SampleOf + start, SampleOf + end);
    plan.base[k] = lo;
    std::memset(plan.index[k], 0, sizeof plan.index[k]);
    for (int32_t j = start; j < end; ++j) plan.index[k][j - start] = static_cast<uint8_t>(SampleOf[j] - lo);
  }
}

void ResamplePlanned(uint8_t* out, const JSAMPLE* p, const uint8_t* table) {
#if defined(__x86_64__)
  if (plan.piece != 0 && !avoid_permutes) {
    if (table != nullptr) {
      Permuted<true>(out, p, table);
    } else {
      Permuted<false>(out, p, nullptr);
    }
    return;
  }
#endif
  ResampleRow(out, p, plan.steps, plan.width, plan.grey, table);
}

bool ResamplingIsPermuted() { return plan.piece != 0 && !avoid_permutes; }

void AvoidPermutedResampling(bool avoid) { avoid_permutes = avoid; }
