// Per-line palettes. The first pass picks each line's colours: lines 0 and 1
// share one reduced palette (grown from the lines below when it has fewer than
// 16 colours), every later line keeps the twelve colours of the line above
// that its pixels use most and lets the reduction add the rest. The pen step,
// run line by line inside the line loop, puts each line's colours on pens so
// that at most four pens change from the line above, and records those four
// writes for the raster code.
#include <bit>
#include <cstdio>
#include <cstring>

#include "convert/engine_internal.h"
#include "convert/pen_search.h"
#include "gfx/wide_kernels.h"
#include "gfx/rgb_split.h"

#if VELMORA_HAS_WIDE
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The integer mean of the two picture pixels of a mode-0 pixel (six bytes
// from p). On little-endian machines all three channels at once: the low
// bits of each byte's sum come from a & b, the rest from (a ^ b) / 2, with
// the bit that would cross into the byte below masked off.
inline Rgb PairMean(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + 2, 4);
    a &= 0xFFFFFFu;
    b >>= 8;
    const uint32_t m = (a & b) + (((a ^ b) >> 1) & 0x7F7F7Fu);
    return Rgb{static_cast<uint8_t>(m), static_cast<uint8_t>(m >> 8), static_cast<uint8_t>(m >> 16)};
  } else {
    return Rgb{static_cast<uint8_t>((p[0] + p[3]) >> 1), static_cast<uint8_t>((p[1] + p[4]) >> 1),
               static_cast<uint8_t>((p[2] + p[5]) >> 1)};
  }
}

// A mode-0 pixel fully covered by sprites is shown by them, not by the pens.
inline bool TakesPart(const LineRecord& line, int Z) {
  return !(line.coverage[2 * Z] && line.coverage[2 * Z + 1]);
}

// The colour list of line L, its mode-0 pixels downsampled; returns its
// length. Each mean is written at the end of the list and kept there only if
// the pixel takes part.
int BuildColourList(const ConversionState& state, int L, Rgb* list) {
  const uint8_t* row = state.workPicture() + L * PICTURE_WIDTH * 3;
  const LineRecord& line = state.lineRecords[L];
  int length = 0;
  for (int Z = 0; Z < MODE0_PIXELS; ++Z) {
    list[length] = PairMean(row + Z * 6);
    length += TakesPart(line, Z) ? 1 : 0;
  }
  return length;
}

// Lines 0 and 1 together, their pixels interleaved column by column.
int BuildTopColourList(const ConversionState& state, Rgb* list) {
  const uint8_t* row0 = state.workPicture();
  const uint8_t* row1 = row0 + PICTURE_WIDTH * 3;
  const LineRecord& line0 = state.lineRecords[0];
  const LineRecord& line1 = state.lineRecords[1];
  int length = 0;
  for (int Z = 0; Z < MODE0_PIXELS; ++Z) {
    list[length] = PairMean(row0 + Z * 6);
    length += TakesPart(line0, Z) ? 1 : 0;
    list[length] = PairMean(row1 + Z * 6);
    length += TakesPart(line1, Z) ? 1 : 0;
  }
  return length;
}

inline uint32_t PackedColour(Rgb c) { return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16; }

// How many of the colours each pen of the table would take, pens 0..pens-1
// being the only candidates (the table's count). Two sets of counts, so that
// neighbouring colours on one pen do not wait for each other's increment.
void CountPenUseBaseline(const PenTable& table, const Rgb* colours, int count, int32_t* use) {
  std::array<int32_t, PENS> sets[2] = {};
  for (int i = 0; i < count; ++i) ++sets[i & 1][NearestPen(table, colours[i].r, colours[i].g, colours[i].b)];
  for (int p = 0; p < PENS; ++p) use[p] = sets[0][p] + sets[1][p];
}

