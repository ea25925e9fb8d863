// The quality pass: the same sprites, limits and files as the default pass,
// with line palettes found by a search instead of the fixed rules.
//
// Lines 0 and 1 share 16 pens chosen by farthest-point seeding, Lloyd steps
// and single swaps. Every later line takes the pens of the line above and
// changes at most four of them: candidates are the line's own colours on
// the 12-bit grid, each (pen, colour) pair is ranked by how much it would
// lower the error of the line and of the next line's own values (one sweep
// with every pixel's best and second-best pen distance), the two best are
// scored by dithering the line for real plus the next line's nearest-pen
// distances, and the better is kept while it lowers the score; a few Lloyd
// steps on the changed pens follow. Looking one line ahead pays because a
// line may change only two of the pens the line above shows (below).
// Scores add a squared RGB distance and a squared OKLab
// distance whose two chroma axes count more than its lightness, against a
// pixel's diffused value and, at half weight, its own value; pixels take
// their pen by RGB distance, as in the default pass, near ties going by the
// pixel's own value as well. With a detail mask (detail_mask.h) each pixel's
// part of the rankings and scores is weighed by it; a weight of 1 leaves
// every sum as it is without a mask.
//
// Diffusion is serpentine (odd lines right to left, with mirrored weights) at
// ditherStrength. Writes 0 and 1 of a line land while the line above is
// still shown, so they change only pens that no pixel of that line shows
// (a mode-0 pixel under sprites on both halves shows none); otherwise they
// are fillers. No shown pen changes while it is shown, whatever the phase
// of the writes. Write 0 never targets a pen the first-write fix-up sees at
// the end of the line above, so the fix-up, the pass's last step as in the
// default pass, never swaps and counts no artefact.
//
// Not modelled here: the sprite groups and palettes (the default steps are
// called as they are). Deterministic, no process-wide state written apart
// from two read-only colour tables built on first use; nothing fails.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "convert/detail_mask.h"
#include "convert/diffusion.h"
#include "convert/engine_internal.h"
#include "convert/pen_search.h"
#include "convert/quality_pass.h"
#include "convert/two_frames.h"
#include "gfx/libgfx_v012.h"

namespace {

constexpr int kCandidates = 64;       // grid colours tried per line
constexpr int kMaxChanges = 4;        // pen writes per line
constexpr int kLineLloydSteps = 3;
constexpr int kFirstLloydSteps = 20;
constexpr int kFirstSwapRounds = 16;
constexpr float kRgbScale = 1.0f / 255.0f;
constexpr float kLabScale = 1.0f;     // weight of OKLab beside RGB
// Weight of OKLab's two chroma axes beside its lightness: plain OKLab makes
// greys worse; measured on photographs, 2.5 gains most colour difference for
// the least PSNR.
constexpr float kChromaScale = 2.5f;
constexpr int kMaxTargets = 2 * MODE0_PIXELS;

// Score space of a colour: scaled R, G, B, then OKLab L and its weighted a, b.
constexpr int kDims = 6;
struct Feature {
  float v[kDims];
};

float SquaredDistance(const Feature& a, const Feature& b) {
  float sum = 0.0f;
  for (int k = 0; k < kDims; ++k) {
    const float d = a.v[k] - b.v[k];
    sum += d * d;
  }
  return sum;
}

// Cube root for 0..1 by a first guess from the exponent bits and two Newton
// steps: about six digits, plenty for a score.
float CubeRoot(float x) {
  if (x <= 1e-12f) return 0.0f;
  uint32_t bits;
  std::memcpy(&bits, &x, 4);
  bits = bits / 3 + 0x2A514067u;
  float y;
  std::memcpy(&y, &bits, 4);
  y = (2.0f * y + x / (y * y)) * (1.0f / 3.0f);
  y = (2.0f * y + x / (y * y)) * (1.0f / 3.0f);
  return y;
}

// sRGB byte to linear light, built once (read-only afterwards).
const std::array<float, 256>& LinearTable() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      t[i] = static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return t;
  }();
  return table;
}

Feature FeatureOf(int r, int g, int b) {
  const std::array<float, 256>& lin = LinearTable();
  const float lr = lin[r], lg = lin[g], lb = lin[b];
  const float l = CubeRoot(0.4122214708f * lr + 0.5363325363f * lg + 0.0514459929f * lb);
  const float m = CubeRoot(0.2119034982f * lr + 0.6806995451f * lg + 0.1073969566f * lb);
  const float s = CubeRoot(0.0883024619f * lr + 0.2817188376f * lg + 0.6299787005f * lb);
  Feature f;
  f.v[0] = r * kRgbScale;
  f.v[1] = g * kRgbScale;
  f.v[2] = b * kRgbScale;
  f.v[3] = kLabScale * (0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s);
  f.v[4] = kChromaScale * kLabScale * (1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s);
  f.v[5] = kChromaScale * kLabScale * (0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s);
  return f;
}

Feature FeatureOf(Rgb c) { return FeatureOf(c.r, c.g, c.b); }

// Nearest grid colour (components multiples of 16, at most 240).
uint8_t ToGrid(int v) { return static_cast<uint8_t>(std::min(15, (std::max(0, v) + 8) >> 4) << 4); }
int GridIndex(Rgb c) { return (c.r >> 4) << 8 | (c.g >> 4) << 4 | (c.b >> 4); }
Rgb GridColour(int index) {
  return Rgb{static_cast<uint8_t>((index >> 8) << 4), static_cast<uint8_t>(((index >> 4) & 15) << 4),
             static_cast<uint8_t>((index & 15) << 4)};
}

