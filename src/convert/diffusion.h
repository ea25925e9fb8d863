// Floyd-Steinberg error diffusion over rows of mode-0 pixels, as the passes
// run it. A row holds four floats per mode-0 pixel: R, G and B (the pixel's
// value plus the error diffused into it so far) and a fourth lane kept at 0.
// A pixel's error goes in sixteenths to the next pixel along its line and to
// three pixels of the row below: behind, under and ahead. A line runs left
// to right, or, in a serpentine pass, odd lines right to left with the
// weights mirrored.
//
// Each share is computed as error x weight x (1 / 16) in single precision,
// lane by lane as the scalar expression would be; dividing by 16 instead
// gives the same bits, as 16 is a power of two. The shares of one pixel go
// to four different entries, so their order does not matter; the order of
// the pixels does, and is the caller's.
#pragma once
#include <cstdint>

#include "convert/conversion_state.h"
#include "convert/float4.h"

// Weights in sixteenths of the error, along the direction of the line.
struct DiffusionWeights {
  float ahead;        // the next pixel of the line
  float belowBehind;  // the row below, one pixel back
  float below;        // the row below, the same pixel
  float belowAhead;   // the row below, one pixel on
};
inline constexpr DiffusionWeights FLOYD_STEINBERG = {7.0f, 3.0f, 5.0f, 1.0f};
inline constexpr float DIFFUSE_SIXTEENTH = 1.0f / 16.0f;

// Adds `term` to the three colour lanes of a row entry (the fourth stays 0,
// since every term has 0 there).
inline void AddTo(float* entry, F4 term) { Store4(entry, Load4(entry) + term); }

// The share of `error` that one weight gives.
inline F4 ShareOf(F4 error, float weight) { return error * Splat4(weight) * Splat4(DIFFUSE_SIXTEENTH); }

// Diffuses the error (R, G, B, 0) of mode-0 pixel Z of a line running in
// `direction` (+1 left to right, -1 right to left) into `current`, the line's
// row, and `next`, the row below (null for the last line). Shares that would
// fall outside the line are dropped.
inline void DiffuseError(float* current, float* next, int Z, int direction, F4 error,
                         const DiffusionWeights& weights = FLOYD_STEINBERG) {
  const int ahead = Z + direction, behind = Z - direction;
  const bool aheadInside = ahead >= 0 && ahead < MODE0_PIXELS;
  if (aheadInside) AddTo(current + ahead * 4, ShareOf(error, weights.ahead));
  if (next == nullptr) return;
  if (behind >= 0 && behind < MODE0_PIXELS) AddTo(next + behind * 4, ShareOf(error, weights.belowBehind));
  AddTo(next + Z * 4, ShareOf(error, weights.below));
  if (aheadInside) AddTo(next + ahead * 4, ShareOf(error, weights.belowAhead));
}

// Line L's row as it starts: each mode-0 pixel the exact mean of its two
// picture pixels of the working picture.
inline void FillErrorRow(const ConversionState& state, int L, float* row) {
  const uint8_t* p = state.workPicture() + L * PICTURE_WIDTH * 3;
  const F4 half = Splat4(0.5f);
  for (int Z = 0; Z < MODE0_PIXELS; ++Z, p += 6)
    Store4(row + Z * 4, Make4(static_cast<float>(p[0] + p[3]), static_cast<float>(p[1] + p[4]),
                              static_cast<float>(p[2] + p[5]), 0.0f) *
                            half);
}
