// Picture-quality figures: PSNR over R, G, B and the mean CIEDE2000 colour
// difference between the working picture and the converted picture.
//
// The colour difference follows the formula as published by Sharma, Wu and
// Dalal (2005), including their treatment of hue angles of achromatic colours
// and of the 180-degree wrap. sRGB samples are linearised with the IEC curve
// and taken to XYZ with the sRGB primaries; the white point is D65.
#include "measure/figures.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "gfx/wide_kernels.h"
#include "util/log.h"
#include "util/run_beside.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;
// Cosines and sines of the fixed angles of the hue weighting T.
const double kCos30 = std::cos(30.0 * kDegree), kSin30 = std::sin(30.0 * kDegree);
const double kCos6 = std::cos(6.0 * kDegree), kSin6 = std::sin(6.0 * kDegree);
const double kCos63 = std::cos(63.0 * kDegree), kSin63 = std::sin(63.0 * kDegree);

// Linear light of every 8-bit sRGB sample, built once.
const std::array<double, 256>& LinearTable() {
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    for (int i = 0; i < 256; ++i) {
      double c = i / 255.0;
      t[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return t;
  }();
  return table;
}

// Cube root of a positive finite t, to within a few units of the last place:
// a first guess from the bits (the exponent divided by three, about 5% off),
// then three steps of Halley's iteration, each of which triples the number of
// correct digits. Twice as fast as std::cbrt, which a photograph needs three
// times for each of its tens of thousands of colours.
double CubeRoot(double t) {
  double y = std::bit_cast<double>(std::bit_cast<uint64_t>(t) / 3 + 0x2A9F7893782DA1CEull);
  for (int i = 0; i < 3; ++i) {
    const double y3 = y * y * y;
    y *= (y3 + 2.0 * t) / (2.0 * y3 + t);
  }
  return y;
}

// The CIE companding function of L*a*b*.
double LabF(double t) {
  constexpr double delta = 6.0 / 29.0;
  constexpr double delta3 = delta * delta * delta;
  return t > delta3 ? CubeRoot(t) : t / (3.0 * delta * delta) + 4.0 / 29.0;
}

// Hue angle in radians, 0..2pi; 0 for a colour without chroma.
double HueAngle(double b, double aPrime) {
  if (b == 0.0 && aPrime == 0.0) return 0.0;
  double h = std::atan2(b, aPrime);
  return h < 0.0 ? h + 2.0 * kPi : h;
}

double Pow7(double x) {
  double x2 = x * x;
  return x2 * x2 * x2 * x;
}

}  // namespace