bool SameColour(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// The 16 pens of a line with what the scores need of them.
struct Pens {
  std::array<Rgb, PENS> colour{};
  std::array<Feature, PENS> feature{};
  alignas(16) float lanes[kDims][PENS] = {};  // the features again, four pens to a vector
  PenTable table;
  void Set(int pen, Rgb c) {
    colour[pen] = c;
    feature[pen] = FeatureOf(c);
    for (int k = 0; k < kDims; ++k) lanes[k][pen] = feature[pen].v[k];
  }
  void Prepare() { PreparePenTable(table, colour.data(), PENS); }
};

// One line as the scores see it: the row it starts from (its values plus
// what the line above sent), the features of its own values before any
// diffusion, which pixels the screen shows at all, and the direction of its
// diffusion.
struct Targets;
// Weight 1 for every mode-0 pixel of a line: a line outside any detail mask.
const float* UnitWeights() {
  static const std::array<float, MODE0_PIXELS> ones = [] {
    std::array<float, MODE0_PIXELS> w;
    w.fill(1.0f);
    return w;
  }();
  return ones.data();
}

struct LineView {
  const float* row;        // four floats per mode-0 pixel
  const Feature* source;   // one per mode-0 pixel
  const uint8_t* covered;  // 1 where both picture pixels are under sprites
  int direction;           // +1 left to right, -1 right to left
  const Targets* ahead = nullptr;  // the next line's own values, or none
  // Error weight of each mode-0 pixel (the detail mask, detail_mask.h); a
  // weight of 1 leaves a score exactly as without the mask.
  const float* weight = UnitWeights();
};

// Bit i set where lane i of `a` is below `limit`.
inline int LanesBelow(F4 a, float limit) {
#if defined(__SSE2__)
  return _mm_movemask_ps(_mm_cmplt_ps(a.v, _mm_set1_ps(limit)));
#else
  int mask = 0;
  for (int i = 0; i < 4; ++i) mask |= (a.v[i] < limit ? 1 : 0) << i;
  return mask;
#endif
}

// Pens whose squared RGB distance to the wanted colour is at most this much
// above the nearest one's are near ties (see ChoosePen).
constexpr int kNearMargin = 256;
// Weight of the own value's score distance (in squared bytes) beside the
// squared RGB distance to the wanted colour, among near ties.
constexpr float kOwnWeight = 0.45f * 255.0f * 255.0f;

// The pen of a pixel: the nearest to the wanted colour by RGB distance, as
// in the default pass, unless another pen is nearly as near (within
// kNearMargin): among those, the one with the least RGB distance beyond the
// nearest plus kOwnWeight times its score distance to the pixel's own value,
// the lowest index on equal costs. The figures are taken against the own
// value and the diffusion carries whatever the pick leaves, so a near tie
// costs the diffusion little; measured on photographs, this lowers the
// colour difference on all of them without losing PSNR (a plain score
// distance for every pixel loses PSNR, and so does a weight of 0.5 or more
// on one photograph).
inline int ChoosePen(const Pens& pens, int r, int g, int b, const Feature& source) {
  // The keys of NearestPen (pen_search.h): 16 times the distance rank plus
  // the index, so a key minus its index is 16 times the rank exactly.
  const PenTable& t = pens.table;
  const F4 R = Splat4(static_cast<float>(r)), G = Splat4(static_cast<float>(g)), B = Splat4(static_cast<float>(b));
  auto keys = [&](int q) {
    return Load4(t.tag + q) - (Load4(t.r32 + q) * R + Load4(t.g32 + q) * G + Load4(t.b32 + q) * B);
  };
  const F4 k0 = keys(0), k1 = keys(4), k2 = keys(8), k3 = keys(12);
  const int lowest = MinLaneAsInt(Min4(Min4(k0, k1), Min4(k2, k3)));
  const int base = lowest & ~(PENS - 1);
  const float limit = static_cast<float>(base + PENS * (kNearMargin + 1));
  int near = LanesBelow(k0, limit) | LanesBelow(k1, limit) << 4 | LanesBelow(k2, limit) << 8 | LanesBelow(k3, limit) << 12;
  if ((near & (near - 1)) == 0) return lowest & (PENS - 1);
  // Costs four pens at a time, over the groups that hold a near tie; lanes
  // of other pens get a cost no near tie reaches.
  const F4 index[4] = {Make4(0, 1, 2, 3), Make4(4, 5, 6, 7), Make4(8, 9, 10, 11), Make4(12, 13, 14, 15)};
  const F4 keysOf[4] = {k0, k1, k2, k3};
  F4 own[kDims];
  for (int k = 0; k < kDims; ++k) own[k] = Splat4(source.v[k]);
  const F4 from = Splat4(static_cast<float>(base)), perRank = Splat4(1.0f / PENS), weight = Splat4(kOwnWeight);
  alignas(16) float cost[PENS];
  for (int q = 0; q < 4; ++q) {
    const int inGroup = near >> (4 * q) & 15;
    if (inGroup == 0) continue;
    F4 d = Splat4(0.0f);
    for (int k = 0; k < kDims; ++k) {
      const F4 u = own[k] - Load4(pens.lanes[k] + 4 * q);
      d = d + u * u;
    }
    Store4(cost + 4 * q, (keysOf[q] - index[q] - from) * perRank + weight * d);
  }
  int pen = 0;
  float least = 1e30f;
  while (near != 0) {
    const int p = std::countr_zero(static_cast<unsigned>(near));
    near &= near - 1;
    if (cost[p] < least) {
      least = cost[p];
      pen = p;
    }
  }
  return pen;
}

// Weight of a pixel's own value beside its diffused value in the scores:
// the figures are taken against the former, the diffusion aims at the
// latter; measured on photographs, half gains a little in both.
constexpr float kSourceWeight = 0.5f;

// Features of the colours met while dithering, kept by colour: the trials of
// one line meet mostly the same values. Direct-mapped; a miss computes.
struct FeatureCache {
  static constexpr int kBits = 13;
  std::array<uint32_t, 1 << kBits> key{};  // colour + 1; 0 empty
  std::array<Feature, 1 << kBits> feature;
  const Feature& Get(int r, int g, int b) {
    const uint32_t k = (static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b)) + 1;
    const uint32_t slot = (k * 2654435761u) >> (32 - kBits);
    if (key[slot] != k) {
      key[slot] = k;
      feature[slot] = FeatureOf(r, g, b);
    }
    return feature[slot];
  }
};

