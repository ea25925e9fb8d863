// Eight packed RGB pixels (24 bytes) split into three channels of eight
// 32-bit lanes, for the AVX2 kernels of the colour routines. Callers must
// run it only where the processor has AVX2 (their own dispatch decides).
#pragma once
#include "gfx/wide_kernels.h"

#if VELMORA_HAS_WIDE
#include <immintrin.h>

#include <cstdint>

// Reads bytes p[0..23]; channel[0..2] get R, G and B of the eight pixels.
VELMORA_WIDE inline void SplitEightRgb(const uint8_t* p, __m256i channel[3]) {
  // Bytes of each channel within the first 16 bytes, then within the last 8.
  const __m128i pickLow[3] = {_mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                              _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                              _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)};
  const __m128i pickHigh[3] = {_mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, -1, -1, -1, -1, -1, -1, -1, -1),
                               _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, -1, -1, -1, -1, -1, -1, -1, -1),
                               _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, -1, -1, -1, -1, -1, -1, -1, -1)};
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
  for (int k = 0; k < 3; ++k)
    channel[k] = _mm256_cvtepu8_epi32(_mm_or_si128(_mm_shuffle_epi8(low, pickLow[k]), _mm_shuffle_epi8(high, pickHigh[k])));
}
#endif
