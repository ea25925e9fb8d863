// The conversion engine: loading checks, image adjustments, line palettes,
// sprite overlay, dithering and screen encoding, and the whole pass.
#pragma once
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "convert/conversion_state.h"

// Loads the picture, checks it is RGB, cuts and resizes it to 384 x 270 and
// allocates the pictures and line records. Ends the process on failure.
void LoadPicture(ConversionState& state, const char* inputPath);
// The part of LoadPicture after decoding: logs the size, refuses a picture
// that is not RGB, cuts and resizes it and installs it.
void AcceptPicture(ConversionState& state, std::unique_ptr<PNGImage> image, const char* inputPath);

// Installs an already decoded 384 x 270 RGB picture as the working and
// pristine picture, with a zeroed result picture and zeroed line records
// (the end of loading; also how tests and benchmarks set up a state).
void InstallPicture(ConversionState& state, std::vector<uint8_t> picture);

// Rebuilds the working picture from the pristine one (sharpen, then contrast).
// Needs a loaded picture. Clears adjustPending, raises adjustRecomputePending.
void AdjustPicture(ConversionState& state);
// Fills contrastTable for an integer strength (slider value x 20).
void BuildContrastTable(ConversionState& state, int strength);

// Sprite overlay.
void SortAndGroupSprites(ConversionState& state);
void BuildSpriteGroups(ConversionState& state);
void ConvertSpritePixels(ConversionState& state, int X, int Z);

// Line palettes: first pass over all lines, then the per-line pen step.
void ComputeLinePalettes(ConversionState& state);
void LinePaletteStep(ConversionState& state, int X);
// The pen step's guard: a free pen with no colour left to place breaks the
// one-to-one matching of pens and entries. Prints the guard's message on
// standard output and ends the process with status -4.
[[noreturn]] void FailPenPlacement();

// Line loop: pens, error diffusion, screen bytes and sprite pixels.
void ConvertLines(ConversionState& state);
// One mode-0 screen byte holding two pens (left pixel, right pixel).
uint8_t PackMode0Byte(int leftPen, int rightPen);

// Puts back what a pass reads before writing: all line records and the
// pixels of every sprite record to zero, so that a pass never depends on the
// passes before it.
void ResetPassRecords(ConversionState& state);

// The whole conversion pass on the current working picture, no window needed:
// reset, sort and group the sprites, sprite palettes and coverage, line
// palettes, then the line loop.
void RunConversionPass(ConversionState& state);

// Sprites the engine works on: spriteCount bounded to the 16 records.
inline int ActiveSpriteCount(const ConversionState& state) {
  return state.spriteCount < 0 ? 0 : (state.spriteCount > MAX_SPRITES ? MAX_SPRITES : state.spriteCount);
}

// Offset of the first byte of picture line L (0..269) in screenImage: eight
// 2048-byte blocks of 96-byte lines per half, the second half from line 136.
inline int ScreenLineOffset(int L) {
  if (L < 136) return (L % 8) * 2048 + (L / 8) * LINE_BYTES;
  return SCREEN_HALF_BYTES + ((L - 136) % 8) * 2048 + ((L - 136) / 8) * LINE_BYTES;
}

// The first `count` entries of a palette laid out for the nearest-pen search:
// components as floats, and per entry its index, or a bias above every
// distance for entries beyond the count. A count of 0 leaves pen 0 as the
// only candidate.
struct PenTable {
  alignas(16) float r[PENS];
  alignas(16) float g[PENS];
  alignas(16) float b[PENS];
  alignas(16) float tag[PENS];  // index, + 2^27 when barred
};

inline void PreparePenTable(PenTable& table, const Rgb* palette, int count) {
  for (int i = 0; i < PENS; ++i) {
    const bool used = i < count || i == 0;
    table.r[i] = used ? palette[i].r : 0.0f;
    table.g[i] = used ? palette[i].g : 0.0f;
    table.b[i] = used ? palette[i].b : 0.0f;
    table.tag[i] = static_cast<float>(i) + (used ? 0.0f : 134217728.0f);
  }
}

// Index of the entry nearest to (r, g, b) (each 0..255): the smallest integer
// squared distance, lowest index on ties, so an exact match (distance 0)
// always wins and its first occurrence is taken. Distance and index are
// folded into one key, distance x 16 + index; every step is exact in single
// precision (keys stay below 2^22), so the search is a plain minimum over 16
// keys, four at a time where SSE2 is there.
inline int NearestPen(const PenTable& table, int r, int g, int b) {
#if defined(__SSE2__)
  const __m128 vr = _mm_set1_ps(static_cast<float>(r));
  const __m128 vg = _mm_set1_ps(static_cast<float>(g));
  const __m128 vb = _mm_set1_ps(static_cast<float>(b));
  const __m128 sixteen = _mm_set1_ps(16.0f);
  __m128 best = _mm_set1_ps(3.0e38f);
  for (int q = 0; q < PENS; q += 4) {
    const __m128 dr = _mm_sub_ps(vr, _mm_load_ps(table.r + q));
    const __m128 dg = _mm_sub_ps(vg, _mm_load_ps(table.g + q));
    const __m128 db = _mm_sub_ps(vb, _mm_load_ps(table.b + q));
    const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dr, dr), _mm_mul_ps(dg, dg)), _mm_mul_ps(db, db));
    best = _mm_min_ps(best, _mm_add_ps(_mm_mul_ps(d, sixteen), _mm_load_ps(table.tag + q)));
  }
  best = _mm_min_ps(best, _mm_shuffle_ps(best, best, _MM_SHUFFLE(1, 0, 3, 2)));
  best = _mm_min_ps(best, _mm_shuffle_ps(best, best, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvttss_si32(best) & (PENS - 1);
#else
  float best = 3.0e38f;
  for (int i = 0; i < PENS; ++i) {
    const float dr = static_cast<float>(r) - table.r[i], dg = static_cast<float>(g) - table.g[i],
                db = static_cast<float>(b) - table.b[i];
    const float key = (dr * dr + dg * dg + db * db) * 16.0f + table.tag[i];
    best = key < best ? key : best;
  }
  return static_cast<int>(best) & (PENS - 1);
#endif
}

// A diffused channel value as a wanted colour: truncated toward zero and
// clamped to 0..255. Compares before converting, so a runaway or undefined
// value never reaches the integer conversion.
inline int TruncateToByte(float v) {
  if (v >= 255.0f) return 255;
  if (v > 0.0f) return static_cast<int>(v);
  return 0;
}