// Features of the 4096 grid colours, built once (read-only afterwards).
const std::array<Feature, 4096>& GridFeatures() {
  static const std::array<Feature, 4096> table = [] {
    std::array<Feature, 4096> t{};
    for (int i = 0; i < 4096; ++i) t[i] = FeatureOf(GridColour(i));
    return t;
  }();
  return table;
}

// Features of picture line L's own values (each mode-0 pixel's two picture
// pixels averaged, truncated as a wanted colour is), for ChoosePen and the
// scores.
void SourceFeatures(const ConversionState& state, int L, FeatureCache& cache, Feature* out) {
  const uint8_t* p = state.workPicture() + L * PICTURE_WIDTH * 3;
  for (int Z = 0; Z < MODE0_PIXELS; ++Z, p += 6)
    out[Z] = cache.Get((p[0] + p[3]) >> 1, (p[1] + p[4]) >> 1, (p[2] + p[5]) >> 1);
}

// The fixed targets of the ranking sweep (the line's values before any
// diffusion along it), in structure-of-arrays form. Entries from `count` up
// to the next multiple of 8 are zero, so that the sweeps run whole vectors.
struct Targets {
  int count = 0;
  alignas(32) float f[kDims][kMaxTargets];
  std::array<Rgb, kMaxTargets> rgb;
  std::array<float, kMaxTargets> weight;  // the detail mask's weight of each target
  int Padded() const { return (count + 7) & ~7; }
  void Clear() {
    count = 0;
    for (int k = 0; k < kDims; ++k) std::fill(std::begin(f[k]), std::end(f[k]), 0.0f);
  }
  void Add(const Feature& x, Rgb c, float w) {
    for (int k = 0; k < kDims; ++k) f[k][count] = x.v[k];
    rgb[count] = c;
    weight[count] = w;
    ++count;
  }
};

// Per target: best and second-best pen distance and the best pen. Padding
// entries hold 0, so they add nothing to a ranking.
struct Nearest {
  alignas(32) float d1[kMaxTargets];
  alignas(32) float d2[kMaxTargets];
  alignas(32) int32_t b1[kMaxTargets];
};

// Candidate colours of one ranking: grid indices and their features.
struct Candidates {
  int count = 0;
  std::array<int, kCandidates> grid{};
  alignas(32) float f[kDims][kCandidates];
};

// For every candidate c: gain[c] is what it would win on a pen that no
// target has as its best; correction[p][c] what that overstates for pen p.
struct Ranking {
  alignas(32) float gain[kCandidates];
  alignas(32) float correction[PENS][kCandidates];
  float Drop(int c, int p) const { return gain[c] - correction[p][c]; }
};

// Scratch of the search, kept for the whole pass.
struct Workspace {
  Targets targets;
  Nearest nearest;
  Candidates candidates;
  Ranking ranking;
  FeatureCache cache;
  std::array<int16_t, 4096> gridSlot;  // -1, or the colour's place in the candidate list being built
  Workspace() { gridSlot.fill(-1); }
};

