// Per-line palettes. The first pass picks each line's colours: lines 0 and 1
// share one reduced palette (grown from the lines below when it has fewer than
// 16 colours), every later line keeps the twelve colours of the line above
// that its pixels use most and lets the reduction add the rest. The pen step,
// run line by line inside the line loop, puts each line's colours on pens so
// that at most four pens change from the line above, and records those four
// writes for the raster code.
#include <bit>
#include <cstdio>
#include <cstdlib>

#include "convert/engine.h"
#include "convert/pen_search.h"

namespace {

// Downsamples picture line L to mode-0 pixels, the integer mean of each pair.
void DownsampleLine(const ConversionState& state, int L, Rgb* out) {
  const uint8_t* row = state.workPicture() + L * PICTURE_WIDTH * 3;
  for (int Z = 0; Z < MODE0_PIXELS; ++Z) {
    const uint8_t* p = row + Z * 6;
    out[Z] = Rgb{static_cast<uint8_t>((p[0] + p[3]) >> 1), static_cast<uint8_t>((p[1] + p[4]) >> 1),
                 static_cast<uint8_t>((p[2] + p[5]) >> 1)};
  }
}

// A mode-0 pixel fully covered by sprites is shown by them, not by the pens.
inline bool TakesPart(const LineRecord& line, int Z) {
  return !(line.coverage[2 * Z] && line.coverage[2 * Z + 1]);
}

// The colour list of line L; returns its length.
int BuildColourList(ConversionState& state, int L) {
  Rgb* pixels = state.halfLine[0].data();
  DownsampleLine(state, L, pixels);
  const LineRecord& line = state.lineRecords[L];
  int length = 0;
  for (int Z = 0; Z < MODE0_PIXELS; ++Z)
    if (TakesPart(line, Z)) state.colourList[length++] = pixels[Z];
  return length;
}

// Lines 0 and 1 together, their pixels interleaved column by column.
int BuildTopColourList(ConversionState& state) {
  Rgb* pixels0 = state.halfLine[0].data();
  Rgb* pixels1 = state.halfLine[1].data();
  DownsampleLine(state, 0, pixels0);
  DownsampleLine(state, 1, pixels1);
  const LineRecord& line0 = state.lineRecords[0];
  const LineRecord& line1 = state.lineRecords[1];
  int length = 0;
  for (int Z = 0; Z < MODE0_PIXELS; ++Z) {
    if (TakesPart(line0, Z)) state.colourList[length++] = pixels0[Z];
    if (TakesPart(line1, Z)) state.colourList[length++] = pixels1[Z];
  }
  return length;
}

inline uint32_t PackedColour(Rgb c) { return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16; }

bool AmongFirst(const std::array<Rgb, PENS>& palette, int count, Rgb colour) {
  for (int i = 0; i < count; ++i)
    if (palette[i] == colour) return true;
  return false;
}

}  // namespace

void FailPenPlacement() {
  std::fputs("FATAL -> have to fix this!\n", stdout);
  std::fflush(stdout);
  std::exit(-4);
}

void ComputeLinePalettes(ConversionState& state) {
  LineRecord* lines = state.lineRecords.data();
  const int top = BuildTopColourList(state);
  int m = ColorReduce(state.colourList.data(), top, lines[0].palette.data(), 0);
  lines[0].paletteCount = m;
  lines[1].paletteCount = m;
  lines[1].palette = lines[0].palette;

  for (int U = 2; U < PICTURE_HEIGHT; ++U) {
    const int c = BuildColourList(state, U);

    // Growth of the shared top palette with the first new colours found
    // below; once it is full every line from 2 is computed again against it.
    // Line 0 keeps its first count, line 1 follows the growth.
    if (m < PENS) {
      const int n = ColorReduce(state.colourList.data(), c, state.workPalette.data(), 0);
      for (int j = 0; j < n && m < PENS; ++j) {
        if (AmongFirst(lines[0].palette, m, state.workPalette[j])) continue;
        lines[0].palette[m] = state.workPalette[j];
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
    // Two sets of counts, so that neighbouring pixels on one pen do not wait
    // for each other's increment.
    std::array<int32_t, PENS> use[2] = {};
    for (int i = 0; i < c; ++i) {
      const Rgb colour = state.colourList[i];
      ++use[i & 1][NearestPen(table, colour.r, colour.g, colour.b)];
    }
    for (int p = 0; p < PENS; ++p) state.penUse[p] = use[0][p] + use[1][p];

    // Keep the twelve most used: the least used (lowest index on ties) is
    // replaced by the last entry until twelve remain.
    state.workPalette = above.palette;
    int n = k;
    while (n > 12) {
      int least = 0;
      for (int i = 1; i < n; ++i)
        if (state.penUse[i] < state.penUse[least]) least = i;
      state.workPalette[least] = state.workPalette[n - 1];
      state.penUse[least] = state.penUse[n - 1];
      --n;
    }

    lines[U].paletteCount = ColorReduce(state.colourList.data(), c, state.workPalette.data(), n);
    lines[U].palette = state.workPalette;
  }
}

void LinePaletteStep(ConversionState& state, int X) {
  LineRecord* lines = state.lineRecords.data();
  if (X == 0) {
    for (int p = 0; p < PENS; ++p) state.initialPens[p] = colourWord(lines[0].palette[p]);
    return;
  }
  if (X == 1) return;  // shown with the pens of line 0

  const auto& prev = lines[X - 1].palette;  // already in pen order
  const auto& fresh = lines[X].palette;     // first-pass colours
  LineRecord& line = lines[X];
  state.remapPalette = prev;
  uint32_t prevKey[PENS], freshKey[PENS];
  for (int i = 0; i < PENS; ++i) {
    prevKey[i] = PackedColour(prev[i]);
    freshKey[i] = PackedColour(fresh[i]);
  }

  // Colours already on a pen stay there; duplicates match pens in order.
  // Bit p of `taken` is pen p, bit j of `placed` entry j.
  unsigned taken = 0, placed = 0;
  for (int j = 0; j < PENS; ++j) {
    unsigned same = 0;
    for (int p = 0; p < PENS; ++p) same |= (prevKey[p] == freshKey[j] ? 1u : 0u) << p;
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
        line.rasterColour[f] = colourWord(state.remapPalette[0]);
      }
      break;
    }
    if (placed == 0xFFFFu) FailPenPlacement();  // free pens always equal unplaced entries
    const int p = std::countr_zero(~taken);
    const int j = std::countr_zero(~placed);
    state.remapPalette[p] = fresh[j];
    taken |= 1u << p;
    placed |= 1u << j;
    line.rasterAddress[w] = PEN_REGISTER + 2 * p;
    line.rasterColour[w] = colourWord(fresh[j]);
  }
  for (int i = 0; i < PENS; ++i) {
    state.penTaken[i] = (taken >> i) & 1;
    state.entryPlaced[i] = (placed >> i) & 1;
  }
  line.palette = state.remapPalette;
}