Lab SrgbToLab(Rgb c) {
  const auto& lin = LinearTable();
  double r = lin[c.r], g = lin[c.g], b = lin[c.b];
  double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
  double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
  // D65 reference white, normalised to Y = 1.
  double fx = LabF(x / 0.95047), fy = LabF(y / 1.0), fz = LabF(z / 1.08883);
  return Lab{116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

double DeltaE2000(const Lab& first, const Lab& second) {
  constexpr double pow25_7 = 6103515625.0;  // 25^7
  const double c1 = std::sqrt(first.a * first.a + first.b * first.b);
  const double c2 = std::sqrt(second.a * second.a + second.b * second.b);
  const double cMean7 = Pow7((c1 + c2) / 2.0);
  const double g = 0.5 * (1.0 - std::sqrt(cMean7 / (cMean7 + pow25_7)));
  const double a1 = (1.0 + g) * first.a, b1 = first.b;
  const double a2 = (1.0 + g) * second.a, b2 = second.b;
  const double c1p = std::sqrt(a1 * a1 + b1 * b1);
  const double c2p = std::sqrt(a2 * a2 + b2 * b2);
  const double chromaProduct = c1p * c2p;

  // Hue terms. The published steps go through the hue angles h1', h2'; the
  // same quantities follow from the a'b' vectors without trigonometry, which
  // is most of the cost of a whole-picture mean:
  //   dH'^2 = 2 (C1'C2' - a1'a2' - b1b2), its sign that of the cross product;
  //   the mean hue is the direction of u1 + u2 (unit hue vectors), i.e. the
  //   bisector of the shorter arc, which is what the angle rules pick.
  // Colours without chroma and hues exactly opposite (where the rules fall on
  // a boundary) take the published steps as written.
  const double dot = a1 * a2 + b1 * b2;
  const double cross = a1 * b2 - b1 * a2;
  double dHp, cosMean, sinMean, hMean;
  if (chromaProduct != 0.0 && !(cross == 0.0 && dot < 0.0)) {
    // Without cancellation: 1 - cos = sin^2 / (1 + cos) for close hues.
    double dHp2 = dot > 0.0 ? 2.0 * cross * cross / (chromaProduct + dot)
                            : 2.0 * (chromaProduct - dot);
    dHp = std::copysign(std::sqrt(dHp2), cross);
    double vx = a1 / c1p + a2 / c2p, vy = b1 / c1p + b2 / c2p;
    double length = std::sqrt(vx * vx + vy * vy);
    cosMean = vx / length;
    sinMean = vy / length;
    hMean = std::atan2(vy, vx);
    if (hMean < 0.0) hMean += 2.0 * kPi;
  } else {
    const double h1p = HueAngle(b1, a1), h2p = HueAngle(b2, a2);
    double dhp = 0.0;
    if (chromaProduct != 0.0) {
      dhp = h2p - h1p;
      if (dhp > kPi) dhp -= 2.0 * kPi;
      else if (dhp < -kPi) dhp += 2.0 * kPi;
    }
    dHp = 2.0 * std::sqrt(chromaProduct) * std::sin(dhp / 2.0);
    hMean = h1p + h2p;
    if (chromaProduct != 0.0) {
      if (std::fabs(h1p - h2p) <= kPi) hMean /= 2.0;
      else if (hMean < 2.0 * kPi) hMean = (hMean + 2.0 * kPi) / 2.0;
      else hMean = (hMean - 2.0 * kPi) / 2.0;
    }
    cosMean = std::cos(hMean);
    sinMean = std::sin(hMean);
  }

  const double dLp = second.L - first.L;
  const double dCp = c2p - c1p;
  const double lMean = (first.L + second.L) / 2.0;
  const double cMeanP = (c1p + c2p) / 2.0;

  // T = 1 - 0.17 cos(h - 30) + 0.24 cos(2h) + 0.32 cos(3h + 6) - 0.20 cos(4h - 63)
  // for the mean hue h, expanded from its cosine and sine.
  const double ch = cosMean, s1h = sinMean;
  const double c2h = 2.0 * ch * ch - 1.0, s2h = 2.0 * s1h * ch;
  const double c3h = c2h * ch - s2h * s1h, s3h = s2h * ch + c2h * s1h;
  const double c4h = 2.0 * c2h * c2h - 1.0, s4h = 2.0 * s2h * c2h;
  const double t = 1.0 - 0.17 * (ch * kCos30 + s1h * kSin30) + 0.24 * c2h +
                   0.32 * (c3h * kCos6 - s3h * kSin6) - 0.20 * (c4h * kCos63 + s4h * kSin63);
  const double hueOffset = (hMean / kDegree - 275.0) / 25.0;
  const double dTheta = 30.0 * kDegree * std::exp(-hueOffset * hueOffset);
  const double cMeanP7 = Pow7(cMeanP);
  const double rc = 2.0 * std::sqrt(cMeanP7 / (cMeanP7 + pow25_7));
  const double l50 = (lMean - 50.0) * (lMean - 50.0);
  const double sl = 1.0 + 0.015 * l50 / std::sqrt(20.0 + l50);
  const double sc = 1.0 + 0.045 * cMeanP;
  const double sh = 1.0 + 0.015 * cMeanP * t;
  const double rt = -std::sin(2.0 * dTheta) * rc;

  const double lTerm = dLp / sl, cTerm = dCp / sc, hTerm = dHp / sh;
  return std::sqrt(lTerm * lTerm + cTerm * cTerm + hTerm * hTerm + rt * cTerm * hTerm);
}

// Four-lane versions of SrgbToLab and DeltaE2000 for the whole-picture
// measure. Every lane goes through the same IEEE operations in the same order
// as the scalar functions (no fused multiply-add: the functions are built for
// AVX2 alone), so they give the same bits. The libm calls (atan2, exp, sin)
// stay scalar per lane, and the branch taken for colours without chroma or
// hues exactly opposite falls back to DeltaE2000 for that lane.
namespace {

struct Lab4 {
  alignas(32) double L[4], a[4], b[4];
};

#if VELMORA_HAS_WIDE
#define QUALITY_HAS_WIDE 1
// AVX2 without FMA: no multiply and add may be fused and rounded once.
#define QUALITY_WIDE __attribute__((target("avx2")))

QUALITY_WIDE __m256d CubeRoot4(__m256d t) {
  alignas(32) double lanes[4];
  _mm256_store_pd(lanes, t);
  alignas(32) double guess[4];
  for (int k = 0; k < 4; ++k)
    guess[k] = std::bit_cast<double>(std::bit_cast<uint64_t>(lanes[k]) / 3 + 0x2A9F7893782DA1CEull);
  __m256d y = _mm256_load_pd(guess);
  const __m256d two = _mm256_set1_pd(2.0);
  for (int i = 0; i < 3; ++i) {
    const __m256d y3 = _mm256_mul_pd(_mm256_mul_pd(y, y), y);
    const __m256d num = _mm256_add_pd(y3, _mm256_mul_pd(two, t));
    const __m256d den = _mm256_add_pd(_mm256_mul_pd(two, y3), t);
    y = _mm256_mul_pd(y, _mm256_div_pd(num, den));
  }
  return y;
}

QUALITY_WIDE __m256d LabF4(__m256d t) {
  constexpr double delta = 6.0 / 29.0;
  constexpr double delta3 = delta * delta * delta;
  constexpr double slope = 3.0 * delta * delta;
  constexpr double offset = 4.0 / 29.0;
  const __m256d above = _mm256_cmp_pd(t, _mm256_set1_pd(delta3), _CMP_GT_OQ);
  // Lanes at or below the knee would give the cube root a zero or subnormal
  // start; they take the line, so feed the root a harmless 1 there.
  const __m256d root = CubeRoot4(_mm256_blendv_pd(_mm256_set1_pd(1.0), t, above));
  const __m256d line =
      _mm256_add_pd(_mm256_div_pd(t, _mm256_set1_pd(slope)), _mm256_set1_pd(offset));
  return _mm256_blendv_pd(line, root, above);
}

// cr r + cg g + cb b, added left to right.
QUALITY_WIDE __m256d MatrixRow4(double cr, double cg, double cb, __m256d r, __m256d g, __m256d b) {
  return _mm256_add_pd(
      _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(cr), r), _mm256_mul_pd(_mm256_set1_pd(cg), g)),
      _mm256_mul_pd(_mm256_set1_pd(cb), b));
}

QUALITY_WIDE __m256d Hypot4(__m256d u, __m256d v) {
  return _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(u, u), _mm256_mul_pd(v, v)));
}

