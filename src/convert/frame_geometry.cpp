// The framing geometry of a loaded picture and the resize into it.
#include "convert/frame_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "convert/records.h"
#include "gfx/libgfx_v012.h"

namespace {

// Splits framing into a plan and its execution: ComputeFrame picks a crop of the source and a
// place in the working picture, and FramePixels cuts, resizes and places the pixels by them. As
// the plan is plain data, it can be scaled and applied again to another picture, as the detail
// mask does.
constexpr double kScreenRatio = 1.6;

// Offset of a span of `kept` inside `total` by the gravity.
int Offset(int total, int kept, Gravity gravity) {
  switch (gravity) {
    case Gravity::Start: return 0;
    case Gravity::End: return total - kept;
    // Centring rounds down, so an odd spare pixel falls after the span: 10 with 7 kept starts at
    // 1.
    default: return (total - kept) / 2;
  }
}

}  // namespace

FrameGeometry ComputeFrame(int width, int height, Framing framing) {
  FrameGeometry g;
  g.sourceWidth = width;
  g.sourceHeight = height;
  g.cropWidth = width;
  g.cropHeight = height;
  g.placeWidth = PICTURE_WIDTH;
  g.placeHeight = PICTURE_HEIGHT;
  // Returning here keeps a zero height out of the division below.
  if ((width == PICTURE_WIDTH && height == PICTURE_HEIGHT) || width <= 0 || height <= 0) return g;
  // Single precision rounds 1.6 slightly up, so a 320 x 200 picture counts as wider; cutting and
  // padding still give it the full size.
  const float ratio = static_cast<float>(width) / static_cast<float>(height);
  const bool narrower = ratio < kScreenRatio;
  const bool wider = ratio > kScreenRatio;
  switch (framing.fit) {
    case FitMode::Default:
      // A 400 x 400 picture keeps its top 250 rows; cropY stays 0, so gravity has no say. A width
      // of 1 gives a crop of 0 rows.
      if (narrower) g.cropHeight = static_cast<int>(width / kScreenRatio);
      break;
    case FitMode::Cut:
      if (narrower) {
        g.cropHeight = std::min(height, static_cast<int>(width / kScreenRatio));
        g.cropY = Offset(height, g.cropHeight, framing.gravity);
      } else if (wider) {
        // For 1000 x 500 this keeps 800 columns, starting at 100 when centred.
        g.cropWidth = std::min(width, static_cast<int>(height * kScreenRatio));
        g.cropX = Offset(width, g.cropWidth, framing.gravity);
      }
      break;
    case FitMode::Pad:
      if (narrower) {
        // A 300 x 400 picture becomes 180 columns wide, at column 102 when centred. The clamp
        // leaves at least one column for a very thin picture.
        const long w = std::lround(PICTURE_WIDTH * static_cast<double>(width) / (kScreenRatio * height));
        g.placeWidth = static_cast<int>(std::clamp(w, 1L, static_cast<long>(PICTURE_WIDTH)));
        g.placeX = Offset(PICTURE_WIDTH, g.placeWidth, framing.gravity);
      } else if (wider) {
        const long h = std::lround(PICTURE_HEIGHT * kScreenRatio * height / static_cast<double>(width));
        g.placeHeight = static_cast<int>(std::clamp(h, 1L, static_cast<long>(PICTURE_HEIGHT)));
        g.placeY = Offset(PICTURE_HEIGHT, g.placeHeight, framing.gravity);
      }
      break;
    case FitMode::Stretch:
      break;
  }
  return g;
}

bool FrameResizes(const FrameGeometry& frame) {
  // Judged by the source size alone, whatever the crop and place are.
  return frame.sourceWidth != PICTURE_WIDTH || frame.sourceHeight != PICTURE_HEIGHT;
}

std::vector<uint8_t> FramePixels(const uint8_t* pixels, const FrameGeometry& g) {
  const size_t sourceRow = static_cast<size_t>(g.sourceWidth) * 3;
  // The crop: rows of the whole width are read in place, a narrower crop is copied.
  const uint8_t* crop = pixels + static_cast<size_t>(g.cropY) * sourceRow;
  std::vector<uint8_t> copy;
  // ImageResize gets no row stride, so the crop's rows must lie back to back; full-width rows
  // already do.
  if (g.cropX != 0 || g.cropWidth != g.sourceWidth) {
    const size_t cropRow = static_cast<size_t>(g.cropWidth) * 3;
    copy.resize(cropRow * static_cast<size_t>(g.cropHeight));
    for (int y = 0; y < g.cropHeight; ++y)
      std::memcpy(copy.data() + cropRow * y, crop + sourceRow * y + static_cast<size_t>(g.cropX) * 3, cropRow);
    crop = copy.data();
  }
  std::vector<uint8_t> placed;
  // Equal sizes skip the resize, so the pixels keep their exact values.
  if (g.cropWidth == g.placeWidth && g.cropHeight == g.placeHeight)
    placed.assign(crop, crop + static_cast<size_t>(g.cropWidth) * g.cropHeight * 3);
  else
    placed = ImageResize(crop, g.cropWidth, g.cropHeight, g.placeWidth, g.placeHeight);
  if (g.placeX == 0 && g.placeY == 0 && g.placeWidth == PICTURE_WIDTH && g.placeHeight == PICTURE_HEIGHT)
    return placed;
  // Zero bytes make the bars around a padded picture black, which in a mask means level 0.
  std::vector<uint8_t> out(PICTURE_BYTES, 0);
  const size_t placedRow = static_cast<size_t>(g.placeWidth) * 3;
  for (int y = 0; y < g.placeHeight; ++y)
    std::memcpy(out.data() + (static_cast<size_t>(g.placeY + y) * PICTURE_WIDTH + g.placeX) * 3,
                placed.data() + placedRow * y, placedRow);
  return out;
}
