// Per-pixel colour error of a conversion kept as a map, so that a search can
// compare many conversions of the same picture cheaply: the CIEDE2000
// difference between each working-picture pixel and the converted pixel over
// it.
//
// The map is the one MeasureQuality (figures.h) fills, stored as float; the
// comparisons measure single pixels with the same formula and tables
// (DeltaE2000 on the working pixel's L*a*b* and ConvertedColourLab), so their
// values are those of the map.
//
// Nothing here keeps process-wide mutable state: the colour table is built
// once and only read afterwards, so maps may be filled on several threads.
//
// Not modelled: any other difference than CIEDE2000 of single pixels (no
// weighting by neighbourhood or viewing distance). Nothing here fails or
// allocates beyond the vectors it returns or is given; pictures are packed
// RGB of 384 x 270 pixels, owned by the caller.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "measure/figures.h"
#include "convert/records.h"

// L*a*b* of every pixel of a packed 384 x 270 RGB picture, returned by value.
std::vector<Lab> PictureLab(const uint8_t* picture);

// CIEDE2000 between a target pixel and a converted colour.
float PixelDeltaE(const Lab& target, Rgb result);

// Fills `map` (resized to 384 x 270) with the difference of every pixel of
// `result` from `target`: MeasureQuality's map (on its threads, see
// SetQualityThreads), as float.
void FillDeltaEMap(const uint8_t* target, const uint8_t* result, std::vector<float>& map);

// Sum of the differences in `map`, in pixel order (the same on every run).
double SumDeltaE(const std::vector<float>& map);

// Differences already computed, per picture pixel the last few converted
// colours met there (12-bit colours only), so that a search comparing many
// conversions of one picture, which mostly differ by the same few colours
// per pixel, runs the formula once per pixel and colour. One per thread: it
// is written by every lookup. Values are exactly those of PixelDeltaE.
class DeltaECache {
 public:
  DeltaECache();
  float Get(const std::vector<Lab>& target, int pixel, Rgb result);

 private:
  static constexpr int kWays = 4;
  struct Slot {
    std::array<uint16_t, kWays> colour;  // 12-bit colour + 1, 0 when empty
    std::array<float, kWays> value;
    uint8_t next;                        // way to replace next
  };
  std::vector<Slot> slots_;
};

// Change of the sum when `candidate` replaces the converted picture that
// `reference` and `referenceMap` describe: only pixels that differ are
// measured. With `candidateMap` non-null, it receives the candidate's whole
// map (a copy of the reference's with the changed pixels updated). With
// `cache` non-null the differences go through it (same values). With
// `weight` non-null (one per pixel) each pixel's change counts that many
// times; the maps keep the plain differences.
double DeltaESumChange(const std::vector<Lab>& target, const uint8_t* reference,
                       const std::vector<float>& referenceMap, const uint8_t* candidate,
                       std::vector<float>* candidateMap, DeltaECache* cache = nullptr,
                       const float* weight = nullptr);

// The given percentile (0..100, nearest rank) of the mean difference over
// 16 x 16 windows every 8 pixels, the last row and column of windows flush
// with the picture's edges, so that every pixel lies in a window.
double WindowMeanPercentile(const std::vector<float>& map, double percentile);