QUALITY_WIDE __m256d K4(double v) { return _mm256_set1_pd(v); }

QUALITY_WIDE void SrgbToLab4(const uint8_t* const pixels[4], Lab4& out) {
  const auto& lin = LinearTable();
  const __m256d r = _mm256_setr_pd(lin[pixels[0][0]], lin[pixels[1][0]], lin[pixels[2][0]],
                                   lin[pixels[3][0]]);
  const __m256d g = _mm256_setr_pd(lin[pixels[0][1]], lin[pixels[1][1]], lin[pixels[2][1]],
                                   lin[pixels[3][1]]);
  const __m256d b = _mm256_setr_pd(lin[pixels[0][2]], lin[pixels[1][2]], lin[pixels[2][2]],
                                   lin[pixels[3][2]]);
  const __m256d x = MatrixRow4(0.4124564, 0.3575761, 0.1804375, r, g, b);
  const __m256d y = MatrixRow4(0.2126729, 0.7151522, 0.0721750, r, g, b);
  const __m256d z = MatrixRow4(0.0193339, 0.1191920, 0.9503041, r, g, b);
  const __m256d fx = LabF4(_mm256_div_pd(x, _mm256_set1_pd(0.95047)));
  const __m256d fy = LabF4(_mm256_div_pd(y, _mm256_set1_pd(1.0)));
  const __m256d fz = LabF4(_mm256_div_pd(z, _mm256_set1_pd(1.08883)));
  _mm256_store_pd(out.L, _mm256_sub_pd(_mm256_mul_pd(_mm256_set1_pd(116.0), fy),
                                       _mm256_set1_pd(16.0)));
  _mm256_store_pd(out.a, _mm256_mul_pd(_mm256_set1_pd(500.0), _mm256_sub_pd(fx, fy)));
  _mm256_store_pd(out.b, _mm256_mul_pd(_mm256_set1_pd(200.0), _mm256_sub_pd(fy, fz)));
}