#if VELMORA_HAS_WIDE
// Eight colours to a vector, one pen after the other: the keys of NearestPen
// (16 |p|^2 + index + bias - 32 p.w) by fused multiply-adds, exact because
// every value of a pen in use is an integer below 2^24, and their minimum.
// Pens beyond the count never win, so they are not looked at. The last
// colours that fill no vector go through NearestPen itself.
VELMORA_WIDE void CountPenUseWide(const PenTable& table, int pens, const Rgb* colours, int count, int32_t* use) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(colours);
  std::array<int32_t, PENS> sets[4] = {};
  // Colours v * 8 .. v * 8 + 7 as three channels of eight floats.
  auto split = [&](int v, __m256* channel) VELMORA_WIDE {
    __m256i lanes[3];
    SplitEightRgb(bytes + v * 24, lanes);
    for (int k = 0; k < 3; ++k) channel[k] = _mm256_cvtepi32_ps(lanes[k]);
  };
  // The pen of each lane from the bits of its smallest key (see kPenKeyBias).
  auto tally = [&](const __m256& best) VELMORA_WIDE {
    alignas(32) int32_t pen[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(pen),
                       _mm256_and_si256(_mm256_castps_si256(best), _mm256_set1_epi32(PENS - 1)));
    for (int l = 0; l < 8; ++l) ++sets[l & 3][pen[l]];
  };
  // Two groups of eight per pass over the pens, so that each pen is read
  // once for sixteen colours.
  const int whole = count / 8;
  int v = 0;
  for (; v + 1 < whole; v += 2) {
    __m256 c0[3], c1[3];
    split(v, c0);
    split(v + 1, c1);
    __m256 best0 = _mm256_set1_ps(3.0e9f), best1 = best0;
    for (int q = 0; q < pens; ++q) {
      const __m256 r = _mm256_broadcast_ss(&table.r32[q]), g = _mm256_broadcast_ss(&table.g32[q]);
      const __m256 b = _mm256_broadcast_ss(&table.b32[q]), tag = _mm256_broadcast_ss(&table.tag[q]);
      const __m256 key0 = _mm256_fnmadd_ps(b, c0[2], _mm256_fnmadd_ps(g, c0[1], _mm256_fnmadd_ps(r, c0[0], tag)));
      const __m256 key1 = _mm256_fnmadd_ps(b, c1[2], _mm256_fnmadd_ps(g, c1[1], _mm256_fnmadd_ps(r, c1[0], tag)));
      best0 = _mm256_min_ps(best0, key0);
      best1 = _mm256_min_ps(best1, key1);
    }
    tally(best0);
    tally(best1);
  }
  for (; v < whole; ++v) {
    __m256 c0[3];
    split(v, c0);
    __m256 best = _mm256_set1_ps(3.0e9f);
    for (int q = 0; q < pens; ++q) {
      __m256 key = _mm256_fnmadd_ps(_mm256_broadcast_ss(&table.r32[q]), c0[0], _mm256_broadcast_ss(&table.tag[q]));
      key = _mm256_fnmadd_ps(_mm256_broadcast_ss(&table.g32[q]), c0[1], key);
      key = _mm256_fnmadd_ps(_mm256_broadcast_ss(&table.b32[q]), c0[2], key);
      best = _mm256_min_ps(best, key);
    }
    tally(best);
  }
  for (int i = whole * 8; i < count; ++i) ++sets[i & 3][NearestPen(table, colours[i].r, colours[i].g, colours[i].b)];
  for (int p = 0; p < PENS; ++p) use[p] = sets[0][p] + sets[1][p] + sets[2][p] + sets[3][p];
}
#endif

// `pens` is the count the table was prepared with.
void CountPenUse(const PenTable& table, int pens, const Rgb* colours, int count, int32_t* use) {
#if VELMORA_HAS_WIDE
  if (WideKernelsInUse()) {
    CountPenUseWide(table, pens < 1 ? 1 : (pens > PENS ? PENS : pens), colours, count, use);
    return;
  }
#endif
  CountPenUseBaseline(table, colours, count, use);
}

bool AmongFirst(const std::array<Rgb, PENS>& palette, int count, Rgb colour) {
  for (int i = 0; i < count; ++i)
    if (palette[i] == colour) return true;
  return false;
}

}  // namespace

Status FailPenPlacement() {
  std::fputs("FATAL -> have to fix this!\n", stdout);
  std::fflush(stdout);
  return Status::Failure(PEN_PLACEMENT_FAILURE_STATUS);
}

