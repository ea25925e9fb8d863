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
constexpr int kFrameCapacity = 4096 + 16;  // a multiple of two groups

// Above the largest possible squared distance (3 * 255 * 255 = 195075).
constexpr int32_t kDistanceBound = 196608;

inline uint32_t packColour(const Rgb& c) {
  return uint32_t(c.r) | (uint32_t(c.g) << 8) | (uint32_t(c.b) << 16);
}

// Cell key (B >> 4) * 256 + (G >> 4) * 16 + (R >> 4) of a packed colour.
inline uint32_t cellKey(uint32_t p) {
  return ((p >> 4) & 0x00F) | ((p >> 8) & 0x0F0) | ((p >> 12) & 0xF00);
}

// Four lanes of single floats, handled two groups at a time. Every value handled is an integer below 2^24
// (channels, their squared differences and sums, at most 196608), so float
// arithmetic is exact and the distances equal the integer ones; floats are
// used because baseline x86-64 has vector float multiply, min and compare but
// no 32-bit integer multiply.
typedef float Lanes __attribute__((vector_size(16)));
typedef int32_t GroupLanes __attribute__((vector_size(16)));
constexpr int kLanes = 4;

// Scratch of one call: the stored colours as split channels and their running
// minimum distance, in key order, padded to whole lanes.
struct Scratch {
  uint32_t* packedIn;   // insertion order
  uint32_t* packedTmp;  // after the first radix digit
  uint32_t* packed;     // key order
  Lanes* r;
  Lanes* g;
  Lanes* b;
  Lanes* minDist;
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

// Lowers the distances of one group of stored colours and keeps, per lane,
// the largest value and the first group where it was reached (strictly
// larger replaces, so earlier positions win ties).
inline void updateGroup(const Scratch& s, int i, Lanes vr, Lanes vg, Lanes vb, Lanes& largest,
                        GroupLanes& where) {
  const Lanes dr = s.r[i] - vr;
  const Lanes dg = s.g[i] - vg;
  const Lanes db = s.b[i] - vb;
  const Lanes d = dr * dr + dg * dg + db * db;
  const Lanes m = d < s.minDist[i] ? d : s.minDist[i];
  s.minDist[i] = m;
  const GroupLanes farther = m > largest;
  largest = farther ? m : largest;
  where = farther ? (i - GroupLanes{}) : where;
}

// Lowers every stored colour's distance to the working colour (wr, wg, wb)
// and returns the position of the first stored colour (key order) with the
// largest resulting distance, or -1 when there is none. Even and odd groups
// have their own accumulators, which halves the chain of dependent compares;
// the merge below still takes the lowest position among equal values.
int updateDistances(const Scratch& s, int groups, float wr, float wg, float wb) {
  const Lanes vr = wr - Lanes{}, vg = wg - Lanes{}, vb = wb - Lanes{};
  Lanes largestEven = -1 - Lanes{}, largestOdd = -1 - Lanes{};
  GroupLanes whereEven = {}, whereOdd = {};
  for (int i = 0; i < groups; i += 2) {  // groups is even
    updateGroup(s, i, vr, vg, vb, largestEven, whereEven);
    updateGroup(s, i + 1, vr, vg, vb, largestOdd, whereOdd);
  }
  float best = -1;
  int pick = -1;
  for (int k = 0; k < kLanes; ++k) {
    const float values[2] = {largestEven[k], largestOdd[k]};
    const int positions[2] = {whereEven[k] * kLanes + k, whereOdd[k] * kLanes + k};
    for (int e = 0; e < 2; ++e) {
      if (values[e] < 0) continue;  // padding only
      if (values[e] > best || (values[e] == best && positions[e] < pick)) {
        best = values[e];
        pick = positions[e];
      }
    }
  }
  return pick;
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

  // Frame buffers for the common case; heap blocks only above capacity.
  const int groups = (stored + 2 * kLanes - 1) / (2 * kLanes) * 2;  // even
  uint32_t framePacked[3][kFrameCapacity];
  Lanes frameLanes[4][kFrameCapacity / kLanes];
  std::vector<uint32_t> heapPacked;
  std::vector<Lanes> heapLanes;
  Scratch s{};
  if (stored <= kFrameCapacity) {
    s = {framePacked[0], framePacked[1], framePacked[2], frameLanes[0],
         frameLanes[1], frameLanes[2], frameLanes[3]};
  } else {
    heapPacked.resize(size_t(stored) * 3);
    heapLanes.resize(size_t(groups) * 4);
    uint32_t* p = heapPacked.data();
    Lanes* l = heapLanes.data();
    s = {p, p + stored, p + 2 * size_t(stored), l, l + groups, l + 2 * size_t(groups),
         l + 3 * size_t(groups)};
  }

  // Presets first, then the pixels: this is the order inside every cell.
  for (int i = 0; i < presets; ++i) s.packedIn[i] = packColour(palette[i]);
  for (int i = 0; i < pixelCount; ++i) s.packedIn[presets + i] = packColour(pixels[i]);
  sortByKey(s.packedIn, s.packedTmp, s.packed, stored);

  // The running count of distinct colours starts at the number of presets and
  // grows with every cell whose first colour is a pixel (a cell that already
  // holds a preset is not new). Cells are runs of equal keys in key order.
  int distinct = presets;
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
    float* r = &s.r[0][0];
    float* g = &s.g[0][0];
    float* b = &s.b[0][0];
    float* minDist = &s.minDist[0][0];
    for (int i = 0; i < stored; ++i) {
      const uint32_t p = s.packed[i];
      r[i] = float(p & 0xFF);
      g[i] = float((p >> 8) & 0xFF);
      b[i] = float(p >> 16);
      minDist[i] = float(kDistanceBound);
    }
    // Padding lanes keep a distance of -1: never the largest, never picked.
    for (int i = stored; i < groups * kLanes; ++i) {
      r[i] = g[i] = b[i] = 0;
      minDist[i] = -1;
    }
    if (presets == 0) {
      // Seed: the first colour of the lowest-key cell.
      const uint32_t p = s.packed[0];
      working[workingCount++] = {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)};
    }
    if (workingCount < maxColours) {
      int pick = -1;
      for (int w = 0; w < workingCount; ++w)
        pick = updateDistances(s, groups, working[w].r, working[w].g, working[w].b);
      while (workingCount < maxColours) {
        if (pick < 0) noCandidate();
        const uint32_t p = s.packed[pick];
        const Rgb c{uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)};
        working[workingCount++] = c;
        if (workingCount < maxColours) pick = updateDistances(s, groups, c.r, c.g, c.b);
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