// Dithers one line along its direction, as the line loop will (sprite
// residuals aside), and returns the summed score of every shown pixel
// against its diffused value and, at kSourceWeight, its own value. Fills `penOut` and `wantedOut` (the diffused
// value truncated) per mode-0 pixel when given.
float DitherLine(const Pens& pens, const LineView& line, float strength, FeatureCache& cache, uint8_t* penOut,
                 Rgb* wantedOut) {
  float carry[3] = {0.0f, 0.0f, 0.0f};
  float score = 0.0f;
  for (int step = 0; step < MODE0_PIXELS; ++step) {
    const int Z = line.direction > 0 ? step : MODE0_PIXELS - 1 - step;
    if (line.covered[Z]) {
      carry[0] = carry[1] = carry[2] = 0.0f;
      if (penOut) penOut[Z] = 0;
      continue;
    }
    const float* e = line.row + Z * 4;
    const float E[3] = {e[0] + carry[0], e[1] + carry[1], e[2] + carry[2]};
    const int r = TruncateToByte(E[0]), g = TruncateToByte(E[1]), b = TruncateToByte(E[2]);
    const int pen = ChoosePen(pens, r, g, b, line.source[Z]);
    score += line.weight[Z] * (SquaredDistance(cache.Get(r, g, b), pens.feature[pen]) +
                               kSourceWeight * SquaredDistance(line.source[Z], pens.feature[pen]));
    const Rgb c = pens.colour[pen];
    // The same steps as the line loop, so the same carry.
    constexpr float ahead = FLOYD_STEINBERG.ahead;
    carry[0] = (E[0] - c.r) * strength * ahead * DIFFUSE_SIXTEENTH;
    carry[1] = (E[1] - c.g) * strength * ahead * DIFFUSE_SIXTEENTH;
    carry[2] = (E[2] - c.b) * strength * ahead * DIFFUSE_SIXTEENTH;
    if (penOut) penOut[Z] = static_cast<uint8_t>(pen);
    if (wantedOut) wantedOut[Z] = Rgb{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
  }
  return score;
}

// The two sweeps below are most of the pass's time: compiled for AVX2 as
// well, picked at load time. Neither fuses a multiply and an add, so both
// versions give the same bits.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define SEARCH_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define SEARCH_KERNEL
#endif

// Squared feature distance of target i to a pen, its dimensions added in
// order; inlined into both versions of the sweeps.
[[gnu::always_inline]] inline float TargetDistance(const Targets& t, int i, const Feature& pf) {
  float d = 0.0f;
  for (int k = 0; k < kDims; ++k) {
    const float x = t.f[k][i] - pf.v[k];
    d += x * x;
  }
  return d;
}

SEARCH_KERNEL void FindNearest(const Targets& t, const Pens& pens, Nearest& out) {
  const int n = t.Padded();
  for (int i = 0; i < n; ++i) {
    out.d1[i] = out.d2[i] = 1e30f;
    out.b1[i] = 0;
  }
  for (int p = 0; p < PENS; ++p) {
    const Feature& pf = pens.feature[p];
    for (int i = 0; i < n; ++i) {
      const float d = TargetDistance(t, i, pf);
      const bool better = d < out.d1[i];
      out.d2[i] = better ? out.d1[i] : std::min(out.d2[i], d);
      out.b1[i] = better ? p : out.b1[i];
      out.d1[i] = better ? d : out.d1[i];
    }
  }
  for (int i = t.count; i < n; ++i) out.d1[i] = out.d2[i] = 0.0f;
}

// The summed distance of the targets to their nearest pens.
SEARCH_KERNEL float NearestSum(const Targets& t, const Pens& pens) {
  alignas(32) float d1[kMaxTargets];
  const int n = t.Padded();
  for (int i = 0; i < n; ++i) d1[i] = 1e30f;
  for (int p = 0; p < PENS; ++p) {
    const Feature& pf = pens.feature[p];
    for (int i = 0; i < n; ++i) {
      const float d = TargetDistance(t, i, pf);
      d1[i] = std::min(d1[i], d);
    }
  }
  float sum = 0.0f;
  for (int i = 0; i < t.count; ++i) sum += t.weight[i] * d1[i];
  return sum;
}

// The score of a line's pens: the line dithered, plus how near the pens
// are to the next line's own values (what the next line starts from, since
// it may change only two pens that this line shows).
float LineScore(const Pens& pens, const LineView& line, float strength, FeatureCache& cache) {
  const float own = DitherLine(pens, line, strength, cache, nullptr, nullptr);
  return line.ahead && line.ahead->count > 0 ? own + NearestSum(*line.ahead, pens) : own;
}

// How much giving pen p candidate colour c would lower the summed nearest
// distance of the targets, for every pen and candidate in one sweep: on any
// pen but its best a target gains max(0, d1 - d); on its best pen it moves
// to min(d2, d) instead.
SEARCH_KERNEL void RankCandidates(const Targets& t, const Nearest& n, const Candidates& cs, Ranking& out) {
  std::fill(std::begin(out.gain), std::end(out.gain), 0.0f);
  for (auto& row : out.correction) std::fill(std::begin(row), std::end(row), 0.0f);
  for (int i = 0; i < t.count; ++i) {
    const float d1 = n.d1[i], d2 = n.d2[i], w = t.weight[i];
    float x[kDims];
    for (int k = 0; k < kDims; ++k) x[k] = t.f[k][i];
    float* row = out.correction[n.b1[i]];
    for (int c = 0; c < kCandidates; ++c) {
      float d = 0.0f;
      for (int k = 0; k < kDims; ++k) {
        const float u = x[k] - cs.f[k][c];
        d += u * u;
      }
      const float g = std::max(0.0f, d1 - d);
      out.gain[c] += w * g;
      row[c] += w * (g - (d1 - std::min(d2, d)));
    }
  }
}

// The grid colours of the targets that no pen holds, the `limit` with the
// most error to win first (summed nearest distance of the targets that
// round to them), with their features; unused places are far from any
// colour.
void PickCandidates(Workspace& ws, const Pens& pens, int limit) {
  const Targets& t = ws.targets;
  std::array<int, kMaxTargets> keys;
  std::array<float, kMaxTargets> weight;
  int distinct = 0;
  for (int i = 0; i < t.count; ++i) {
    const int key = GridIndex(Rgb{ToGrid(t.rgb[i].r), ToGrid(t.rgb[i].g), ToGrid(t.rgb[i].b)});
    if (ws.gridSlot[key] < 0) {
      ws.gridSlot[key] = static_cast<int16_t>(distinct);
      keys[distinct] = key;
      weight[distinct] = 0.0f;
      ++distinct;
    }
    weight[ws.gridSlot[key]] += t.weight[i] * ws.nearest.d1[i];
  }
  for (const Rgb& c : pens.colour) {
    const int slot = ws.gridSlot[GridIndex(c)];
    if (slot >= 0) weight[slot] = -1.0f;  // held already
  }
  std::array<int, kMaxTargets> index;
  int count = 0;
  for (int k = 0; k < distinct; ++k) {
    ws.gridSlot[keys[k]] = -1;
    if (weight[k] >= 0.0f) index[count++] = k;
  }
  const int taken = std::min({count, limit, kCandidates});
  std::partial_sort(index.begin(), index.begin() + taken, index.begin() + count, [&](int a, int b) {
    return weight[a] != weight[b] ? weight[a] > weight[b] : keys[a] < keys[b];
  });
  Candidates& cs = ws.candidates;
  const std::array<Feature, 4096>& grid = GridFeatures();
  cs.count = taken;
  for (int c = 0; c < kCandidates; ++c) {
    cs.grid[c] = c < taken ? keys[index[c]] : 0;
    for (int k = 0; k < kDims; ++k) cs.f[k][c] = c < taken ? grid[cs.grid[c]].v[k] : 1e3f;
  }
}

// Which pens the line above shows, for the timing rule.
struct TailPens {
  std::array<bool, PENS> shown{};  // writes 0 and 1 must not change these
  std::array<bool, PENS> fixUp{};  // the fix-up's pens at its end: write 0 never targets these
};

// Writes 2 and 3 land after the line above has ended: only they may change
// a pen it shows.
constexpr int kLateWrites = 2;

struct Change {
  int pen;
  Rgb colour;
};

// The search of one line from 2 on: returns the changes, at most four, that
// fit the timing rule; `pens` holds the pens after them.
int SearchLine(Pens& pens, const LineView& line, float strength, const TailPens& tail, Workspace& ws,
               std::array<Change, kMaxChanges>& changes) {
  Targets& targets = ws.targets;
  targets.Clear();
  for (int Z = 0; Z < MODE0_PIXELS; ++Z) {
    if (line.covered[Z]) continue;
    const float* e = line.row + Z * 4;
    const int r = TruncateToByte(e[0]), g = TruncateToByte(e[1]), b = TruncateToByte(e[2]);
    targets.Add(ws.cache.Get(r, g, b), Rgb{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)},
                line.weight[Z]);
  }
  // The next line's own values are ranked too.
  if (line.ahead) {
    for (int i = 0; i < line.ahead->count; ++i) {
      Feature f;
      for (int k = 0; k < kDims; ++k) f.v[k] = line.ahead->f[k][i];
      targets.Add(f, line.ahead->rgb[i], line.ahead->weight[i]);
    }
  }
  pens.Prepare();
  const std::array<Rgb, PENS> start = pens.colour;
  float score = LineScore(pens, line, strength, ws.cache);
  if (targets.count == 0) return 0;

  int changeCount = 0;
  std::array<bool, PENS> changed{};
  int shownChanges = 0;  // of pens the line above shows
  while (changeCount < kMaxChanges) {
    FindNearest(targets, pens, ws.nearest);
    PickCandidates(ws, pens, kCandidates);
    RankCandidates(targets, ws.nearest, ws.candidates, ws.ranking);
    // The two best (colour, pen) pairs by the ranking, among the pens whose
    // change still fits the four writes.
    struct Pick {
      float drop = 0.0f;
      int pen = -1;
      int colour = -1;
    } best[2];
    for (int p = 0; p < PENS; ++p) {
      if (changed[p] || (tail.shown[p] && shownChanges == kLateWrites)) continue;
      for (int c = 0; c < ws.candidates.count; ++c) {
        const float drop = ws.ranking.Drop(c, p);
        if (drop > best[0].drop) {
          best[1] = best[0];
          best[0] = {drop, p, ws.candidates.grid[c]};
        } else if (drop > best[1].drop) {
          best[1] = {drop, p, ws.candidates.grid[c]};
        }
      }
    }
    // Scored for real: keep the better if it lowers the line's score.
    int chosen = -1;
    float chosenScore = score;
    for (int k = 0; k < 2; ++k) {
      if (best[k].pen < 0) continue;
      const Rgb old = pens.colour[best[k].pen];
      pens.Set(best[k].pen, GridColour(best[k].colour));
      pens.Prepare();
      const float s = LineScore(pens, line, strength, ws.cache);
      pens.Set(best[k].pen, old);
      if (s < chosenScore) {
        chosenScore = s;
        chosen = k;
      }
    }
    if (chosen < 0) break;
    const int pen = best[chosen].pen;
    pens.Set(pen, GridColour(best[chosen].colour));
    changed[pen] = true;
    shownChanges += tail.shown[pen] ? 1 : 0;
    changes[changeCount++] = {pen, pens.colour[pen]};
    score = chosenScore;
  }
  pens.Prepare();

  // Lloyd steps on the changed pens: each moves to the mean of the values
  // it was given, kept only while the score falls.
  if (changeCount > 0) {
    std::array<uint8_t, MODE0_PIXELS> penOf;
    std::array<Rgb, MODE0_PIXELS> wanted;
    for (int step = 0; step < kLineLloydSteps; ++step) {
      DitherLine(pens, line, strength, ws.cache, penOf.data(), wanted.data());
      std::array<int, PENS> sum[3] = {};
      std::array<int, PENS> hits{};
      for (int Z = 0; Z < MODE0_PIXELS; ++Z) {
        if (line.covered[Z]) continue;
        const int p = penOf[Z];
        sum[0][p] += wanted[Z].r;
        sum[1][p] += wanted[Z].g;
        sum[2][p] += wanted[Z].b;
        ++hits[p];
      }
      Pens trial = pens;
      bool moved = false;
      for (int k = 0; k < changeCount; ++k) {
        const int p = changes[k].pen;
        if (hits[p] == 0) continue;
        const Rgb mean{ToGrid((sum[0][p] + hits[p] / 2) / hits[p]), ToGrid((sum[1][p] + hits[p] / 2) / hits[p]),
                       ToGrid((sum[2][p] + hits[p] / 2) / hits[p])};
        if (!SameColour(mean, trial.colour[p])) {
          trial.Set(p, mean);
          moved = true;
        }
      }
      if (!moved) break;
      trial.Prepare();
      const float s = LineScore(trial, line, strength, ws.cache);
      if (s >= score) break;
      score = s;
      pens = trial;
      for (int k = 0; k < changeCount; ++k) changes[k].colour = pens.colour[changes[k].pen];
    }
  }
  // A Lloyd step may bring a pen back to the colour it had: no change then.
  int kept = 0;
  for (int k = 0; k < changeCount; ++k)
    if (!SameColour(changes[k].colour, start[changes[k].pen])) changes[kept++] = changes[k];
  return kept;
}

