// Nearest-pen search of the engine: the pens of one line (or a sprite
// palette) laid out once, then searched for every pixel. The rule is that of
// the whole conversion: the smallest integer squared RGB distance, the lowest
// index on ties, so an exact match (distance 0) wins and its first
// occurrence is taken.
//
// Distance and index are folded into one key, distance x 16 + index, and the
// search is a plain minimum over 16 keys, four lanes at a time. Every step is
// exact in single precision: components are integers 0..255, distances stay
// below 195076 and keys below 2^22.
#pragma once
#include <cstdint>
#include <cstring>

#include "convert/float4.h"
#include "convert/records.h"

struct PenTable {
  alignas(16) float r[PENS];
  alignas(16) float g[PENS];
  alignas(16) float b[PENS];
  alignas(16) float tag[PENS];          // the index, plus 2^27 for entries beyond the count
  alignas(16) float colour[PENS][4];    // R, G, B, 0 of each entry, for the error
  uint8_t pixelPair[PENS][8];           // R, G, B, R, G, B: the entry as two picture pixels
};

// Takes the first `count` entries of the palette; a count of 0 leaves pen 0
// as the only candidate.
inline void PreparePenTable(PenTable& table, const Rgb* palette, int count) {
  for (int i = 0; i < PENS; ++i) {
    const bool used = i < count || i == 0;
    const Rgb c = palette[i];
    table.r[i] = c.r;
    table.g[i] = c.g;
    table.b[i] = c.b;
    table.tag[i] = static_cast<float>(i) + (used ? 0.0f : 134217728.0f);
    table.colour[i][0] = c.r;
    table.colour[i][1] = c.g;
    table.colour[i][2] = c.b;
    table.colour[i][3] = 0.0f;
    const uint8_t pair[8] = {c.r, c.g, c.b, c.r, c.g, c.b, 0, 0};
    std::memcpy(table.pixelPair[i], pair, sizeof pair);
  }
}

// `wanted` holds integer-valued R, G, B in lanes 0..2 (lane 3 is ignored).
inline int NearestPen(const PenTable& table, F4 wanted) {
  const F4 r = Broadcast4<0>(wanted), g = Broadcast4<1>(wanted), b = Broadcast4<2>(wanted);
  const F4 sixteen = Splat4(16.0f);
  F4 key[4];
  for (int q = 0; q < 4; ++q) {
    const F4 dr = r - Load4(table.r + 4 * q);
    const F4 dg = g - Load4(table.g + 4 * q);
    const F4 db = b - Load4(table.b + 4 * q);
    key[q] = (dr * dr + dg * dg + db * db) * sixteen + Load4(table.tag + 4 * q);
  }
  return MinLaneAsInt(Min4(Min4(key[0], key[1]), Min4(key[2], key[3]))) & (PENS - 1);
}

inline int NearestPen(const PenTable& table, int r, int g, int b) {
  return NearestPen(table, Make4(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), 0.0f));
}
