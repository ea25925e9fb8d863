// Nearest-pen search of the engine: the pens of one line (or a sprite
// palette) laid out once, then searched for every pixel. The rule is that of
// the whole conversion: the smallest integer squared RGB distance, the lowest
// index on ties, so an exact match (distance 0) wins and its first
// occurrence is taken.
//
// For a wanted colour w, |p - w|^2 = |p|^2 - 2 p.w + |w|^2, and |w|^2 is the
// same for every pen, so the pens are ranked by |p|^2 - 2 p.w alone. That and
// the index are folded into one key, 16 (|p|^2 - 2 p.w) + index, and the
// search is a plain minimum over 16 keys, four lanes at a time. Every value
// is an integer of magnitude below 2^23 (components 0..255), so single
// precision computes it exactly and the ranking, ties included, is that of
// the integer distances. The keys carry a bias of 3 * 2^22 (a multiple of
// 16): 16 (|p|^2 - 2 p.w) lies within +-16 * 195075 (|p|^2 - 2 p.w is
// |p - w|^2 - |w|^2), so every key of a pen in use lies in [2^23, 2^24),
// where a float's low mantissa bits are the integer's low bits and the
// index can be read from the bits of the minimum as well as from its value.
#pragma once
#include <cstdint>
#include <cstring>

#include "convert/float4.h"
#include "convert/records.h"

// Bias of every key (see above).
inline constexpr int kPenKeyBias = 3 << 22;

struct PenTable {
  alignas(16) float r32[PENS];          // 32 x R of each entry
  alignas(16) float g32[PENS];
  alignas(16) float b32[PENS];
  alignas(16) float tag[PENS];          // 16 |p|^2 + index + bias, plus 2^27 for entries beyond the count
  alignas(16) float colour[PENS][4];    // R, G, B, 0 of each entry, for the error
  uint8_t pixelPair[PENS][8];           // R, G, B, R, G, B: the entry as two picture pixels
};

// Takes the first `count` entries of the palette; a count of 0 leaves pen 0
// as the only candidate.
inline void PreparePenTable(PenTable& table, const Rgb* palette, int count) {
  for (int i = 0; i < PENS; ++i) {
    const bool used = i < count || i == 0;
    const Rgb c = palette[i];
    table.r32[i] = static_cast<float>(32 * c.r);
    table.g32[i] = static_cast<float>(32 * c.g);
    table.b32[i] = static_cast<float>(32 * c.b);
    const int square = c.r * c.r + c.g * c.g + c.b * c.b;
    table.tag[i] = static_cast<float>(16 * square + i + kPenKeyBias) + (used ? 0.0f : 134217728.0f);
    table.colour[i][0] = c.r;
    table.colour[i][1] = c.g;
    table.colour[i][2] = c.b;
    table.colour[i][3] = 0.0f;
    const uint8_t pair[8] = {c.r, c.g, c.b, c.r, c.g, c.b, 0, 0};
    std::memcpy(table.pixelPair[i], pair, sizeof pair);
  }
}

// `wanted` holds integer-valued R, G, B in 0..255 in lanes 0..2 (lane 3 is
// ignored).
inline int NearestPen(const PenTable& table, F4 wanted) {
  const F4 r = Broadcast4<0>(wanted), g = Broadcast4<1>(wanted), b = Broadcast4<2>(wanted);
  auto keys = [&](int q) {
    return Load4(table.tag + q) -
           (Load4(table.r32 + q) * r + Load4(table.g32 + q) * g + Load4(table.b32 + q) * b);
  };
  const F4 k0 = keys(0), k1 = keys(4), k2 = keys(8), k3 = keys(12);
  // The low four bits of the biased key 16m + i are i.
  return MinLaneAsInt(Min4(Min4(k0, k1), Min4(k2, k3))) & (PENS - 1);
}

inline int NearestPen(const PenTable& table, int r, int g, int b) {
  return NearestPen(table, Make4(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), 0.0f));
}