// The four writes of a line. Writes 2 and 3 land after the line above has
// ended, so they take the changes of the pens it shows; writes 0 and 1 take
// changes of pens it does not show (never the fix-up's pens, which it
// shows). Fillers rewrite a pen with the colour it holds, in the first
// writes.
void PlaceWrites(const std::array<Change, kMaxChanges>& changes, int changeCount, const TailPens& tail,
                 const Pens& before, LineRecord& record) {
  std::array<bool, kMaxChanges> placed{};
  // The first unplaced change of a pen the line above shows (or does not), or -1.
  auto take = [&](bool shown) {
    for (int k = 0; k < changeCount; ++k) {
      if (placed[k] || tail.shown[changes[k].pen] != shown) continue;
      placed[k] = true;
      return k;
    }
    return -1;
  };
  std::array<int, 4> slot;
  for (int w : {3, 2}) {
    slot[w] = take(true);
    if (slot[w] < 0) slot[w] = take(false);
  }
  slot[1] = take(false);
  slot[0] = take(false);
  // A filler targets a pen that no write changes and that the fix-up does
  // not see at the end of the line above.
  int filler = 0;
  for (int p = PENS - 1; p >= 0; --p) {
    bool isChanged = false;
    for (int k = 0; k < changeCount; ++k) isChanged = isChanged || changes[k].pen == p;
    if (!isChanged && !tail.fixUp[p]) filler = p;
  }
  for (int w = 0; w < 4; ++w) {
    if (slot[w] >= 0) {
      record.rasterAddress[w] = PEN_REGISTER + 2 * changes[slot[w]].pen;
      record.rasterColour[w] = colourWord(changes[slot[w]].colour);
    } else {
      record.rasterAddress[w] = PEN_REGISTER + 2 * filler;
      record.rasterColour[w] = colourWord(before.colour[filler]);
    }
  }
}