QUALITY_WIDE __m256d Pow7x4(__m256d x) {
  const __m256d x2 = _mm256_mul_pd(x, x);
  return _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(x2, x2), x2), x);
}

QUALITY_WIDE void DeltaE2000x4(const Lab4& first, const Lab4& second, double out[4]) {
  const __m256d one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0), half = _mm256_set1_pd(0.5);
  const __m256d pow25_7 = _mm256_set1_pd(6103515625.0);
  const __m256d L1 = _mm256_load_pd(first.L), A1 = _mm256_load_pd(first.a);
  const __m256d B1 = _mm256_load_pd(first.b);
  const __m256d L2 = _mm256_load_pd(second.L), A2 = _mm256_load_pd(second.a);
  const __m256d B2 = _mm256_load_pd(second.b);
  const __m256d c1 = Hypot4(A1, B1), c2 = Hypot4(A2, B2);
  const __m256d cMean7 = Pow7x4(_mm256_div_pd(_mm256_add_pd(c1, c2), two));
  const __m256d g = _mm256_mul_pd(
      half, _mm256_sub_pd(one, _mm256_sqrt_pd(_mm256_div_pd(cMean7, _mm256_add_pd(cMean7, pow25_7)))));
  const __m256d onePlusG = _mm256_add_pd(one, g);
  const __m256d a1 = _mm256_mul_pd(onePlusG, A1), a2 = _mm256_mul_pd(onePlusG, A2);
  const __m256d c1p = Hypot4(a1, B1), c2p = Hypot4(a2, B2);
  const __m256d chromaProduct = _mm256_mul_pd(c1p, c2p);
  const __m256d dot = _mm256_add_pd(_mm256_mul_pd(a1, a2), _mm256_mul_pd(B1, B2));
  const __m256d cross = _mm256_sub_pd(_mm256_mul_pd(a1, B2), _mm256_mul_pd(B1, a2));
  const __m256d zero = _mm256_setzero_pd();

  // Lanes the vector form does not cover take the scalar function.
  const __m256d special = _mm256_or_pd(
      _mm256_cmp_pd(chromaProduct, zero, _CMP_EQ_OQ),
      _mm256_and_pd(_mm256_cmp_pd(cross, zero, _CMP_EQ_OQ), _mm256_cmp_pd(dot, zero, _CMP_LT_OQ)));
  const int specialLanes = _mm256_movemask_pd(special);

  const __m256d dotPositive = _mm256_cmp_pd(dot, zero, _CMP_GT_OQ);
  const __m256d dHp2Close = _mm256_div_pd(_mm256_mul_pd(_mm256_mul_pd(two, cross), cross),
                                          _mm256_add_pd(chromaProduct, dot));
  const __m256d dHp2Far = _mm256_mul_pd(two, _mm256_sub_pd(chromaProduct, dot));
  const __m256d dHp2 = _mm256_blendv_pd(dHp2Far, dHp2Close, dotPositive);
  const __m256d signBit = _mm256_set1_pd(-0.0);
  const __m256d dHp = _mm256_or_pd(_mm256_andnot_pd(signBit, _mm256_sqrt_pd(dHp2)),
                                   _mm256_and_pd(signBit, cross));
  const __m256d vx = _mm256_add_pd(_mm256_div_pd(a1, c1p), _mm256_div_pd(a2, c2p));
  const __m256d vy = _mm256_add_pd(_mm256_div_pd(B1, c1p), _mm256_div_pd(B2, c2p));
  const __m256d length = Hypot4(vx, vy);
  const __m256d ch = _mm256_div_pd(vx, length), s1h = _mm256_div_pd(vy, length);

  // The libm calls, lane by lane.
  alignas(32) double vxs[4], vys[4], dTheta2[4], sin2[4];
  _mm256_store_pd(vxs, vx);
  _mm256_store_pd(vys, vy);
  for (int k = 0; k < 4; ++k) {
    double h = std::atan2(vys[k], vxs[k]);
    if (h < 0.0) h += 2.0 * kPi;
    const double hueOffset = (h / kDegree - 275.0) / 25.0;
    const double dTheta = 30.0 * kDegree * std::exp(-hueOffset * hueOffset);
    dTheta2[k] = 2.0 * dTheta;
    sin2[k] = std::sin(dTheta2[k]);
  }

  const __m256d dLp = _mm256_sub_pd(L2, L1);
  const __m256d dCp = _mm256_sub_pd(c2p, c1p);
  const __m256d lMean = _mm256_div_pd(_mm256_add_pd(L1, L2), two);
  const __m256d cMeanP = _mm256_div_pd(_mm256_add_pd(c1p, c2p), two);

  const __m256d c2h = _mm256_sub_pd(_mm256_mul_pd(_mm256_mul_pd(two, ch), ch), one);
  const __m256d s2h = _mm256_mul_pd(_mm256_mul_pd(two, s1h), ch);
  const __m256d c3h = _mm256_sub_pd(_mm256_mul_pd(c2h, ch), _mm256_mul_pd(s2h, s1h));
  const __m256d s3h = _mm256_add_pd(_mm256_mul_pd(s2h, ch), _mm256_mul_pd(c2h, s1h));
  const __m256d c4h = _mm256_sub_pd(_mm256_mul_pd(_mm256_mul_pd(two, c2h), c2h), one);
  const __m256d s4h = _mm256_mul_pd(_mm256_mul_pd(two, s2h), c2h);
  const __m256d termA = _mm256_mul_pd(
      K4(0.17), _mm256_add_pd(_mm256_mul_pd(ch, K4(kCos30)), _mm256_mul_pd(s1h, K4(kSin30))));
  const __m256d termB = _mm256_mul_pd(K4(0.24), c2h);
  const __m256d termC = _mm256_mul_pd(
      K4(0.32), _mm256_sub_pd(_mm256_mul_pd(c3h, K4(kCos6)), _mm256_mul_pd(s3h, K4(kSin6))));
  const __m256d termD = _mm256_mul_pd(
      K4(0.20), _mm256_add_pd(_mm256_mul_pd(c4h, K4(kCos63)), _mm256_mul_pd(s4h, K4(kSin63))));
  const __m256d t =
      _mm256_sub_pd(_mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(one, termA), termB), termC), termD);

  const __m256d cMeanP7 = Pow7x4(cMeanP);
  const __m256d rc =
      _mm256_mul_pd(two, _mm256_sqrt_pd(_mm256_div_pd(cMeanP7, _mm256_add_pd(cMeanP7, pow25_7))));
  const __m256d lShift = _mm256_sub_pd(lMean, K4(50.0));
  const __m256d l50 = _mm256_mul_pd(lShift, lShift);
  const __m256d sl = _mm256_add_pd(
      one, _mm256_div_pd(_mm256_mul_pd(K4(0.015), l50), _mm256_sqrt_pd(_mm256_add_pd(K4(20.0), l50))));
  const __m256d sc = _mm256_add_pd(one, _mm256_mul_pd(K4(0.045), cMeanP));
  const __m256d sh = _mm256_add_pd(one, _mm256_mul_pd(_mm256_mul_pd(K4(0.015), cMeanP), t));
  const __m256d rt = _mm256_mul_pd(_mm256_xor_pd(signBit, _mm256_load_pd(sin2)), rc);

  const __m256d lTerm = _mm256_div_pd(dLp, sl), cTerm = _mm256_div_pd(dCp, sc);
  const __m256d hTerm = _mm256_div_pd(dHp, sh);
  const __m256d sum = _mm256_add_pd(
      _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(lTerm, lTerm), _mm256_mul_pd(cTerm, cTerm)),
                    _mm256_mul_pd(hTerm, hTerm)),
      _mm256_mul_pd(_mm256_mul_pd(rt, cTerm), hTerm));
  _mm256_storeu_pd(out, _mm256_sqrt_pd(sum));
  if (specialLanes != 0) {
    for (int k = 0; k < 4; ++k)
      if (specialLanes >> k & 1)
        out[k] = DeltaE2000(Lab{first.L[k], first.a[k], first.b[k]},
                            Lab{second.L[k], second.a[k], second.b[k]});
  }
}

