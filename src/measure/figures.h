// Picture-quality figures of a conversion: how far the converted picture
// (resultPicture) is from the adjusted picture the conversion aims at
// (workPicture). PSNR over the R, G and B samples, and the mean CIEDE2000
// colour difference with both pictures taken as sRGB under D65.
//
// The figures only measure; nothing in the conversion reads them.
#pragma once
#include <cstdint>
#include <vector>

#include "convert/conversion_state.h"
#include "gfx/rgb.h"
#include "measure/quality_figures.h"

// CIE L*a*b* under D65.
struct Lab {
  double L, a, b;
};

// 8-bit sRGB (IEC 61966-2-1 transfer curve and primaries) to L*a*b*, D65 white.
Lab SrgbToLab(Rgb c);
// The same for a converted pixel: a colour on the 12-bit grid (every sample
// a multiple of 16) from a table of the 4096 built once, any other by
// SrgbToLab. Thread-safe.
Lab ConvertedColourLab(Rgb c);

// CIEDE2000 colour difference with kL = kC = kH = 1 (Sharma, Wu and Dalal 2005).
double DeltaE2000(const Lab& first, const Lab& second);

// Figures of two packed RGB pictures of `pixelCount` pixels each, and the
// CIEDE2000 difference of every pixel in `deltaMap` (resized to pixelCount;
// 0 where the colours are equal): the one per-pixel map, which the heat map
// shows and the sprite placement keeps (error_map.h). The mean is the sum of the map in pixel
// order over pixelCount. Keeps nothing between calls and may be called from
// several threads at once. The pixels are shared out over threads (see
// SetQualityThreads); the figures do not depend on how many.
QualityFigures MeasureQuality(const uint8_t* target, const uint8_t* result, int pixelCount,
                              std::vector<double>& deltaMap);

// Threads one measure may use: 1 keeps it on the calling thread (for
// callers that already run one picture per core); 0 goes back to the
// default, the cores up to eight. Process-wide.
void SetQualityThreads(int threads);

// MeasureQuality takes its four-lane path or the one-pixel functions by the
// kernel switch of gfx/wide_kernels.h; both give the same bits.

// As MeasureQuality, without the map. Keeps nothing between calls.
QualityFigures ComputeQuality(const uint8_t* target, const uint8_t* result, int pixelCount);

// Figures of the last conversion pass: workPicture against resultPicture.
QualityFigures ComputeQuality(const ConversionState& state);

// Logs figures as the one INFO line of the driver that G writes next to the
// colour count.
void LogQualityFigures(const QualityFigures& figures);
// The same for the figures of the state's last pass, measured here.
void LogQualityFigures(const ConversionState& state);
