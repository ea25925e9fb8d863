// Per-pixel CIEDE2000 maps and their comparison. A conversion's pixels are
// 12-bit target colours, so their L*a*b* values come from one table of 4096
// (ConvertedColourLab); the expensive part left is the difference formula
// itself, which a comparison only runs where two converted pictures differ.
#include "measure/error_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Measures how far a converted picture lies from its target and how the total shifts when another
// conversion replaces it. PictureLab's values and a reference map from FillDeltaEMap go into
// DeltaESumChange, which measures the changed pixels directly or through a DeltaECache. Both
// routes round the same formula to float, so the changes agree with sums taken by SumDeltaE.
// WindowMeanPercentile reads a finished map and judges error by area instead of by pixel.
constexpr int kPixels = PICTURE_WIDTH * PICTURE_HEIGHT;

}  // namespace

std::vector<Lab> PictureLab(const uint8_t* picture) {
  std::vector<Lab> lab(kPixels);
  for (int i = 0; i < kPixels; ++i) lab[i] = SrgbToLab(Rgb{picture[3 * i], picture[3 * i + 1], picture[3 * i + 2]});
  return lab;
}

float PixelDeltaE(const Lab& target, Rgb result) {
  return static_cast<float>(DeltaE2000(target, ConvertedColourLab(result)));
}

void FillDeltaEMap(const uint8_t* target, const uint8_t* result, std::vector<float>& map) {
  std::vector<double> exact;
  MeasureQuality(target, result, kPixels, exact);
  map.assign(exact.begin(), exact.end());
}

double SumDeltaE(const std::vector<float>& map) {
  double sum = 0.0;
  for (float v : map) sum += v;
  return sum;
}

DeltaECache::DeltaECache() : slots_(kPixels, Slot{{}, {}, 0}) {}

// The slot is chosen by pixel alone and the target is not part of the key, so one cache object
// must serve one target picture only.
float DeltaECache::Get(const std::vector<Lab>& target, int pixel, Rgb result) {
  if (((result.r | result.g | result.b) & 15) != 0) return PixelDeltaE(target[pixel], result);
  // The key keeps only the high nibbles, hence the bypass above for other colours. (0x10, 0x20,
  // 0x30) gives 0x123 + 1 = 0x124, and the largest key, 4096, still fits 16 bits.
  const uint16_t key = static_cast<uint16_t>(((result.r >> 4) << 8 | (result.g >> 4) << 4 | (result.b >> 4)) + 1);
  Slot& slot = slots_[pixel];
  for (int w = 0; w < kWays; ++w)
    if (slot.colour[w] == key) return slot.value[w];
  const float value = PixelDeltaE(target[pixel], result);
  slot.colour[slot.next] = key;
  slot.value[slot.next] = value;
  // Ways are replaced in turn and a hit does not change the order: a fifth colour at a pixel
  // overwrites the first.
  slot.next = static_cast<uint8_t>((slot.next + 1) % kWays);
  return value;
}

double DeltaESumChange(const std::vector<Lab>& target, const uint8_t* reference,
                       const std::vector<float>& referenceMap, const uint8_t* candidate,
                       std::vector<float>* candidateMap, DeltaECache* cache, const float* weight) {
  // The copy comes first because equal rows and pixels are skipped below and never written.
  if (candidateMap) *candidateMap = referenceMap;
  double change = 0.0;
  constexpr int rowBytes = PICTURE_WIDTH * 3;
  for (int y = 0; y < PICTURE_HEIGHT; ++y) {
    const uint8_t* a = reference + y * rowBytes;
    const uint8_t* b = candidate + y * rowBytes;
    if (std::memcmp(a, b, rowBytes) == 0) continue;
    for (int x = 0; x < PICTURE_WIDTH; ++x) {
      if (a[3 * x] == b[3 * x] && a[3 * x + 1] == b[3 * x + 1] && a[3 * x + 2] == b[3 * x + 2]) continue;
      const int i = y * PICTURE_WIDTH + x;
      const Rgb colour{b[3 * x], b[3 * x + 1], b[3 * x + 2]};
      const float now = cache ? cache->Get(target, i, colour) : PixelDeltaE(target[i], colour);
      const double difference = static_cast<double>(now) - referenceMap[i];
      // Negative when the candidate is closer to the target: going from 2.5 to 1.0 at weight 3
      // adds -4.5.
      change += weight ? difference * weight[i] : difference;
      if (candidateMap) (*candidateMap)[i] = now;
    }
  }
  return change;
}

double WindowMeanPercentile(const std::vector<float>& map, double percentile) {
  if (map.size() != static_cast<size_t>(kPixels)) return 0.0;
  // Window origins every 8 pixels, plus one flush with the far edge.
  auto origins = [](int span) {
    std::vector<int> o;
    for (int v = 0; v + SPRITE_SIZE <= span; v += 8) o.push_back(v);
    // For height 270 the steps end at 248, covering rows up to 263, so 254 is added; for width 384
    // the last step, 368, already reaches the edge.
    if (o.back() + SPRITE_SIZE < span) o.push_back(span - SPRITE_SIZE);
    return o;
  };
  std::vector<double> means;
  for (int y0 : origins(PICTURE_HEIGHT)) {
    for (int x0 : origins(PICTURE_WIDTH)) {
      double sum = 0.0;
      for (int y = y0; y < y0 + SPRITE_SIZE; ++y)
        for (int x = x0; x < x0 + SPRITE_SIZE; ++x) sum += map[y * PICTURE_WIDTH + x];
      means.push_back(sum / SPRITE_PIXELS);
    }
  }
  std::sort(means.begin(), means.end());
  const double p = std::clamp(percentile, 0.0, 100.0);
  // Nearest rank: the smallest value with at least p % of the windows at or below it.
  size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(means.size())));
  // Percentile 0 gives rank 0, raised to 1 for the smallest mean. With 33 x 47 = 1551 windows,
  // percentile 95 gives ceil(1473.45) = 1474, so means[1473] is returned.
  rank = std::clamp<size_t>(rank, 1, means.size());
  return means[rank - 1];
}