// Lines 0 and 1: farthest-point seeds, Lloyd steps, then single swaps.
void ChooseFirstPens(ConversionState& state, const float* row0, const float* row1,
                     const std::array<std::array<uint8_t, MODE0_PIXELS>, 2>& covered, Pens& pens, Workspace& ws) {
  std::array<std::array<Feature, MODE0_PIXELS>, 2> source;
  for (int L = 0; L < 2; ++L) SourceFeatures(state, L, ws.cache, source[L].data());
  std::array<std::array<float, MODE0_PIXELS>, 2> weight;
  for (int L = 0; L < 2; ++L) DetailLineWeights(state, L, weight[L].data());
  Targets& targets = ws.targets;
  targets.Clear();
  for (int Z = 0; Z < MODE0_PIXELS; ++Z) {
    for (int L = 0; L < 2; ++L) {
      if (covered[L][Z]) continue;
      const float* e = (L == 0 ? row0 : row1) + Z * 4;
      const int r = TruncateToByte(e[0]), g = TruncateToByte(e[1]), b = TruncateToByte(e[2]);
      targets.Add(ws.cache.Get(r, g, b),
                  Rgb{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)}, weight[L][Z]);
    }
  }
  const int n = targets.count;
  for (int p = 0; p < PENS; ++p) pens.Set(p, Rgb{0, 0, 0});
  if (n == 0) {
    pens.Prepare();
    return;
  }
  auto target = [&](int i) {
    Feature f;
    for (int k = 0; k < kDims; ++k) f.v[k] = targets.f[k][i];
    return f;
  };
  // Seeds: the first target, then each time the one farthest from all seeds.
  std::array<Feature, PENS> centre;
  std::array<float, kMaxTargets> far;
  centre[0] = target(0);
  for (int i = 0; i < n; ++i) far[i] = SquaredDistance(target(i), centre[0]);
  int seeds = 1;
  while (seeds < PENS) {
    int pick = 0;
    for (int i = 1; i < n; ++i)
      if (far[i] > far[pick]) pick = i;
    if (far[pick] <= 0.0f) break;
    centre[seeds++] = target(pick);
    for (int i = 0; i < n; ++i) far[i] = std::min(far[i], SquaredDistance(target(i), centre[seeds - 1]));
  }
  // Lloyd steps in the score space; the pens are the means in RGB.
  std::array<std::array<double, 3>, PENS> mean{};
  for (int s = 0; s < seeds; ++s)
    for (int c = 0; c < 3; ++c) mean[s][c] = centre[s].v[c] / kRgbScale;
  for (int step = 0; step < kFirstLloydSteps; ++step) {
    std::array<std::array<double, 3>, PENS> sum{};
    std::array<int, PENS> hits{};
    for (int i = 0; i < n; ++i) {
      const Feature f = target(i);
      int best = 0;
      float bestD = SquaredDistance(f, centre[0]);
      for (int s = 1; s < seeds; ++s) {
        const float d = SquaredDistance(f, centre[s]);
        if (d < bestD) {
          bestD = d;
          best = s;
        }
      }
      sum[best][0] += targets.rgb[i].r;
      sum[best][1] += targets.rgb[i].g;
      sum[best][2] += targets.rgb[i].b;
      ++hits[best];
    }
    for (int s = 0; s < seeds; ++s) {
      if (hits[s] == 0) continue;
      for (int c = 0; c < 3; ++c) mean[s][c] = sum[s][c] / hits[s];
      centre[s] = FeatureOf(static_cast<int>(mean[s][0]), static_cast<int>(mean[s][1]),
                            static_cast<int>(mean[s][2]));
    }
  }
  for (int s = 0; s < PENS; ++s) {
    const int from = s < seeds ? s : 0;
    pens.Set(s, Rgb{ToGrid(static_cast<int>(std::lround(mean[from][0]))),
                    ToGrid(static_cast<int>(std::lround(mean[from][1]))),
                    ToGrid(static_cast<int>(std::lround(mean[from][2])))});
  }
  pens.Prepare();

  // Single swaps, scored by dithering both lines as the loop will (line 1
  // with the error line 0 sends it).
  const float strength = state.ditherStrength;
  auto scoreBoth = [&](const Pens& trial) {
    alignas(16) std::array<float, MODE0_PIXELS * 4> line0, below;
    std::memcpy(line0.data(), row0, sizeof line0);
    std::memcpy(below.data(), row1, sizeof below);
    std::array<uint8_t, MODE0_PIXELS> penOf;
    const LineView first{row0, source[0].data(), covered[0].data(), 1, nullptr, weight[0].data()};
    float s = DitherLine(trial, first, strength, ws.cache, penOf.data(), nullptr);
    // What line 0 sends down: the same terms the loop adds (sprite residuals
    // aside), diffused through a copy of its row.
    for (int Z = 0; Z < MODE0_PIXELS; ++Z) {
      if (covered[0][Z]) continue;
      const float* E = line0.data() + Z * 4;
      const Rgb c = trial.colour[penOf[Z]];
      DiffuseError(line0.data(), below.data(), Z, 1,
                   Make4((E[0] - c.r) * strength, (E[1] - c.g) * strength, (E[2] - c.b) * strength, 0.0f));
    }
    const LineView second{below.data(), source[1].data(), covered[1].data(), -1, nullptr, weight[1].data()};
    return s + DitherLine(trial, second, strength, ws.cache, nullptr, nullptr);
  };
  float score = scoreBoth(pens);
  for (int round = 0; round < kFirstSwapRounds; ++round) {
    FindNearest(targets, pens, ws.nearest);
    PickCandidates(ws, pens, kCandidates);
    RankCandidates(targets, ws.nearest, ws.candidates, ws.ranking);
    float bestDrop = 0.0f;
    int bestPen = -1, bestColour = -1;
    for (int c = 0; c < ws.candidates.count; ++c) {
      for (int p = 0; p < PENS; ++p) {
        const float drop = ws.ranking.Drop(c, p);
        if (drop > bestDrop) {
          bestDrop = drop;
          bestPen = p;
          bestColour = ws.candidates.grid[c];
        }
      }
    }
    if (bestPen < 0) break;
    Pens trial = pens;
    trial.Set(bestPen, GridColour(bestColour));
    trial.Prepare();
    const float s = scoreBoth(trial);
    if (s >= score) break;
    score = s;
    pens = trial;
  }
}