#else
#define QUALITY_HAS_WIDE 0
#endif

}  // namespace

namespace {

// 24-bit key of a packed RGB pixel.
uint32_t ColourKey(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

// L*a*b* of the 4096 colours whose samples are multiples of 16 (the 4-bit
// levels of the machine in the high nibble, as the palettes hold them), built
// once. Every colour of a converted picture is one of them. Thread-safe:
// built at first use.
const std::array<Lab, 4096>& GridLabTable() {
  static const std::array<Lab, 4096> table = [] {
    std::array<Lab, 4096> t{};
    for (int i = 0; i < 4096; ++i)
      t[i] = SrgbToLab(Rgb{static_cast<uint8_t>((i >> 8) << 4),
                           static_cast<uint8_t>((i >> 4 & 15) << 4),
                           static_cast<uint8_t>((i & 15) << 4)});
    return t;
  }();
  return table;
}

// Small direct-mapped memory of L*a*b* values by colour: the working picture
// repeats many colours. One per thread.
class LabCache {
 public:
  LabCache() : keys_(kSize, kEmpty), values_(kSize) {}
  const Lab& Get(const uint8_t* p) {
    uint32_t key = ColourKey(p);
    uint32_t slot = (key * 2654435761u) >> (32 - kBits);
    if (keys_[slot] != key) {
      keys_[slot] = key;
      values_[slot] = SrgbToLab(Rgb{p[0], p[1], p[2]});
    }
    return values_[slot];
  }

 private:
  static constexpr int kBits = 12;
  static constexpr uint32_t kSize = 1u << kBits;
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;  // no 24-bit colour has this key
  std::vector<uint32_t> keys_;
  std::vector<Lab> values_;
};

// Direct-mapped memory of colour differences by pair of colours. Pictures
// with flat areas (drawings, pixel art) repeat few pairs many times; in a
// noisy photograph most pairs are new and the lookup costs little beside the
// formula. One per thread.
class PairCache {
 public:
  PairCache() : keys_(kSize, kEmpty), values_(kSize) {}
  // The difference of the pair if it is held, else null.
  const double* Lookup(uint64_t key) const {
    const uint32_t slot = Slot(key);
    return keys_[slot] == key ? &values_[slot] : nullptr;
  }
  void Insert(uint64_t key, double value) {
    const uint32_t slot = Slot(key);
    keys_[slot] = key;
    values_[slot] = value;
  }

 private:
  static uint32_t Slot(uint64_t key) {
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kBits));
  }
  static constexpr int kBits = 12;
  static constexpr uint32_t kSize = 1u << kBits;
  static constexpr uint64_t kEmpty = ~0ull;  // no pair of 24-bit colours has this key
  std::vector<uint64_t> keys_;
  std::vector<double> values_;
};

