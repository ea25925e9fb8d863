// Resize of a packed 8-bit RGB picture, in double precision.
//
// Two modes, chosen from the steps o = (srcW - 1) / dstW and r = (srcH - 1) / dstH:
//   reducing  (either step above 1): each output pixel is the weighted mean of
//             the source box between its position and the next one; the first
//             row (column) of a box weighs 1 - 2w + 4w^2, the last 3f^2 - 2f^3,
//             those between 1, where w and f are the fractions of the two
//             positions. Neighbouring boxes share their boundary row (column).
//   enlarging (both steps 1 or less): the nearest source pixel is blended with
//             one horizontal and one vertical neighbour, the nearest pixel
//             weighing a(E) = 1 - |E - 0.5| for the fraction E of the position,
//             and the two blends are averaged.
// Positions start at 0.5 and grow by the step by repeated addition, exactly as
// the results depend on it; each channel is stored as v + 0.5 truncated and
// clamped to 0..255.
//
// The source is never read outside its bounds: a neighbour beyond an edge (a
// source narrower or lower than 2 pixels) is the edge pixel itself. An empty
// source gives a black result.
#include <cmath>
#include <cstdint>
#include <vector>

#include "gfx/libgfx_v012.h"

namespace {

// v + 0.5 truncated toward zero, clamped to a byte.
inline uint8_t RoundChannel(double v) {
  const double h = v + 0.5;
  if (!(h > 0)) return 0;
  if (h >= 255) return 255;
  return static_cast<uint8_t>(h);
}

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// One axis of the reducing mode for one output index: the covered source
// range and the weights of its first and last entry.
struct Span {
  int first = 0;          // floor of the starting position
  int last = 0;           // floor of the next position (clamped to the source)
  double firstWeight = 1; // 1 - 2w + 4w^2
  double lastWeight = 1;  // 3f^2 - 2f^3, used only when last != first
};

std::vector<Span> ReduceSpans(int dst, double step, int src) {
  std::vector<Span> spans(static_cast<size_t>(dst));
  double pos = 0.5;
  for (Span& s : spans) {
    const double p0 = pos;
    const double p1 = p0 + step;
    const double fl0 = std::floor(p0);
    const double fl1 = std::floor(p1);
    const double w = p0 - fl0;
    const double f = p1 - fl1;
    s.first = Clamp(static_cast<int>(fl0), 0, src - 1);
    s.last = Clamp(static_cast<int>(fl1), s.first, src - 1);
    s.firstWeight = 1 - 2 * w + 4 * w * w;
    s.lastWeight = 3 * f * f - 2 * f * f * f;
    pos += step;
  }
  return spans;
}

inline double SpanWeight(const Span& s, int i) {
  if (i == s.first) return s.firstWeight;
  if (i == s.last) return s.lastWeight;
  return 1.0;
}

void Reduce(const uint8_t* src, int srcW, int srcH, int dstW, int dstH, double o, double r,
            uint8_t* out) {
  const std::vector<Span> columns = ReduceSpans(dstW, o, srcW);
  const std::vector<Span> rows = ReduceSpans(dstH, r, srcH);
  for (int j = 0; j < dstH; ++j) {
    const Span& rs = rows[size_t(j)];
    for (int k = 0; k < dstW; ++k) {
      const Span& cs = columns[size_t(k)];
      double sumR = 0, sumG = 0, sumB = 0, sumW = 0;
      for (int y = rs.first; y <= rs.last; ++y) {
        const double rowWeight = SpanWeight(rs, y);
        const uint8_t* line = src + size_t(y) * size_t(srcW) * 3;
        for (int x = cs.first; x <= cs.last; ++x) {
          const double weight = rowWeight * SpanWeight(cs, x);
          const uint8_t* px = line + size_t(x) * 3;
          sumR += weight * px[0];
          sumG += weight * px[1];
          sumB += weight * px[2];
          sumW += weight;
        }
      }
      const double scale = 1 / sumW;
      uint8_t* o3 = out + (size_t(j) * size_t(dstW) + size_t(k)) * 3;
      o3[0] = RoundChannel(sumR * scale);
      o3[1] = RoundChannel(sumG * scale);
      o3[2] = RoundChannel(sumB * scale);
    }
  }
}

// One axis of the enlarging mode for one output index.
struct Blend {
  int nearest = 0;    // floor of the position (clamped to the source)
  int neighbour = 0;  // after it for fractions of 0.5 and more, else before (clamped)
  double weight = 1;  // weight of the nearest pixel, 1 - |fraction - 0.5|
};

std::vector<Blend> EnlargeBlends(int dst, double step, int src) {
  std::vector<Blend> blends(static_cast<size_t>(dst));
  double pos = 0.5;
  for (Blend& b : blends) {
    const double fl = std::floor(pos);
    const double frac = pos - fl;
    const int n = static_cast<int>(fl);
    b.nearest = Clamp(n, 0, src - 1);
    b.neighbour = Clamp(frac >= 0.5 ? n + 1 : n - 1, 0, src - 1);
    b.weight = 1 - std::fabs(frac - 0.5);
    pos += step;
  }
  return blends;
}

void Enlarge(const uint8_t* src, int srcW, int srcH, int dstW, int dstH, double o, double r,
             uint8_t* out) {
  const std::vector<Blend> columns = EnlargeBlends(dstW, o, srcW);
  const std::vector<Blend> rows = EnlargeBlends(dstH, r, srcH);
  const size_t stride = size_t(srcW) * 3;
  for (int j = 0; j < dstH; ++j) {
    const Blend& rb = rows[size_t(j)];
    const double b = rb.weight;
    for (int k = 0; k < dstW; ++k) {
      const Blend& cb = columns[size_t(k)];
      const double a = cb.weight;
      const uint8_t* p = src + size_t(rb.nearest) * stride + size_t(cb.nearest) * 3;
      const uint8_t* nh = src + size_t(rb.nearest) * stride + size_t(cb.neighbour) * 3;
      const uint8_t* nv = src + size_t(rb.neighbour) * stride + size_t(cb.nearest) * 3;
      uint8_t* o3 = out + (size_t(j) * size_t(dstW) + size_t(k)) * 3;
      for (int ch = 0; ch < 3; ++ch) {
        const double h = p[ch] * a + nh[ch] * (1 - a);
        const double t = p[ch] * b + nv[ch] * (1 - b);
        o3[ch] = RoundChannel(0.5 * (h + t));
      }
    }
  }
}

}  // namespace

// Returns a new buffer of dstW x dstH x 3 bytes (empty when either is 0 or
// less); the source is only read.
std::vector<uint8_t> ImageResize(const uint8_t* data, int srcW, int srcH, int dstW, int dstH) {
  if (dstW <= 0 || dstH <= 0) return {};
  std::vector<uint8_t> out(size_t(dstW) * size_t(dstH) * 3, 0);
  if (srcW <= 0 || srcH <= 0 || data == nullptr) return out;
  const double o = double(srcW - 1) / dstW;
  const double r = double(srcH - 1) / dstH;
  if (o <= 1 && r <= 1) {
    Enlarge(data, srcW, srcH, dstW, dstH, o, r, out.data());
  } else {
    Reduce(data, srcW, srcH, dstW, dstH, o, r, out.data());
  }
  return out;
}