// Sprite pixels over mode-0 pixel Z of line X, as ConvertSpritePixels does,
// with the halves taken and the residual sent along the line's direction.
void SpritePixels(ConversionState& state, const SpritePens& spritePens, int X, int Z, float* current, float* next,
                  int direction) {
  LineRecord& line = state.lineRecords[X];
  const uint8_t* a = state.workPicture() + (X * PICTURE_WIDTH + 2 * Z) * 3;
  const float* E = current + Z * 4;
  uint8_t* result = state.resultPicture.data() + (X * PICTURE_WIDTH + 2 * Z) * 3;
  float e[3];
  for (int c = 0; c < 3; ++c) e[c] = (E[c] - static_cast<float>(a[c] + a[c + 3]) * 0.5f) * 0.5f;
  float r[3] = {0.0f, 0.0f, 0.0f};
  bool first = true;
  for (int step = 0; step < 2; ++step) {
    const int half = direction > 0 ? step : 1 - step;
    const int column = 2 * Z + half;
    const int s = line.coverage[column];
    const uint8_t* src = a + half * 3;
    float base[3], wanted[3];
    for (int c = 0; c < 3; ++c) {
      base[c] = static_cast<float>(src[c]) + e[c];
      wanted[c] = base[c] + (first ? 0.0f : r[c] * 0.5f);
    }
    if (s <= 0 || s > MAX_SPRITES) continue;
    SpriteRecord& sprite = state.sprites[s - 1];
    const long long row = static_cast<long long>(X) - sprite.y;
    const long long col = static_cast<long long>(column) - sprite.x;
    if (row < 0 || row >= SPRITE_SIZE || col < 0 || col >= SPRITE_SIZE) continue;
    const int pen = NearestPen(spritePens[s - 1], TruncateToByte(wanted[0]), TruncateToByte(wanted[1]),
                               TruncateToByte(wanted[2]));
    const Rgb chosen = sprite.palette[pen];
    sprite.pixels[row * SPRITE_SIZE + col] = chosen;
    uint8_t* out = result + half * 3;
    out[0] = chosen.r;
    out[1] = chosen.g;
    out[2] = chosen.b;
    r[0] += base[0] - chosen.r;
    r[1] += base[1] - chosen.g;
    r[2] += base[2] - chosen.b;
    first = false;
  }
  const F4 g = Splat4(state.ditherStrength) * Make4(r[0], r[1], r[2], 0.0f) * Splat4(0.5f);
  DiffuseError(current, X == PICTURE_HEIGHT - 1 ? nullptr : next, Z, direction, g);
}

void CoveredPixels(const LineRecord& line, uint8_t* covered) {
  for (int Z = 0; Z < MODE0_PIXELS; ++Z) covered[Z] = line.coverage[2 * Z] != 0 && line.coverage[2 * Z + 1] != 0;
}

// The own values of line L's shown pixels (as SourceFeatures takes them).
void OwnTargets(const ConversionState& state, int L, FeatureCache& cache, Targets& out) {
  std::array<uint8_t, MODE0_PIXELS> covered;
  CoveredPixels(state.lineRecords[L], covered.data());
  std::array<float, MODE0_PIXELS> weight;
  DetailLineWeights(state, L, weight.data());
  out.Clear();
  const uint8_t* p = state.workPicture() + L * PICTURE_WIDTH * 3;
  for (int Z = 0; Z < MODE0_PIXELS; ++Z, p += 6) {
    if (covered[Z]) continue;
    const Rgb own{static_cast<uint8_t>((p[0] + p[3]) >> 1), static_cast<uint8_t>((p[1] + p[4]) >> 1),
                  static_cast<uint8_t>((p[2] + p[5]) >> 1)};
    out.Add(cache.Get(own.r, own.g, own.b), own, weight[Z]);
  }
}

