// Four single-precision lanes for the line loop: one mode-0 pixel's error
// (R, G, B and an unused lane) or four pens at a time. SSE2 where the compiler
// offers it, plain arrays otherwise; each lane is computed exactly as the
// scalar expression would be, so both give the same bits.
#pragma once
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__SSE2__)

struct F4 {
  __m128 v;
};
inline F4 Load4(const float* p) { return {_mm_load_ps(p)}; }
inline void Store4(float* p, F4 a) { _mm_store_ps(p, a.v); }
inline F4 Splat4(float x) { return {_mm_set1_ps(x)}; }
inline F4 Make4(float a, float b, float c, float d) { return {_mm_setr_ps(a, b, c, d)}; }
inline F4 operator+(F4 a, F4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline F4 operator-(F4 a, F4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline F4 operator*(F4 a, F4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline F4 Min4(F4 a, F4 b) { return {_mm_min_ps(a.v, b.v)}; }
// Lane i of a copied to all four lanes.
template <int i>
inline F4 Broadcast4(F4 a) {
  return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(i, i, i, i))};
}
// Each lane clamped to 0..255 and truncated toward zero; NaN gives 0.
inline F4 ClampTruncate4(F4 a) {
  const __m128 clamped = _mm_min_ps(_mm_max_ps(a.v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
  return {_mm_cvtepi32_ps(_mm_cvttps_epi32(clamped))};
}
// The smallest lane, as an int (the lanes hold integer-valued keys).
inline int MinLaneAsInt(F4 a) {
  __m128 m = _mm_min_ps(a.v, _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(1, 0, 3, 2)));
  m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvttss_si32(m);
}

#else

struct F4 {
  float v[4];
};
inline F4 Load4(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
inline void Store4(float* p, F4 a) {
  for (int i = 0; i < 4; ++i) p[i] = a.v[i];
}
inline F4 Splat4(float x) { return {{x, x, x, x}}; }
inline F4 Make4(float a, float b, float c, float d) { return {{a, b, c, d}}; }
inline F4 operator+(F4 a, F4 b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}}; }
inline F4 operator-(F4 a, F4 b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}}; }
inline F4 operator*(F4 a, F4 b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}}; }
inline F4 Min4(F4 a, F4 b) {
  F4 r;
  for (int i = 0; i < 4; ++i) r.v[i] = b.v[i] < a.v[i] ? b.v[i] : a.v[i];
  return r;
}
template <int i>
inline F4 Broadcast4(F4 a) {
  return Splat4(a.v[i]);
}
inline F4 ClampTruncate4(F4 a) {
  F4 r;
  for (int i = 0; i < 4; ++i) {
    const float x = a.v[i];
    r.v[i] = x >= 255.0f ? 255.0f : (x > 0.0f ? static_cast<float>(static_cast<int>(x)) : 0.0f);
  }
  return r;
}
inline int MinLaneAsInt(F4 a) {
  float m = a.v[0];
  for (int i = 1; i < 4; ++i) m = a.v[i] < m ? a.v[i] : m;
  return static_cast<int>(m);
}

#endif
