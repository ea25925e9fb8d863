// Colour reduction to the 12-bit grid and nearest-colour lookup.
//
// ColorReduce picks at most 15 or 16 colours by farthest-point selection over
// the colours it is given, keeping preset colours in front. The colours are
// grouped by their 12-bit cell key (blue nibble, then green, then red) and
// visited in key order, each cell's colours in the order they were added; that
// order decides every tie, so it is kept exactly. It is not a general quantiser:
// no averaging, no error measure, the result is always a subset of the input
// (masked to the grid).
//
// Speed: the routine runs hundreds of times per conversion pass. Instead of a
// 4096-cell table of growable lists it sorts the stored colours by key with a
// stable two-digit radix sort (same visiting order), works from fixed arrays in
// its own frame (a heap buffer only for very large inputs) and keeps for every
// stored colour its running minimum distance to the working palette, updated
// only against the colour just appended. min() over the working colours does
// not depend on the order they are taken in, so the distances, and the picks,
// are those of a full rescan.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/libgfx_v012.h"

namespace {

// Stored colours held in the frame: enough for a sprite group (16 sprites of
// 256 pixels) plus 16 presets. Larger inputs use a heap buffer.
constexpr int kFrameCapacity = 4096 + 16;

// Above the largest possible squared distance (3 * 255 * 255 = 195075).
constexpr int32_t kDistanceBound = 196608;

inline uint32_t packColour(const Rgb& c) {
  return uint32_t(c.r) | (uint32_t(c.g) << 8) | (uint32_t(c.b) << 16);
}

// Cell key (B >> 4) * 256 + (G >> 4) * 16 + (R >> 4) of a packed colour.
inline uint32_t cellKey(uint32_t p) {
  return ((p >> 4) & 0x00F) | ((p >> 8) & 0x0F0) | ((p >> 12) & 0xF00);
}

// Scratch of one call: the stored colours as split channels and their running
// minimum distance, in key order.
struct Scratch {
  uint32_t* packedIn;   // insertion order
  uint32_t* packedTmp;  // after the first radix digit
  uint32_t* packed;     // key order
  int32_t* r;
  int32_t* g;
  int32_t* b;
  int32_t* minDist;
};

// Stable LSD radix sort on the 12-bit cell key, two digits of 6 bits, so that
// equal keys keep insertion order (presets before pixels, pixels in order).
void sortByKey(const uint32_t* in, uint32_t* tmp, uint32_t* out, int count) {
  int lowCount[65] = {0};
  int highCount[65] = {0};
  for (int i = 0; i < count; ++i) {
    const uint32_t k = cellKey(in[i]);
    ++lowCount[(k & 63) + 1];
    ++highCount[(k >> 6) + 1];
  }
  for (int d = 0; d < 64; ++d) {
    lowCount[d + 1] += lowCount[d];
    highCount[d + 1] += highCount[d];
  }
  for (int i = 0; i < count; ++i) tmp[lowCount[cellKey(in[i]) & 63]++] = in[i];
  for (int i = 0; i < count; ++i) out[highCount[cellKey(tmp[i]) >> 6]++] = tmp[i];
}

// Lowers every stored colour's distance to the working colour (wr, wg, wb)
// and returns the largest of the resulting distances. Kept branch-free so that
// the compiler can vectorise it.
int32_t updateDistances(const Scratch& s, int count, int32_t wr, int32_t wg, int32_t wb) {
  int32_t largest = -1;
  for (int i = 0; i < count; ++i) {
    const int32_t dr = s.r[i] - wr;
    const int32_t dg = s.g[i] - wg;
    const int32_t db = s.b[i] - wb;
    const int32_t d = dr * dr + dg * dg + db * db;
    const int32_t m = d < s.minDist[i] ? d : s.minDist[i];
    s.minDist[i] = m;
    largest = m > largest ? m : largest;
  }
  return largest;
}

[[noreturn]] void noCandidate() {
  std::printf("internal error: imax MUST find a color\n");
  std::exit(-1);
}

}  // namespace