// Everything one quality pass needs besides the state, on the heap (about
// 300 KB, too much for a thread's stack).
struct Scratch {
  Workspace work;
  alignas(16) std::array<std::array<float, MODE0_PIXELS * 4>, 2> rows;  // four-lane error rows
  std::array<std::array<uint8_t, MODE0_PIXELS>, 2> covered;
  std::array<uint8_t, MODE0_PIXELS> screenPens;
  std::array<Feature, MODE0_PIXELS> source;
  Targets ahead;  // the next line's own values
  SpritePens spritePens;
};

// The line loop: pens, serpentine diffusion, screen bytes, result and
// sprite pixels of line X; its screen pens go to `screenPens`.
void ConvertLine(ConversionState& state, const SpritePens& spritePens, int X, const Pens& pens, float* current,
                 float* next, const uint8_t* covered, const Feature* source, uint8_t* screenPens) {
  const int direction = (X & 1) ? -1 : 1;
  const float strength = state.ditherStrength;
  const bool lastLine = X == PICTURE_HEIGHT - 1;
  uint8_t* result = state.resultPicture.data() + X * PICTURE_WIDTH * 3;
  const LineRecord& line = state.lineRecords[X];
  for (int step = 0; step < MODE0_PIXELS; ++step) {
    const int Z = direction > 0 ? step : MODE0_PIXELS - 1 - step;
    int pen = 0;  // a fully covered pixel shows the sprites over pen 0
    if (!covered[Z]) {
      float* E = current + Z * 4;
      pen = ChoosePen(pens, TruncateToByte(E[0]), TruncateToByte(E[1]), TruncateToByte(E[2]), source[Z]);
      const Rgb c = pens.colour[pen];
      uint8_t* out = result + Z * 6;
      out[0] = out[3] = c.r;
      out[1] = out[4] = c.g;
      out[2] = out[5] = c.b;
      DiffuseError(current, lastLine ? nullptr : next, Z, direction,
                   Make4((E[0] - c.r) * strength, (E[1] - c.g) * strength, (E[2] - c.b) * strength, 0.0f));
    }
    screenPens[Z] = static_cast<uint8_t>(pen);
    if (line.coverage[2 * Z] || line.coverage[2 * Z + 1]) SpritePixels(state, spritePens, X, Z, current, next, direction);
  }
  uint8_t* screen = state.screenImage.data() + ScreenLineOffset(X);
  for (int B = 0; B < LINE_BYTES; ++B) screen[B] = PackMode0Byte(screenPens[2 * B], screenPens[2 * B + 1]);
}

// The pens line X shows: the screen pens of every mode-0 pixel that a
// sprite does not cover on both halves; and those the first-write fix-up
// looks at, by its own rule on the screen just written.
void FindTailPens(const ConversionState& state, int X, const uint8_t* screenPens, const uint8_t* covered,
                  TailPens& tail) {
  tail = TailPens{};
  for (int Z = 0; Z < MODE0_PIXELS; ++Z) {
    if (covered[Z]) continue;
    tail.shown[screenPens[Z]] = true;
  }
  FirstWriteTailPens(state, X, tail.fixUp);
}

}  // namespace

Status RunQualityPass(ConversionState& state) {
  if (Status s = StartSpritePass(state); !s.ok()) return s;

  auto scratch = std::make_unique<Scratch>();
  PrepareSpritePens(state, scratch->spritePens);
  auto& rows = scratch->rows;
  float* current = rows[0].data();
  float* next = rows[1].data();
  FillErrorRow(state, 0, current);
  FillErrorRow(state, 1, next);
  CoveredPixels(state.lineRecords[0], scratch->covered[0].data());
  CoveredPixels(state.lineRecords[1], scratch->covered[1].data());

  Pens pens;
  ChooseFirstPens(state, current, next, scratch->covered, pens, scratch->work);
  for (int p = 0; p < PENS; ++p) state.initialPens[p] = colourWord(pens.colour[p]);

  TailPens tail;
  std::array<uint8_t, MODE0_PIXELS> covered;
  for (int X = 0; X < PICTURE_HEIGHT; ++X) {
    LineRecord& record = state.lineRecords[X];
    CoveredPixels(record, covered.data());
    SourceFeatures(state, X, scratch->work.cache, scratch->source.data());
    if (X >= 2) {
      const Pens before = pens;
      std::array<Change, kMaxChanges> changes;
      std::array<float, MODE0_PIXELS> weight;
      DetailLineWeights(state, X, weight.data());
      LineView view{current, scratch->source.data(), covered.data(), (X & 1) ? -1 : 1};
      view.weight = weight.data();
      if (X + 1 < PICTURE_HEIGHT) {
        OwnTargets(state, X + 1, scratch->work.cache, scratch->ahead);
        view.ahead = &scratch->ahead;
      }
      const int count = SearchLine(pens, view, state.ditherStrength, tail, scratch->work, changes);
      PlaceWrites(changes, count, tail, before, record);
    }
    pens.Prepare();
    record.palette = pens.colour;
    record.paletteCount = PENS;
    ConvertLine(state, scratch->spritePens, X, pens, current, next, covered.data(), scratch->source.data(),
                scratch->screenPens.data());
    FindTailPens(state, X, scratch->screenPens.data(), covered.data(), tail);
    std::swap(current, next);
    if (X + 2 < PICTURE_HEIGHT) FillErrorRow(state, X + 2, next);
  }
  FixFirstWrites(state);  // finds nothing to move: write 0 keeps off its pens
  return Status();
}

int QualityPixelPen(const std::array<Rgb, PENS>& colours, Rgb wanted, Rgb own) {
  Pens pens;
  for (int p = 0; p < PENS; ++p) pens.Set(p, colours[p]);
  pens.Prepare();
  return ChoosePen(pens, wanted.r, wanted.g, wanted.b, FeatureOf(own));
}

Status RunSelectedPass(ConversionState& state) {
  if (state.frames == 2) return RunTwoFramePass(state);
  return state.qualityMode ? RunQualityPass(state) : RunConversionPass(state);
}
