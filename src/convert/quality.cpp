// Picture-quality figures: PSNR over R, G, B and the mean CIEDE2000 colour
// difference between the working picture and the converted picture.
//
// The colour difference follows the formula as published by Sharma, Wu and
// Dalal (2005), including their treatment of hue angles of achromatic colours
// and of the 180-degree wrap. sRGB samples are linearised with the IEC curve
// and taken to XYZ with the sRGB primaries; the white point is D65.
#include "convert/quality.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "util/log.h"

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

namespace {

// 24-bit key of a packed RGB pixel.
uint32_t ColourKey(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

// Small direct-mapped memory of L*a*b* values by colour. A converted picture
// has at most a few thousand colours and the working picture repeats many, so
// most conversions are looked up instead of computed.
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
  static constexpr int kBits = 14;
  static constexpr uint32_t kSize = 1u << kBits;
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;  // no 24-bit colour has this key
  std::vector<uint32_t> keys_;
  std::vector<Lab> values_;
};

}  // namespace

namespace {

// The figures of the last pictures measured, with copies of those pictures.
// G logs the figures and the batch converter prints them right after, on the
// same pass; a whole-picture mean of CIEDE2000 costs far more than comparing
// the pictures, so an unchanged pair is answered from here. Process-wide, like
// the library's other tables; one thread.
struct LastMeasure {
  std::vector<uint8_t> target, result;
  QualityFigures figures;
};

LastMeasure& Last() {
  static LastMeasure last;
  return last;
}

bool SameBytes(const std::vector<uint8_t>& kept, const uint8_t* bytes, size_t size) {
  return kept.size() == size && std::equal(kept.begin(), kept.end(), bytes);
}

QualityFigures Measure(const uint8_t* target, const uint8_t* result, int pixelCount);

}  // namespace

QualityFigures ComputeQuality(const uint8_t* target, const uint8_t* result, int pixelCount) {
  if (pixelCount <= 0) return QualityFigures{};
  const size_t size = static_cast<size_t>(pixelCount) * 3;
  LastMeasure& last = Last();
  if (SameBytes(last.target, target, size) && SameBytes(last.result, result, size))
    return last.figures;
  last.figures = Measure(target, result, pixelCount);
  last.target.assign(target, target + size);
  last.result.assign(result, result + size);
  return last.figures;
}

namespace {

// Direct-mapped memory of colour differences by pair of colours. Pictures
// with flat areas (drawings, pixel art) repeat few pairs many times; in a
// noisy photograph most pairs are new and the lookup costs little beside the
// formula.
class PairCache {
 public:
  PairCache() : keys_(kSize, kEmpty), values_(kSize) {}
  // Slot of the pair; `found` tells whether it already holds its difference.
  double* Find(uint64_t key, bool& found) {
    const uint32_t slot = static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kBits));
    found = keys_[slot] == key;
    keys_[slot] = key;
    return &values_[slot];
  }

 private:
  static constexpr int kBits = 14;
  static constexpr uint32_t kSize = 1u << kBits;
  static constexpr uint64_t kEmpty = ~0ull;  // no pair of 24-bit colours has this key
  std::vector<uint64_t> keys_;
  std::vector<double> values_;
};

QualityFigures Measure(const uint8_t* target, const uint8_t* result, int pixelCount) {
  QualityFigures figures;
  LabCache targetLab, resultLab;
  PairCache pairs;
  uint64_t squaredError = 0;
  double deltaSum = 0.0;
  for (int i = 0; i < pixelCount; ++i) {
    const uint8_t* p = target + 3 * i;
    const uint8_t* q = result + 3 * i;
    int dr = p[0] - q[0], dg = p[1] - q[1], db = p[2] - q[2];
    uint32_t pixelError = dr * dr + dg * dg + db * db;
    if (pixelError == 0) continue;  // same colour: no difference of either kind
    squaredError += pixelError;
    bool found;
    double* delta = pairs.Find(uint64_t{ColourKey(p)} << 24 | ColourKey(q), found);
    if (!found) *delta = DeltaE2000(targetLab.Get(p), resultLab.Get(q));
    deltaSum += *delta;
  }
  const double mse = static_cast<double>(squaredError) / (3.0 * pixelCount);
  figures.psnr = mse == 0.0 ? std::numeric_limits<double>::infinity()
                            : 10.0 * std::log10(255.0 * 255.0 / mse);
  figures.meanDeltaE = deltaSum / pixelCount;
  return figures;
}

}  // namespace

QualityFigures ComputeQuality(const ConversionState& state) {
  return ComputeQuality(state.workPicture(), state.resultPicture.data(),
                        PICTURE_WIDTH * PICTURE_HEIGHT);
}

void LogQualityFigures(const ConversionState& state) {
  QualityFigures figures = ComputeQuality(state);
  LogMessage(LOG_INFO, DRIVER_MODULE, 1480, "Build", "PSNR %.2f dB, mean dE2000 %.2f",
             figures.psnr, figures.meanDeltaE);
}
