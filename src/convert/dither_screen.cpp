// The line loop of a conversion pass: for each line, the pen step, then
// Floyd-Steinberg error diffusion over the 192 mode-0 pixels (the error scaled
// by ditherStrength), the mode-0 screen bytes, the result picture and the
// sprite pixels of the line. Works on four rows of float errors (three lines
// in flight) and allocates nothing. The loop itself is in line_loop_body.inc,
// compiled here twice: as baseline code and for AVX2, chosen at run time.
#include <cstring>

#include "convert/diffusion.h"
#include "convert/engine_internal.h"
#include "convert/pen_search.h"
#include "gfx/wide_kernels.h"

#if VELMORA_HAS_WIDE
#include <immintrin.h>
#endif

namespace {

// Mode-0 bit positions of a pen as the left pixel of a byte; the right pixel
// uses the same bits shifted right by one.
constexpr uint8_t LeftPixelBits(int pen) {
  return static_cast<uint8_t>(((pen & 1) ? 0x80 : 0) | ((pen & 2) ? 0x08 : 0) |
                              ((pen & 4) ? 0x20 : 0) | ((pen & 8) ? 0x02 : 0));
}

}  // namespace

uint8_t PackMode0Byte(int leftPen, int rightPen) {
  return static_cast<uint8_t>(LeftPixelBits(leftPen) | (LeftPixelBits(rightPen) >> 1));
}

int ScreenLinePen(const uint8_t* lineBytes, int Z) {
  // The left pixel's bits p0..p3 are 7, 3, 5, 1; the right one's one lower.
  const int byte = lineBytes[Z >> 1] << (Z & 1);
  return ((byte >> 7) & 1) | (((byte >> 3) & 1) << 1) | (((byte >> 5) & 1) << 2) | (((byte >> 1) & 1) << 3);
}

int ShownScreenPen(const ConversionState& state, int X, int Z) {
  const LineRecord& line = state.lineRecords[X];
  if (line.coverage[2 * Z] != 0 && line.coverage[2 * Z + 1] != 0) return -1;
  return ScreenLinePen(state.screenImage.data() + ScreenLineOffset(X), Z);
}

namespace {

// Lines in flight: see RunLines.
constexpr int kInFlight = 3;
static_assert(PICTURE_HEIGHT % kInFlight == 0, "lines go through in whole groups");

// Error rows of the lines in flight and the one below them: per mode-0 pixel
// its value plus the error diffused into it, as R, G, B and a fourth lane
// kept at 0 (for four-lane access). Scratch of one line loop.
struct alignas(16) ErrorRows {
  std::array<std::array<float, MODE0_PIXELS * 4>, kInFlight + 1> row;
};

namespace baseline {
#define LINE_LOOP_WIDE 0
#include "convert/line_loop_body.inc"
#undef LINE_LOOP_WIDE
}  // namespace baseline

#if VELMORA_HAS_WIDE
// Every function of the region compiled for AVX2 (and not FMA).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace wide {
#define LINE_LOOP_WIDE 1
#include "convert/line_loop_body.inc"
#undef LINE_LOOP_WIDE
}  // namespace wide
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
}  // namespace

Status ConvertLines(ConversionState& state) {
  ErrorRows rows{};
  SpritePens spritePens;
  PrepareSpritePens(state, spritePens);
#if VELMORA_HAS_WIDE
  if (WideKernelsInUse()) return wide::RunLines(state, rows, spritePens);
#endif
  return baseline::RunLines(state, rows, spritePens);
}