int ColorReduce(const Rgb* pixels, int pixelCount, Rgb* palette, int presetCount) {
  const int maxColours = presetCount == -1 ? 15 : 16;
  const int presets = presetCount == -1 ? 0 : presetCount;
  if (pixelCount < 0) pixelCount = 0;
  const int stored = presets + pixelCount;

  // Frame buffers for the common case; one heap block only above capacity.
  uint32_t framePacked[3][kFrameCapacity];
  int32_t frameChannels[4][kFrameCapacity];
  std::vector<uint32_t> heapPacked;
  std::vector<int32_t> heapChannels;
  Scratch s{};
  if (stored <= kFrameCapacity) {
    s = {framePacked[0], framePacked[1], framePacked[2], frameChannels[0],
         frameChannels[1], frameChannels[2], frameChannels[3]};
  } else {
    heapPacked.resize(size_t(stored) * 3);
    heapChannels.resize(size_t(stored) * 4);
    uint32_t* p = heapPacked.data();
    int32_t* c = heapChannels.data();
    s = {p, p + stored, p + 2 * size_t(stored), c, c + stored, c + 2 * size_t(stored),
         c + 3 * size_t(stored)};
  }

  // Presets first, then the pixels: this is the order inside every cell.
  for (int i = 0; i < presets; ++i) s.packedIn[i] = packColour(palette[i]);
  for (int i = 0; i < pixelCount; ++i) s.packedIn[presets + i] = packColour(pixels[i]);
  sortByKey(s.packedIn, s.packedTmp, s.packed, stored);

  // The running count of distinct colours starts at the number of presets and
  // grows with every cell whose first colour is a pixel (a cell that already
  // holds a preset is not new). Cells are runs of equal keys in key order.
  int distinct = presets;
  int cells = 0;
  {
    // Mark where each run starts: its first colour is a preset exactly when
    // some preset has that key. Presets are at most 16, so a linear look-up.
    uint32_t presetKeys[16];
    for (int i = 0; i < presets; ++i) presetKeys[i] = cellKey(packColour(palette[i]));
    uint32_t previousKey = 0xFFFFFFFFu;
    for (int i = 0; i < stored; ++i) {
      const uint32_t k = cellKey(s.packed[i]);
      if (k == previousKey) continue;
      previousKey = k;
      ++cells;
      bool hasPreset = false;
      for (int j = 0; j < presets; ++j) hasPreset |= presetKeys[j] == k;
      if (!hasPreset) ++distinct;
    }
  }

  Rgb working[16];
  int workingCount = 0;

  if (distinct < maxColours) {
    // Few colours: the first colour of each non-empty cell, in key order,
    // presets included (so presets may move).
    uint32_t previousKey = 0xFFFFFFFFu;
    for (int i = 0; i < stored; ++i) {
      const uint32_t k = cellKey(s.packed[i]);
      if (k == previousKey) continue;
      previousKey = k;
      const uint32_t p = s.packed[i];
      working[workingCount++] = {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)};
    }
  } else {
    for (int i = 0; i < presets; ++i) working[workingCount++] = palette[i];
    for (int i = 0; i < stored; ++i) {
      const uint32_t p = s.packed[i];
      s.r[i] = int32_t(p & 0xFF);
      s.g[i] = int32_t((p >> 8) & 0xFF);
      s.b[i] = int32_t(p >> 16);
      s.minDist[i] = kDistanceBound;
    }
    if (presets == 0) {
      // Seed: the first colour of the lowest-key cell.
      const uint32_t p = s.packed[0];
      working[workingCount++] = {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)};
    }
    if (workingCount < maxColours) {
      int32_t largest = -1;
      for (int w = 0; w < workingCount; ++w)
        largest = updateDistances(s, stored, working[w].r, working[w].g, working[w].b);
      while (workingCount < maxColours) {
        // First stored colour (key order, then insertion order) whose distance
        // is the largest: a later one only wins when strictly farther.
        int pick = -1;
        for (int i = 0; i < stored; ++i) {
          if (s.minDist[i] == largest) {
            pick = i;
            break;
          }
        }
        if (pick < 0) noCandidate();
        const Rgb c{uint8_t(s.r[pick]), uint8_t(s.g[pick]), uint8_t(s.b[pick])};
        working[workingCount++] = c;
        if (workingCount < maxColours) largest = updateDistances(s, stored, c.r, c.g, c.b);
      }
    }
  }

  for (int i = 0; i < workingCount; ++i) {
    palette[i] = {uint8_t(working[i].r & 0xF0), uint8_t(working[i].g & 0xF0),
                  uint8_t(working[i].b & 0xF0)};
  }
  return workingCount;
}

int NearestColor(const Rgb* palette, int r, int g, int b, int count) {
  r = r < 0 ? 0 : (r > 255 ? 255 : r);
  g = g < 0 ? 0 : (g > 255 ? 255 : g);
  b = b < 0 ? 0 : (b > 255 ? 255 : b);
  for (int i = 0; i < count; ++i) {
    if (palette[i].r == r && palette[i].g == g && palette[i].b == b) return i;
  }
  int best = 0;
  int bestDist = 0x200000;
  for (int i = 0; i < count; ++i) {
    const int dr = palette[i].r - r;
    const int dg = palette[i].g - g;
    const int db = palette[i].b - b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  return best;
}
