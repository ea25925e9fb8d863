// Image resize: the worked figures of the reducing mode, hand-computed
// figures of the enlarging mode's weights, sources narrower or lower than 2
// pixels (edge pixels stand in for missing neighbours; the sanitizer build
// catches any read outside the exact-size source), and a literal per-pixel
// version of both modes compared on noisy pictures of the sizes the program
// meets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "gfx/libgfx_v012.h"

namespace {

std::vector<uint8_t> RedOnly(const std::vector<int>& reds) {
  std::vector<uint8_t> v;
  for (int r : reds) v.insert(v.end(), {uint8_t(r), 0, 0});
  return v;
}

std::vector<int> Reds(const std::vector<uint8_t>& pic) {
  std::vector<int> r;
  for (size_t i = 0; i < pic.size(); i += 3) r.push_back(pic[i]);
  return r;
}

std::vector<uint8_t> Noise(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(size_t(w) * size_t(h) * 3);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

TEST(ImageResize, ReducingWorkedFigures) {
  // 8 x 1 to 4 x 1: column weights (1, 1, 0.15625), (0.75, 1, 0), (1, 0.84375), (1.75, 1, 0.5).
  const auto row = ImageResize(RedOnly({0, 10, 20, 30, 40, 50, 60, 70}).data(), 8, 1, 4, 1);
  EXPECT_EQ(Reds(row), (std::vector<int>{6, 26, 45, 56}));
  EXPECT_EQ(row, RedOnly({6, 26, 45, 56}));  // green and blue stay 0
  const auto square = ImageResize(
      RedOnly({10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160}).data(), 4, 4, 2,
      2);
  EXPECT_EQ(Reds(square), (std::vector<int>{35, 53, 108, 127}));
}

TEST(ImageResize, EnlargingWeighsTheNearestPixelOneMinusItsDistance) {
  // 2 x 2 to 4 x 4, steps 0.25: positions 0.5, 0.75, 1.0, 1.25 on both axes,
  // so the nearest pixel weighs 1, 0.75 (neighbour after), 0.5 and 0.75
  // (neighbour before). Reds 0 100 / 40 200.
  const auto out = ImageResize(RedOnly({0, 100, 40, 200}).data(), 2, 2, 4, 4);
  EXPECT_EQ(Reds(out), (std::vector<int>{0, 13, 75, 88,     // row at 0.5: rows weigh 1
                                         5, 18, 88, 100,    // row at 0.75
                                         30, 50, 135, 155,  // row at 1.0: nearest row 1 weighs 0.5
                                         35, 55, 148, 168}));
}

TEST(ImageResize, ModeFollowsEitherStepAboveOne) {
  // Column 0 red 0, every other column red 200, the same on every row, so
  // only the horizontal treatment shows in output pixel (0, 0).
  auto picture = [](int w, int h) {
    std::vector<int> reds;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) reds.push_back(x == 0 ? 0 : 200);
    return RedOnly(reds);
  };
  // 384 x 540: the vertical step 539/270 is above 1, so the horizontal axis
  // reduces too, with step 383/384: column 1 weighs 3g^2 - 2g^3 = 0.496 (g =
  // 0.4974) and pixel (0, 0) is 200 * 0.496 / 1.496 = 66.3.
  EXPECT_EQ(ImageResize(picture(384, 540).data(), 384, 540, 384, 270)[0], 66);
  // 320 x 200: both steps below 1, enlarging; position 0.5 lies on column 0's
  // centre, which then weighs 1.
  EXPECT_EQ(ImageResize(picture(320, 200).data(), 320, 200, 384, 270)[0], 0);
}

TEST(ImageResize, OneColourStaysInBothModes) {
  for (const auto& [sw, sh] : {std::pair{768, 540}, {320, 200}, {384, 540}, {1, 1}, {1, 600}, {900, 1}}) {
    std::vector<uint8_t> pic;
    for (int i = 0; i < sw * sh; ++i) pic.insert(pic.end(), {17, 130, 254});
    const auto out = ImageResize(pic.data(), sw, sh, 384, 270);
    ASSERT_EQ(out.size(), 384u * 270u * 3u);
    std::vector<uint8_t> expected;
    for (int i = 0; i < 384 * 270; ++i) expected.insert(expected.end(), {17, 130, 254});
    EXPECT_EQ(out, expected) << sw << "x" << sh;
  }
}

TEST(ImageResize, SourcesBelowTwoPixelsUseTheEdgePixel) {
  // 2 x 1 to 4 x 2 enlarges; the missing lower neighbour is the row itself,
  // so both rows match the first row of the 2 x 2 case above.
  EXPECT_EQ(Reds(ImageResize(RedOnly({0, 100}).data(), 2, 1, 4, 2)),
            (std::vector<int>{0, 13, 75, 88, 0, 13, 75, 88}));
  // 1 x 2 to 2 x 4: the column of the 2 x 2 case's first column.
  EXPECT_EQ(Reds(ImageResize(RedOnly({0, 40}).data(), 1, 2, 2, 4)),
            (std::vector<int>{0, 0, 5, 5, 30, 30, 35, 35}));
  // 1 x 1 to anything: the one colour (every neighbour is the pixel).
  EXPECT_EQ(ImageResize(RedOnly({77}).data(), 1, 1, 3, 2), RedOnly({77, 77, 77, 77, 77, 77}));
  // A column reduced vertically keeps each row uniform.
  std::vector<int> column;
  for (int y = 0; y < 600; ++y) column.push_back(y * 255 / 599);
  const auto out = ImageResize(RedOnly(column).data(), 1, 600, 384, 270);
  for (int y = 0; y < 270; ++y) {
    for (int x = 1; x < 384; ++x) ASSERT_EQ(out[size_t(y * 384 + x) * 3], out[size_t(y * 384) * 3]);
    if (y > 0) {
      EXPECT_GE(out[size_t(y * 384) * 3], out[size_t((y - 1) * 384) * 3]);
    }
  }
}

TEST(ImageResize, EmptySizes) {
  EXPECT_TRUE(ImageResize(RedOnly({1, 2}).data(), 2, 1, 0, 5).empty());
  // No source row at all: a black picture of the asked size, nothing read.
  EXPECT_EQ(ImageResize(nullptr, 1, 0, 2, 1), std::vector<uint8_t>(6, 0));
}

TEST(ImageResize, ReducedGradientStaysMonotonic) {
  std::vector<uint8_t> pic;
  for (int y = 0; y < 540; ++y)
    for (int x = 0; x < 768; ++x) pic.insert(pic.end(), {uint8_t(x / 3), uint8_t(255 - x / 3), uint8_t(y / 3)});
  const auto out = ImageResize(pic.data(), 768, 540, 384, 270);
  for (int y = 0; y < 270; ++y) {
    for (int x = 1; x < 384; ++x) {
      const size_t i = size_t(y * 384 + x) * 3;
      ASSERT_GE(out[i], out[i - 3]) << x << "," << y;
      ASSERT_LE(out[i + 1], out[i - 2]) << x << "," << y;
    }
  }
}

// Both modes written out per output pixel, positions by repeated addition.
std::vector<uint8_t> LiteralResize(const std::vector<uint8_t>& src, int sw, int sh, int dw, int dh) {
  std::vector<uint8_t> out(size_t(dw) * size_t(dh) * 3);
  const double o = double(sw - 1) / dw, r = double(sh - 1) / dh;
  auto px = [&](int x, int y, int c) {
    x = std::min(std::max(x, 0), sw - 1);
    y = std::min(std::max(y, 0), sh - 1);
    return double(src[size_t(y * sw + x) * 3 + size_t(c)]);
  };
  auto store = [](double v) {
    const int i = int(v + 0.5);
    return uint8_t(i < 0 ? 0 : (i > 255 ? 255 : i));
  };
  double Y = 0.5;
  for (int j = 0; j < dh; ++j) {
    double X = 0.5;
    for (int k = 0; k < dw; ++k) {
      for (int c = 0; c < 3; ++c) {
        double v;
        if (o <= 1 && r <= 1) {
          const int vy = int(std::floor(Y)), D = int(std::floor(X));
          const double w = Y - std::floor(Y), E = X - std::floor(X);
          const double a = 1 - std::fabs(E - 0.5), b = 1 - std::fabs(w - 0.5);
          const double h = px(D, vy, c) * a + px(E >= 0.5 ? D + 1 : D - 1, vy, c) * (1 - a);
          const double t = px(D, vy, c) * b + px(D, w >= 0.5 ? vy + 1 : vy - 1, c) * (1 - b);
          v = 0.5 * (h + t);
        } else {
          const double Y1 = Y + r, X1 = X + o;
          const int y0 = int(std::floor(Y)), y1 = int(std::floor(Y1));
          const int x0 = int(std::floor(X)), x1 = int(std::floor(X1));
          const double w = Y - y0, f = Y1 - y1, u = X - x0, g = X1 - x1;
          double sum = 0, total = 0;
          for (int y = y0; y <= y1; ++y) {
            const double wy = y == y0 ? 1 - 2 * w + 4 * w * w : (y == y1 ? 3 * f * f - 2 * f * f * f : 1);
            for (int x = x0; x <= x1; ++x) {
              const double wx = x == x0 ? 1 - 2 * u + 4 * u * u : (x == x1 ? 3 * g * g - 2 * g * g * g : 1);
              sum += wy * wx * px(x, y, c);
              total += wy * wx;
            }
          }
          v = sum * (1 / total);
        }
        out[size_t(j * dw + k) * 3 + size_t(c)] = store(v);
      }
      X += o;
    }
    Y += r;
  }
  return out;
}

TEST(ImageResize, MatchesTheLiteralVersionOnNoise) {
  const struct {
    int sw, sh, dw, dh;
  } sizes[] = {{768, 540, 384, 270}, {640, 400, 384, 270}, {384, 540, 384, 270}, {320, 200, 384, 270},
               {384, 270, 384, 270}, {5, 3, 2, 2},        {3, 7, 11, 4},        {2, 2, 9, 9}};
  uint32_t seed = 11;
  for (const auto& s : sizes) {
    const auto src = Noise(s.sw, s.sh, seed++);
    EXPECT_EQ(ImageResize(src.data(), s.sw, s.sh, s.dw, s.dh), LiteralResize(src, s.sw, s.sh, s.dw, s.dh))
        << s.sw << "x" << s.sh << " to " << s.dw << "x" << s.dh;
  }
}

}  // namespace
