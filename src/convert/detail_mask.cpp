// The detail mask's weights, brush, and reading from a mask picture.
#include "convert/detail_mask.h"

#include <algorithm>
#include <cmath>

#include "gfx/libgfx_v012.h"
#include "util/file_table.h"
#include "util/log.h"
#include "util/paths.h"

namespace {

// Turns mask pictures and brush strokes into one importance byte per picture pixel, and those
// bytes into error weights. Weight readers and StampDetail first test for the exact full length,
// so a vector of any other size counts as no mask and the indexing behind the test stays in range.
// ReadDetailMask replaces the state's mask from a file, through FrameMaskPicture where it has to
// follow the picture's framing, while strokes change a mask in place as a run of stamps.
constexpr int kPixels = PICTURE_WIDTH * PICTURE_HEIGHT;

bool Sized(const std::vector<uint8_t>& mask) { return mask.size() == static_cast<size_t>(kPixels); }

// The brush's level at distance d from its centre.
uint8_t BrushLevel(double d, int radius) {
  // The fade runs linearly from 255 at half the radius to 0 at the radius: with radius 8, d = 6
  // gives 255 x 2 / 4 = 127.5, rounded to 128. The radius must be above 0, or the fade has no
  // width to divide by; StampDetail's clamp ensures that.
  const double full = radius * 0.5;
  if (d <= full) return 255;
  if (d >= radius) return 0;
  return static_cast<uint8_t>(std::lround(255.0 * (radius - d) / (radius - full)));
}

}  // namespace

bool HasDetail(const ConversionState& state) {
  return Sized(state.detailMask) &&
         std::any_of(state.detailMask.begin(), state.detailMask.end(), [](uint8_t v) { return v != 0; });
}

std::vector<float> DetailPixelWeights(const ConversionState& state) {
  // An all-zero mask also gives an empty vector, since each of its weights would be 1 anyway.
  if (!HasDetail(state)) return {};
  std::vector<float> weights(kPixels);
  for (int i = 0; i < kPixels; ++i) weights[i] = DetailWeight(state.detailMask[i]);
  return weights;
}

void DetailLineWeights(const ConversionState& state, int L, float* out) {
  if (!Sized(state.detailMask)) {
    std::fill(out, out + MODE0_PIXELS, 1.0f);
    return;
  }
  // L is not checked and must be 0..269. Levels 0 and 255 in one pair weigh 1 and 8, so that
  // mode-0 pixel gets 4.5.
  const uint8_t* row = state.detailMask.data() + L * PICTURE_WIDTH;
  for (int Z = 0; Z < MODE0_PIXELS; ++Z)
    out[Z] = 0.5f * (DetailWeight(row[2 * Z]) + DetailWeight(row[2 * Z + 1]));
}

void StampDetail(std::vector<uint8_t>& mask, int cx, int cy, int radius, bool erase) {
  if (!Sized(mask)) mask.assign(kPixels, 0);
  radius = std::clamp(radius, DETAIL_BRUSH_MIN, DETAIL_BRUSH_MAX);
  // The bounds clip the brush, so a centre just outside the picture still marks the part that
  // reaches in, and one far outside marks nothing.
  for (int y = std::max(0, cy - radius); y <= std::min(PICTURE_HEIGHT - 1, cy + radius); ++y)
    for (int x = std::max(0, cx - radius); x <= std::min(PICTURE_WIDTH - 1, cx + radius); ++x) {
      const uint8_t level = BrushLevel(std::hypot(x - cx, y - cy), radius);
      uint8_t& v = mask[y * PICTURE_WIDTH + x];
      // Taking the larger or smaller value instead of adding keeps overlapping stamps from
      // building up and hardening the soft edge. At brush level 128 a pixel of 200 stays 200 when
      // painted and drops to 127 when erased.
      v = erase ? std::min<uint8_t>(v, static_cast<uint8_t>(255 - level)) : std::max(v, level);
    }
}

