// Luma sharpening and the RGB <-> YCbCr conversions it runs through.
//
// The conversions use the BT.601 studio-range coefficients to three decimals
// and truncate every result, so a round trip is slightly lossy even with no
// sharpening ((255, 255, 255) comes back as (254, 254, 254)). The expressions
// are evaluated in the order written below: results that land exactly on an
// integer depend on it.
//
// Sharpening is unsharp masking of the luma only: each interior pixel's luma
// moves away from the mean of its four neighbours (the pixel itself left out,
// the sum shifted right by 2) by strength / 10 times the difference. Border
// pixels and the chroma only make the round trip.
#include <cstdint>
#include <vector>

#include "gfx/libgfx_v012.h"

namespace {

// Truncation toward zero, then clamping to a byte (compared before the
// conversion, so no value is out of range for it).
inline uint8_t StoreChannel(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v);
}

inline size_t PixelCount(int width, int height) {
  return width > 0 && height > 0 ? size_t(width) * size_t(height) : 0;
}

}  // namespace

// New Y, Cb, Cr buffer of width x height pixels; the input is only read.
std::vector<uint8_t> RGBToYCbCr(const uint8_t* rgb, int width, int height) {
  const size_t n = PixelCount(width, height);
  std::vector<uint8_t> out(n * 3);
  for (size_t i = 0; i < n; ++i) {
    const double r = rgb[i * 3], g = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
    out[i * 3] = StoreChannel(((0.504 * g + 0.257 * r) + 0.098 * b) + 16);
    out[i * 3 + 1] = StoreChannel((0.439 * b - (0.291 * g + 0.148 * r)) + 128);
    out[i * 3 + 2] = StoreChannel(((0.439 * r - 0.368 * g) - 0.071 * b) + 128);
  }
  return out;
}

// New R, G, B buffer of width x height pixels; the input is only read.
std::vector<uint8_t> YCbCrToRGB(const uint8_t* ycc, int width, int height) {
  const size_t n = PixelCount(width, height);
  std::vector<uint8_t> out(n * 3);
  for (size_t i = 0; i < n; ++i) {
    const double c = 1.164 * double(int(ycc[i * 3]) - 16);
    const double cb = double(int(ycc[i * 3 + 1]) - 128);
    const double cr = double(int(ycc[i * 3 + 2]) - 128);
    out[i * 3] = StoreChannel(1.596 * cr + c);
    out[i * 3 + 1] = StoreChannel((c - 0.813 * cr) - 0.391 * cb);
    out[i * 3 + 2] = StoreChannel(2.018 * cb + c);
  }
  return out;
}

// New sharpened RGB buffer; the input is only read. A width or height of 0 or
// less gives an empty buffer.
std::vector<uint8_t> ImageSharpen(const uint8_t* rgb, int width, int height, int strength) {
  std::vector<uint8_t> ycc = RGBToYCbCr(rgb, width, height);
  const size_t n = PixelCount(width, height);
  if (n == 0) return ycc;

  // Smoothed luma: the pixel's own luma on the border, the neighbour mean inside.
  std::vector<int> smooth(n);
  const size_t w = size_t(width);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t i = size_t(y) * w + size_t(x);
      if (x == 0 || y == 0 || x == width - 1 || y == height - 1) {
        smooth[i] = ycc[i * 3];
      } else {
        const int sum = ycc[(i - 1) * 3] + ycc[(i + 1) * 3] + ycc[(i - w) * 3] + ycc[(i + w) * 3];
        smooth[i] = sum >> 2;
      }
    }
  }
  for (size_t i = 0; i < n; ++i) {
    const int y = ycc[i * 3];
    ycc[i * 3] = StoreChannel(double(strength * (y - smooth[i])) * 0.1 + y);
  }
  return YCbCrToRGB(ycc.data(), width, height);
}
