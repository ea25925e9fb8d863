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
// Speed: the routine runs hundreds of times per conversion pass, so it never
// builds the cell table. The visiting order only matters for ties, and a tie
// is settled by the lower key, then the earlier pixel, so the pixels stay in
// the order given and the search compares keys where distances are equal. The
// distinct count only has to tell whether it reaches the palette size, so it
// stops there, usually after a few dozen pixels. Presets are never picked (a
// pick is always at a positive distance, see below), so only pixels are
// candidates. Each candidate keeps its running minimum distance to the
// working palette, lowered against all presets in one sweep and then against
// each colour just appended; min() does not depend on the order the working
// colours are taken in, so the distances, and the picks, are those of a full
// rescan.
//
// The sweep runs eight lanes wide with AVX2 and FMA where the processor has
// them, four lanes wide otherwise. Both give the same bits, since every value
// is an integer far below 2^24 and so exact in single precision, whatever
// the grouping of the operations.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "gfx/libgfx_v012.h"
#include "gfx/rgb_split.h"
#include "gfx/wide_kernels.h"

#if VELMORA_HAS_WIDE
#include <immintrin.h>
#endif

namespace {

// Pixels held in the frame: enough for a sprite group (16 sprites of 256
// pixels), a whole number of group pairs. Larger inputs use a heap buffer.
constexpr int kFrameCapacity = 4096;

// Above the largest possible squared distance (3 * 255 * 255 = 195075).
constexpr float kDistanceBound = 196608.0f;

typedef float Lanes __attribute__((vector_size(32)));
typedef int32_t IntLanes __attribute__((vector_size(32)));
constexpr int kLanes = 8;

// Key of the padding, above every cell key.
constexpr float kNoKey = 65536.0f;

inline int cellKey(Rgb c) { return (c.b >> 4) << 8 | (c.g >> 4) << 4 | (c.r >> 4); }

// The candidate pixels as split channels, in the order given, padded to whole
// groups of lanes. Padding has a distance of -1 (never the largest) and the
// largest key.
struct Candidates {
  Lanes* r;
  Lanes* g;
  Lanes* b;
  Lanes* square;   // r^2 + g^2 + b^2
  Lanes* minDist;  // distance to the nearest working colour so far
  Lanes* key;      // cell key (an integer below 4096)
  int groups;
};

// The floats of a run of lane groups, one after the other.
inline float* Floats(Lanes* lanes) { return reinterpret_cast<float*>(lanes); }

// A working colour prepared for the sweep: with the candidate's square s,
// |x - w|^2 = s + (|w|^2 - 2 x.w).
struct Target {
  float minus2r, minus2g, minus2b, square;
};

inline Target makeTarget(Rgb c) {
  return {-2.0f * c.r, -2.0f * c.g, -2.0f * c.b, float(c.r * c.r + c.g * c.g + c.b * c.b)};
}

// Four-lane vectors for the baseline sweep: eight-lane ones would be split
// by the compiler without AVX, and not well.
typedef float Lanes4 __attribute__((vector_size(16)));
typedef int32_t IntLanes4 __attribute__((vector_size(16)));

// Lowers every candidate's distance against the `count` targets and returns
// the candidate with the largest result (lowest key, then earliest pixel, on
// ties), or -1 when there is none. V is a vector of W floats (4 or 8) and IV
// its integer mask; a group of the candidates is W lanes here. Each lane
// keeps its own winner (largest distance, its key, its group), even and odd
// groups apart (which halves the chain of dependent compares); positions in
// a lane only grow, so strict comparisons keep the earliest one.
template <typename V, typename IV>
[[gnu::always_inline]] inline int lowerAndPickBody(const Candidates& c, const Target* t, int count) {
  constexpr int W = sizeof(V) / sizeof(float);
  static_assert(kLanes % W == 0, "whole groups");
  const int groups = c.groups * (kLanes / W);  // even
  const V* cr = reinterpret_cast<const V*>(c.r);
  const V* cg = reinterpret_cast<const V*>(c.g);
  const V* cb = reinterpret_cast<const V*>(c.b);
  const V* square = reinterpret_cast<const V*>(c.square);
  const V* key = reinterpret_cast<const V*>(c.key);
  V* minDist = reinterpret_cast<V*>(c.minDist);
  struct Winners {
    V largest;
    V key;
    IV where;
  };
  Winners winners[2];
  for (Winners& w : winners) w = {V{} - 1.0f, V{} + kNoKey, IV{}};
  // Finishes group v with its nearest distance to the targets.
  auto settle = [&](int v, const V& nearest, Winners& w) {
    const V d = nearest + square[v];
    const V m = d < minDist[v] ? d : minDist[v];
    minDist[v] = m;
    const V k = key[v];
    const IV better = (m > w.largest) | ((m == w.largest) & (k < w.key));
    w.largest = better ? m : w.largest;
    w.key = better ? k : w.key;
    w.where = better ? IV{} + v : w.where;
  };
  for (int v = 0; v < groups; v += 2) {  // each target is read once for two groups
    const V r0 = cr[v], g0 = cg[v], b0 = cb[v];
    const V r1 = cr[v + 1], g1 = cg[v + 1], b1 = cb[v + 1];
    V nearest0 = t[0].square + t[0].minus2r * r0 + t[0].minus2g * g0 + t[0].minus2b * b0;
    V nearest1 = t[0].square + t[0].minus2r * r1 + t[0].minus2g * g1 + t[0].minus2b * b1;
    for (int j = 1; j < count; ++j) {
      const V d0 = t[j].square + t[j].minus2r * r0 + t[j].minus2g * g0 + t[j].minus2b * b0;
      const V d1 = t[j].square + t[j].minus2r * r1 + t[j].minus2g * g1 + t[j].minus2b * b1;
      nearest0 = d0 < nearest0 ? d0 : nearest0;
      nearest1 = d1 < nearest1 ? d1 : nearest1;
    }
    settle(v, nearest0, winners[0]);
    settle(v + 1, nearest1, winners[1]);
  }
  float best = -1.0f, bestKey = kNoKey;
  int pick = -1;
  for (const Winners& w : winners) {
    for (int l = 0; l < W; ++l) {
      if (w.largest[l] < 0.0f) continue;  // padding only
      const int position = w.where[l] * W + l;
      if (w.largest[l] > best ||
          (w.largest[l] == best && (w.key[l] < bestKey || (w.key[l] == bestKey && position < pick)))) {
        best = w.largest[l];
        bestKey = w.key[l];
        pick = position;
      }
    }
  }
  return pick;
}

int lowerAndPickBaseline(const Candidates& c, const Target* t, int count) {
  return lowerAndPickBody<Lanes4, IntLanes4>(c, t, count);
}

#if VELMORA_HAS_WIDE
VELMORA_WIDE int lowerAndPickWide(const Candidates& c, const Target* t, int count) {
  return lowerAndPickBody<Lanes, IntLanes>(c, t, count);
}
#else
int lowerAndPickWide(const Candidates& c, const Target* t, int count) {
  return lowerAndPickBody<Lanes4, IntLanes4>(c, t, count);
}
#endif

// Fills the candidates from the pixels: channels, squares, keys, the
// starting distance, and the padding of the last group.
[[gnu::always_inline]] inline void fillScalar(const Candidates& c, const Rgb* pixels, int from, int count) {
  float* r = Floats(c.r);
  float* g = Floats(c.g);
  float* b = Floats(c.b);
  float* square = Floats(c.square);
  float* minDist = Floats(c.minDist);
  float* key = Floats(c.key);
  for (int i = from; i < count; ++i) {
    const Rgb p = pixels[i];
    r[i] = p.r;
    g[i] = p.g;
    b[i] = p.b;
    square[i] = float(p.r * p.r + p.g * p.g + p.b * p.b);
    minDist[i] = kDistanceBound;
    key[i] = float(cellKey(p));
  }
  for (int i = count; i < c.groups * kLanes; ++i) {
    r[i] = g[i] = b[i] = square[i] = 0.0f;
    minDist[i] = -1.0f;
    key[i] = kNoKey;
  }
}

void fillBaseline(const Candidates& c, const Rgb* pixels, int count) { fillScalar(c, pixels, 0, count); }

#if VELMORA_HAS_WIDE
// Eight pixels (24 bytes, read as 16 and 8) split into their channels by
// byte shuffles; the rest as above.
VELMORA_WIDE void fillWide(const Candidates& c, const Rgb* pixels, int count) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pixels);
  const __m256 bound = _mm256_set1_ps(kDistanceBound);
  const __m256i nibble = _mm256_set1_epi32(0xF0);
  const int whole = count / kLanes;
  for (int v = 0; v < whole; ++v) {
    __m256i channel[3];
    SplitEightRgb(bytes + v * 3 * kLanes, channel);
    __m256 value[3];
    for (int k = 0; k < 3; ++k) value[k] = _mm256_cvtepi32_ps(channel[k]);
    _mm256_store_ps(Floats(c.r + v), value[0]);
    _mm256_store_ps(Floats(c.g + v), value[1]);
    _mm256_store_ps(Floats(c.b + v), value[2]);
    const __m256 square = _mm256_fmadd_ps(value[2], value[2], _mm256_fmadd_ps(value[1], value[1],
                                                                          _mm256_mul_ps(value[0], value[0])));
    _mm256_store_ps(Floats(c.square + v), square);
    _mm256_store_ps(Floats(c.minDist + v), bound);
    const __m256i key = _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(channel[2], nibble), 4),
                        _mm256_and_si256(channel[1], nibble)),
        _mm256_srli_epi32(channel[0], 4));
    _mm256_store_ps(Floats(c.key + v), _mm256_cvtepi32_ps(key));
  }
  fillScalar(c, pixels, whole * kLanes, count);
}
#else
void fillWide(const Candidates& c, const Rgb* pixels, int count) { fillScalar(c, pixels, 0, count); }
#endif