void StrokeDetail(std::vector<uint8_t>& mask, int x0, int y0, int x1, int y1, int radius, bool erase) {
  const double length = std::hypot(x1 - x0, y1 - y0);
  // The radius is clamped as StampDetail does it, so the spacing fits the brush really drawn:
  // radius 8 steps by 2 pixels, radius 2 by 1 rather than 0.5.
  const double step = std::max(1.0, std::clamp(radius, DETAIL_BRUSH_MIN, DETAIL_BRUSH_MAX) / 4.0);
  const int stamps = static_cast<int>(std::ceil(length / step));
  // A click without movement has length 0 and so no stamps here, which also avoids dividing by 0;
  // the stamp after the loop marks it.
  for (int k = 0; k < stamps; ++k) {
    const double t = static_cast<double>(k) / stamps;
    StampDetail(mask, static_cast<int>(std::lround(x0 + t * (x1 - x0))),
                static_cast<int>(std::lround(y0 + t * (y1 - y0))), radius, erase);
  }
  StampDetail(mask, x1, y1, radius, erase);
}

std::vector<uint8_t> MaskLevels(const uint8_t* rgb, size_t pixels) {
  std::vector<uint8_t> levels(pixels);
  for (size_t i = 0; i < pixels; ++i) levels[i] = std::max({rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]});
  return levels;
}

std::vector<uint8_t> FrameMaskPicture(const uint8_t* rgb, int width, int height, const FrameGeometry& pictureFrame) {
  FrameGeometry g = pictureFrame;
  if (width != g.sourceWidth || height != g.sourceHeight) {
    // The picture's crop, in the mask's own pixels.
    const double sx = static_cast<double>(width) / std::max(1, g.sourceWidth);
    const double sy = static_cast<double>(height) / std::max(1, g.sourceHeight);
    // The offsets come first because the size limits below use them to keep the crop inside the
    // mask. For a mask half as wide as the source, cropX 101 becomes 50. The place fields stay, as
    // they are in working-picture pixels.
    g.cropX = std::clamp(static_cast<int>(std::floor(g.cropX * sx)), 0, width - 1);
    g.cropY = std::clamp(static_cast<int>(std::floor(g.cropY * sy)), 0, height - 1);
    g.cropWidth = std::clamp(static_cast<int>(std::lround(g.cropWidth * sx)), 1, width - g.cropX);
    g.cropHeight = std::clamp(static_cast<int>(std::lround(g.cropHeight * sy)), 1, height - g.cropY);
    g.sourceWidth = width;
    g.sourceHeight = height;
  }
  const std::vector<uint8_t> framed = FramePixels(rgb, g);
  return MaskLevels(framed.data(), kPixels);
}

Status ReadDetailMask(ConversionState& state, const std::string& path, DetailSource source) {
  if (source == DetailSource::Saved && LookForFile(path.c_str(), nullptr) <= 0) {
    FileClearFailure();
    return Status();
  }
  std::unique_ptr<PNGImage> mask = PNGRead(path.c_str(), 1, PNG_ALPHA_OVER_BLACK);
  if (!mask || mask->colorType != 2 || mask->width <= 0 || mask->height <= 0) {
    // Fetched before anything clears it, because the failure returned for a given mask carries
    // this status.
    const int fileStatus = FileFailureStatus();
    if (source == DetailSource::Given) {
      if (mask) LogMessage(LOG_ERROR, DRIVER_MODULE, 1770, "Build", "the detail mask [%s] is not an RGB picture", path.c_str());
      return Status::Failure(fileStatus != 0 ? fileStatus : PNG_FAILURE_STATUS);
    }
    FileClearFailure();
    LogMessage(LOG_WARN, DRIVER_MODULE, 1771, "Build", "the detail mask [%s] cannot be used; no detail mask",
               path.c_str());
    return Status();
  }
  // A saved mask of this size is already in working-picture pixels; framing it again would crop or
  // shift it a second time.
  if (source == DetailSource::Saved && mask->width == PICTURE_WIDTH && mask->height == PICTURE_HEIGHT)
    state.detailMask = MaskLevels(mask->data.data(), kPixels);
  else
    state.detailMask = FrameMaskPicture(mask->data.data(), mask->width, mask->height, state.pictureFrame);
  LogMessage(LOG_INFO, DRIVER_MODULE, 1772, "Build", "detail mask [%s] read (%dx%d)", path.c_str(), mask->width,
             mask->height);
  return Status();
}