bool OnGrid(const uint8_t* q) { return ((q[0] | q[1] | q[2]) & 0x0F) == 0; }

int GridIndex(const uint8_t* q) { return (q[0] >> 4) << 8 | (q[1] >> 4) << 4 | q[2] >> 4; }

Lab ResultLab(const uint8_t* q) {
  // Off-grid results (pictures made some other way) take the conversion.
  return OnGrid(q) ? GridLabTable()[GridIndex(q)] : SrgbToLab(Rgb{q[0], q[1], q[2]});
}

}  // namespace

Lab ConvertedColourLab(Rgb c) {
  const uint8_t q[3] = {c.r, c.g, c.b};
  return ResultLab(q);
}

namespace {

// Differences of pixels [begin, end) into delta[begin, end); returns their
// summed squared sample error. Reads only the shared tables besides the
// caller's memories, so ranges run on threads side by side.
uint64_t MeasureRange(const uint8_t* target, const uint8_t* result, int begin, int end,
                      double* delta, PairCache& pairs, LabCache& targetLab) {
  uint64_t squaredError = 0;
#if QUALITY_HAS_WIDE
  const bool wide = WideKernelsInUse();  // the one kernel switch
#else
  const bool wide = false;
#endif
  // Pixels waiting for a four-lane difference.
  int pendingIndex[4];
  uint64_t pendingKey[4];
  const uint8_t* pendingTarget[4];
  Lab4 pendingResult;
  int pending = 0;
  auto flush = [&] {
#if QUALITY_HAS_WIDE
    for (int k = pending; k < 4; ++k) {  // idle lanes repeat the first
      pendingTarget[k] = pendingTarget[0];
      pendingResult.L[k] = pendingResult.L[0];
      pendingResult.a[k] = pendingResult.a[0];
      pendingResult.b[k] = pendingResult.b[0];
    }
    Lab4 targetLab4;
    SrgbToLab4(pendingTarget, targetLab4);
    double out[4];
    DeltaE2000x4(targetLab4, pendingResult, out);
    for (int k = 0; k < pending; ++k) {
      delta[pendingIndex[k]] = out[k];
      pairs.Insert(pendingKey[k], out[k]);
    }
#endif
    pending = 0;
  };
  for (int i = begin; i < end; ++i) {
    const uint8_t* p = target + 3 * i;
    const uint8_t* q = result + 3 * i;
    int dr = p[0] - q[0], dg = p[1] - q[1], db = p[2] - q[2];
    uint32_t pixelError = dr * dr + dg * dg + db * db;
    if (pixelError == 0) {  // same colour: no difference of either kind
      delta[i] = 0.0;
      continue;
    }
    squaredError += pixelError;
    const uint64_t key = uint64_t{ColourKey(p)} << 24 | ColourKey(q);
    if (const double* known = pairs.Lookup(key)) {
      delta[i] = *known;
      continue;
    }
    if (!wide) {
      delta[i] = DeltaE2000(targetLab.Get(p), ResultLab(q));
      pairs.Insert(key, delta[i]);
      continue;
    }
    const Lab lab = ResultLab(q);
    pendingIndex[pending] = i;
    pendingKey[pending] = key;
    pendingTarget[pending] = p;
    pendingResult.L[pending] = lab.L;
    pendingResult.a[pending] = lab.a;
    pendingResult.b[pending] = lab.b;
    if (++pending == 4) flush();
  }
  if (pending > 0) flush();
  return squaredError;
}

std::atomic<int> g_threads{0};  // 0: not set, take the default

// Threads of one measure: as set, else the cores up to eight (beyond that the
// start of the threads outweighs their share of ~100000 pixels).
int MeasureThreads() {
  const int set = g_threads.load(std::memory_order_relaxed);
  if (set > 0) return set;
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores, 1, 8);
}

}  // namespace