Status ComputeLinePalettes(ConversionState& state) {
  const Status reduceFailed = Status::Failure(COLOR_REDUCE_FAILURE_STATUS);  // the guard has printed why
  LineRecord* lines = state.lineRecords.data();
  // Scratch: the pixels taking part in a reduction, the palette handed to
  // it, and the pen use counts of the line above.
  std::array<Rgb, 2 * PICTURE_WIDTH> colourList{};
  std::array<Rgb, PENS> workPalette{};
  std::array<int32_t, PENS> penUse{};
  const int top = BuildTopColourList(state, colourList.data());
  int m = ColorReduce(colourList.data(), top, lines[0].palette.data(), 0);
  if (m < 0) return reduceFailed;
  lines[0].paletteCount = m;
  lines[1].paletteCount = m;
  lines[1].palette = lines[0].palette;

  for (int U = 2; U < PICTURE_HEIGHT; ++U) {
    const int c = BuildColourList(state, U, colourList.data());

    // Growth of the shared top palette with the first new colours found
    // below; once it is full every line from 2 is computed again against it.
    // Line 0 keeps its first count, line 1 follows the growth.
    if (m < PENS) {
      const int n = ColorReduce(colourList.data(), c, workPalette.data(), 0);
      if (n < 0) return reduceFailed;
      for (int j = 0; j < n && m < PENS; ++j) {
        if (AmongFirst(lines[0].palette, m, workPalette[j])) continue;
        lines[0].palette[m] = workPalette[j];
        ++m;
        lines[1].paletteCount = m;
        lines[1].palette = lines[0].palette;
      }
      if (m == PENS) {
        U = 1;  // the loop's increment makes it line 2
        continue;
      }
    }

    // How many of this line's pixels each pen of the line above would take.
    const LineRecord& above = lines[U - 1];
    const int k = above.paletteCount;
    PenTable table;
    PreparePenTable(table, above.palette.data(), k);
    CountPenUse(table, k, colourList.data(), c, penUse.data());

    // Keep the twelve most used: the least used (lowest index on ties) is
    // replaced by the last entry until twelve remain.
    workPalette = above.palette;
    int n = k;
    while (n > 12) {
      int least = 0;
      int32_t leastUse = penUse[0];
      for (int i = 1; i < n; ++i) {
        if (penUse[i] < leastUse) {
          least = i;
          leastUse = penUse[i];
        }
      }
      workPalette[least] = workPalette[n - 1];
      penUse[least] = penUse[n - 1];
      --n;
    }

    lines[U].paletteCount = ColorReduce(colourList.data(), c, workPalette.data(), n);
    if (lines[U].paletteCount < 0) return reduceFailed;
    lines[U].palette = workPalette;
  }
  return Status();
}

Status LinePaletteStep(ConversionState& state, int X) {
  LineRecord* lines = state.lineRecords.data();
  if (X == 0) {
    for (int p = 0; p < PENS; ++p) state.initialPens[p] = colourWord(lines[0].palette[p]);
    return Status();
  }
  if (X == 1) return Status();  // shown with the pens of line 0

  const auto& prev = lines[X - 1].palette;  // already in pen order
  const auto& fresh = lines[X].palette;     // first-pass colours
  LineRecord& line = lines[X];
  std::array<Rgb, PENS> remap = prev;  // the pens of this line as they are placed
  uint32_t prevKey[PENS], freshKey[PENS];
  for (int i = 0; i < PENS; ++i) {
    prevKey[i] = PackedColour(prev[i]);
    freshKey[i] = PackedColour(fresh[i]);
  }

  // Colours already on a pen stay there; duplicates match pens in order.
  // Bit p of `taken` is pen p, bit j of `placed` entry j.
  unsigned taken = 0, placed = 0;
#if defined(__SSE2__)
  __m128i prevQuad[PENS / 4];
  for (int q = 0; q < PENS / 4; ++q) prevQuad[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prevKey + 4 * q));
#endif
  for (int j = 0; j < PENS; ++j) {
    unsigned same = 0;  // bit p: pen p holds entry j's colour
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi32(static_cast<int>(freshKey[j]));
    for (int q = 0; q < PENS / 4; ++q)
      same |= static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(prevQuad[q], wanted))))
              << (4 * q);
#else
    for (int p = 0; p < PENS; ++p) same |= (prevKey[p] == freshKey[j] ? 1u : 0u) << p;
#endif
    same &= ~taken;
    if (same) {
      taken |= same & (0u - same);  // the lowest such pen
      placed |= 1u << j;
    }
  }

  // The four writes go to the lowest free pens, new colours in entry order;
  // when fewer than four pens change, the rest rewrite pen 0 with its colour.
  for (int w = 0; w < 4; ++w) {
    if (taken == 0xFFFFu) {
      for (int f = w; f < 4; ++f) {
        line.rasterAddress[f] = PEN_REGISTER;
        line.rasterColour[f] = colourWord(remap[0]);
      }
      break;
    }
    if (placed == 0xFFFFu) return FailPenPlacement();  // free pens always equal unplaced entries
    const int p = std::countr_zero(~taken);
    const int j = std::countr_zero(~placed);
    remap[p] = fresh[j];
    taken |= 1u << p;
    placed |= 1u << j;
    line.rasterAddress[w] = PEN_REGISTER + 2 * p;
    line.rasterColour[w] = colourWord(fresh[j]);
  }
  line.palette = remap;
  return Status();
}
