// Heat map colours: a piecewise-linear run through nine samples of a
// perceptually uniform scale of the viridis kind, so that equal steps of the
// difference look like equal steps of colour and lightness rises with it
// (readable also in grey).
#include "ui/heat_map.h"

#include <array>
#include <cmath>

#include "measure/figures.h"
#include "ui/preview.h"

namespace {

constexpr std::array<Rgb, 9> kScale = {{{68, 1, 84},
                                        {71, 44, 122},
                                        {59, 81, 139},
                                        {44, 113, 142},
                                        {33, 144, 141},
                                        {39, 173, 129},
                                        {92, 200, 99},
                                        {170, 220, 50},
                                        {253, 231, 37}}};

}  // namespace

uint32_t HeatMapColour(double deltaE) {
  double t = std::isfinite(deltaE) && deltaE > 0.0 ? deltaE / kHeatMapFullScale : 0.0;
  if (t >= 1.0) return SurfaceColour(kScale.back());
  t *= static_cast<double>(kScale.size() - 1);
  const int i = static_cast<int>(t);
  const double f = t - i;
  auto mix = [f](uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::lround(a + (b - a) * f)); };
  const Rgb a = kScale[i], b = kScale[i + 1];
  return SurfaceColour(Rgb{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)});
}

void UpdateHeatMap(const ConversionState& state, EditorState& editor) {
  MeasureQuality(state.workPicture(), state.resultPicture.data(), PICTURE_WIDTH * PICTURE_HEIGHT, editor.heatMap);
  editor.heatMapCurrent = true;
}