void SetQualityThreads(int threads) { g_threads.store(std::max(threads, 0)); }

QualityFigures MeasureQuality(const uint8_t* target, const uint8_t* result, int pixelCount,
                              std::vector<double>& deltaMap) {
  deltaMap.assign(static_cast<size_t>(std::max(pixelCount, 0)), 0.0);
  if (pixelCount <= 0) return QualityFigures{};
  // Pieces of 4096 pixels, taken in turn by the threads, so that a thread
  // the system holds back delays only its own piece; a small picture stays on
  // the calling thread.
  constexpr int kPiece = 4096;
  const int pieces = (pixelCount + kPiece - 1) / kPiece;
  const int threads = std::clamp(pieces / 2, 1, MeasureThreads());
  std::vector<uint64_t> errors(pieces, 0);
  double* delta = deltaMap.data();
  std::atomic<int> nextPiece{0};
  auto work = [&] {
    PairCache pairs;  // one of each per thread, kept over its pieces
    LabCache targetLab;
    for (int k; (k = nextPiece.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
      const int begin = k * kPiece;
      const int end = std::min(pixelCount, begin + kPiece);
      errors[k] = MeasureRange(target, result, begin, end, delta, pairs, targetLab);
    }
  };
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(threads - 1);
    // Without a thread the pieces go to the threads there are (a refused
    // one's work runs here at once); the figures do not depend on their number.
    for (int k = 1; k < threads; ++k) {
      std::jthread helper = RunOnThreadIfAny(work);
      if (!helper.joinable()) break;
      helpers.push_back(std::move(helper));
    }
    work();
  }  // joined here

  uint64_t squaredError = 0;
  for (uint64_t e : errors) squaredError += e;
  // Summed in pixel order on one thread, so the mean does not depend on how
  // the pixels were shared out.
  double deltaSum = 0.0;
  for (double d : deltaMap) deltaSum += d;
  QualityFigures figures;
  const double mse = static_cast<double>(squaredError) / (3.0 * pixelCount);
  figures.psnr = mse == 0.0 ? std::numeric_limits<double>::infinity()
                            : 10.0 * std::log10(255.0 * 255.0 / mse);
  figures.meanDeltaE = deltaSum / pixelCount;
  return figures;
}

QualityFigures ComputeQuality(const uint8_t* target, const uint8_t* result, int pixelCount) {
  std::vector<double> deltaMap;
  return MeasureQuality(target, result, pixelCount, deltaMap);
}

QualityFigures ComputeQuality(const ConversionState& state) {
  return ComputeQuality(state.workPicture(), state.resultPicture.data(),
                        PICTURE_WIDTH * PICTURE_HEIGHT);
}

void LogQualityFigures(const QualityFigures& figures) {
  LogMessage(LOG_INFO, DRIVER_MODULE, 1480, "Build", "PSNR %.2f dB, mean dE2000 %.2f",
             figures.psnr, figures.meanDeltaE);
}

void LogQualityFigures(const ConversionState& state) { LogQualityFigures(ComputeQuality(state)); }
