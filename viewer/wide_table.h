// A 256-byte table held in four 64-byte registers, and 64 bytes at a time
// mapped through it (AVX-512 VBMI): two two-register byte permutes, one
// for each half of the table, and a blend on each byte's top bit. Used by
// the resampling and colour-conversion loops for finishing's gamma lookup.
#pragma once
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>

#define MIRVO_WIDE_TABLE_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))

struct WideTable {
  __m512i quarter[4];
};

MIRVO_WIDE_TABLE_TARGET inline WideTable LoadWideTable(const uint8_t* table) {
  WideTable t;
  for (int i = 0; i < 4; ++i) t.quarter[i] = _mm512_loadu_si512(table + 64 * i);
  return t;
}

MIRVO_WIDE_TABLE_TARGET inline __m512i MapBytes(__m512i v, const WideTable& t) {
  const __m512i low = _mm512_permutex2var_epi8(t.quarter[0], v, t.quarter[1]);
  const __m512i high = _mm512_permutex2var_epi8(t.quarter[2], v, t.quarter[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
}
#endif