// The sweep in use is read once per call (the kernel switch).
inline int lowerAndPick(bool useWide, const Candidates& c, const Target* t, int count) {
  return useWide ? lowerAndPickWide(c, t, count) : lowerAndPickBaseline(c, t, count);
}

inline void fillCandidates(bool useWide, const Candidates& c, const Rgb* pixels, int count) {
  if (useWide)
    fillWide(c, pixels, count);
  else
    fillBaseline(c, pixels, count);
}

int noCandidate() {
  std::printf("internal error: imax MUST find a color\n");
  std::fflush(stdout);
  return -1;
}

// A cell met for the first time, with the colour that opened it.
struct FirstOfCell {
  int key;
  Rgb colour;
};

}  // namespace

int ColorReduce(const Rgb* pixels, int pixelCount, Rgb* palette, int presetCount) {
  const int maxColours = presetCount == -1 ? 15 : 16;
  const int presets = presetCount < 0 ? 0 : (presetCount > 16 ? 16 : presetCount);
  if (pixelCount < 0) pixelCount = 0;

  // Frame buffers for the common case; a heap block only above capacity.
  const int groups = (pixelCount + 2 * kLanes - 1) / (2 * kLanes) * 2;  // even
  Lanes frameLanes[6][kFrameCapacity / kLanes];
  std::vector<float> heap;  // six arrays of `groups` lanes, plus room to align
  Candidates c{};
  if (pixelCount <= kFrameCapacity) {
    c = {frameLanes[0], frameLanes[1], frameLanes[2], frameLanes[3], frameLanes[4], frameLanes[5], groups};
  } else {
    const size_t n = size_t(groups);
    heap.resize(6 * n * kLanes + kLanes);
    void* start = heap.data();
    size_t room = heap.size() * sizeof(float);
    Lanes* l = static_cast<Lanes*>(std::align(sizeof(Lanes), 6 * n * sizeof(Lanes), start, room));
    c = {l, l + n, l + 2 * n, l + 3 * n, l + 4 * n, l + 5 * n, groups};
  }
  const bool useWide = WideKernelsInUse();
  fillCandidates(useWide, c, pixels, pixelCount);

  // The running count of distinct colours starts at the number of presets and
  // grows with every cell whose first colour is a pixel (a cell that already
  // holds a preset is not new). Only whether it reaches maxColours matters.
  uint64_t seen[4096 / 64] = {};
  FirstOfCell first[16 + 16];
  int firstCount = 0;
  auto meet = [&](int k) {
    uint64_t& word = seen[k >> 6];
    const uint64_t bit = uint64_t(1) << (k & 63);
    if (word & bit) return false;
    word |= bit;
    return true;
  };
  for (int i = 0; i < presets; ++i)
    if (meet(cellKey(palette[i]))) first[firstCount++] = {cellKey(palette[i]), palette[i]};
  int distinct = presets;
  for (int i = 0; i < pixelCount && distinct < maxColours; ++i) {
    const int k = cellKey(pixels[i]);
    if (!meet(k)) continue;
    ++distinct;
    first[firstCount++] = {k, pixels[i]};
  }

  Rgb working[16];
  int workingCount = 0;

  if (distinct < maxColours) {
    // Few colours: the first colour of each non-empty cell, in key order,
    // presets included (so presets may move).
    for (int i = 1; i < firstCount; ++i) {
      const FirstOfCell moving = first[i];
      int j = i;
      for (; j > 0 && first[j - 1].key > moving.key; --j) first[j] = first[j - 1];
      first[j] = moving;
    }
    for (int i = 0; i < firstCount; ++i) working[workingCount++] = first[i].colour;
  } else {
    for (int i = 0; i < presets; ++i) working[workingCount++] = palette[i];
    if (presets == 0) {
      // Seed: the first pixel of the lowest-key cell.
      const float* key = Floats(c.key);
      float lowestKey = key[0];
      for (int i = 1; i < pixelCount; ++i) lowestKey = key[i] < lowestKey ? key[i] : lowestKey;
      int seed = 0;
      while (key[seed] != lowestKey) ++seed;
      working[workingCount++] = pixels[seed];
    }
    // Every pick is at a positive distance: while the palette is short, the
    // distinct count says some cell holds no working colour yet. So a preset
    // (at distance 0) is never the farthest and need not be a candidate.
    if (workingCount < maxColours) {
      Target targets[16];
      for (int w = 0; w < workingCount; ++w) targets[w] = makeTarget(working[w]);
      int pick = lowerAndPick(useWide, c, targets, workingCount);
      while (workingCount < maxColours) {
        if (pick < 0) return noCandidate();
        const Rgb colour = pixels[pick];
        working[workingCount++] = colour;
        if (workingCount < maxColours) {
          const Target t = makeTarget(colour);
          pick = lowerAndPick(useWide, c, &t, 1);
        }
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
