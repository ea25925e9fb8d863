// Colour-space conversions and luma sharpening: the worked figures, colours
// whose results depend on the evaluation order of the expressions, and
// pictures that show the neighbour mean is taken from the unsharpened luma.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "gfx/libgfx_v012.h"

namespace {

using Triple = std::array<int, 3>;

Triple ToYcc(Triple rgb) {
  const uint8_t in[3] = {uint8_t(rgb[0]), uint8_t(rgb[1]), uint8_t(rgb[2])};
  const auto out = RGBToYCbCr(in, 1, 1);
  return {out[0], out[1], out[2]};
}

Triple ToRgb(Triple ycc) {
  const uint8_t in[3] = {uint8_t(ycc[0]), uint8_t(ycc[1]), uint8_t(ycc[2])};
  const auto out = YCbCrToRGB(in, 1, 1);
  return {out[0], out[1], out[2]};
}

std::vector<uint8_t> Fill(int w, int h, Triple c) {
  std::vector<uint8_t> v;
  for (int i = 0; i < w * h; ++i) v.insert(v.end(), {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2])});
  return v;
}

void Put(std::vector<uint8_t>& pic, int w, int x, int y, Triple c) {
  for (int k = 0; k < 3; ++k) pic[size_t((y * w + x) * 3 + k)] = uint8_t(c[size_t(k)]);
}

Triple At(const std::vector<uint8_t>& pic, int w, int x, int y) {
  const size_t i = size_t((y * w + x) * 3);
  return {pic[i], pic[i + 1], pic[i + 2]};
}

TEST(ColourSpace, WorkedFiguresAndOrderSensitiveColours) {
  const struct {
    Triple rgb, ycc, back;
  } cases[] = {
      {{255, 255, 255}, {235, 128, 128}, {254, 254, 254}},
      {{0, 0, 0}, {16, 128, 128}, {0, 0, 0}},
      {{100, 150, 200}, {136, 157, 102}, {98, 149, 198}},
      // Cr is 89 only with ((0.439R - 0.368G) - 0.071B) + 128; adding 128
      // first gives 88.
      {{0, 89, 88}, {69, 140, 89}, ToRgb({69, 140, 89})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToYcc(c.rgb), c.ycc) << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2];
    EXPECT_EQ(ToRgb(c.ycc), c.back);
  }
  // G = (c - 0.813 Cr') - 0.391 Cb' gives 24 here; c - (0.813 Cr' + 0.391 Cb') gives 23.
  EXPECT_EQ(ToRgb({0, 98, 90}), (Triple{0, 24, 0}));
  // Far outside the RGB cube: every channel clamps.
  EXPECT_EQ(ToRgb({255, 255, 255}), (Triple{255, 125, 255}));
  EXPECT_EQ(ToRgb({0, 0, 0}), (Triple{0, 135, 0}));
}

TEST(ColourSpace, WholeBuffersAndEmptySizes) {
  std::vector<uint8_t> pic = Fill(3, 2, {100, 150, 200});
  Put(pic, 3, 2, 1, {255, 255, 255});
  const auto ycc = RGBToYCbCr(pic.data(), 3, 2);
  ASSERT_EQ(ycc.size(), 18u);
  EXPECT_EQ(At(ycc, 3, 0, 0), (Triple{136, 157, 102}));
  EXPECT_EQ(At(ycc, 3, 2, 1), (Triple{235, 128, 128}));
  const auto rgb = YCbCrToRGB(ycc.data(), 3, 2);
  EXPECT_EQ(At(rgb, 3, 1, 1), (Triple{98, 149, 198}));
  EXPECT_EQ(At(rgb, 3, 2, 1), (Triple{254, 254, 254}));
  EXPECT_TRUE(RGBToYCbCr(pic.data(), 0, 5).empty());
  EXPECT_TRUE(YCbCrToRGB(pic.data(), -3, 2).empty());
}

TEST(ImageSharpen, OneColourOnlyMakesTheRoundTrip) {
  for (int strength : {2, 10, 40}) {
    const auto pic = Fill(5, 4, {100, 150, 200});
    EXPECT_EQ(ImageSharpen(pic.data(), 5, 4, strength), Fill(5, 4, {98, 149, 198})) << strength;
  }
}

TEST(ImageSharpen, BrightCentreOfThreeByThree) {
  auto pic = Fill(3, 3, {100, 150, 200});
  Put(pic, 3, 1, 1, {200, 200, 200});
  const auto out = ImageSharpen(pic.data(), 3, 3, 10);
  auto expected = Fill(3, 3, {98, 149, 198});
  Put(expected, 3, 1, 1, {255, 255, 255});  // luma 187 against 136 becomes 238
  EXPECT_EQ(out, expected);
}

TEST(ImageSharpen, StepIsTheIntegerProductTimesATenth) {
  // Centre grey 98 (luma 100) among grey 168 (luma 160), strength 6: the
  // luma becomes 6 * -60 = -360, times 0.1, plus 100 = 64 -> (55, 55, 55).
  // Taking 0.6 first (6 * 0.1 * -60) would give 63 -> (54, 54, 54).
  auto pic = Fill(3, 3, {168, 168, 168});
  Put(pic, 3, 1, 1, {98, 98, 98});
  const auto out = ImageSharpen(pic.data(), 3, 3, 6);
  EXPECT_EQ(At(out, 3, 1, 1), (Triple{55, 55, 55}));
  EXPECT_EQ(At(out, 3, 0, 1), (Triple{167, 167, 167}));
}

TEST(ImageSharpen, NeighbourMeanUsesTheUnsharpenedLuma) {
  // Checkerboard of grey 100 (luma 101) and grey 120 (luma 119), strength 10.
  // Interior (1, 1) goes to 83 -> 77 and (2, 1) to 137 -> 140; had (1, 1)'s new
  // luma been used for (2, 1)'s mean, (2, 1) would come out 146.
  std::vector<uint8_t> pic(4 * 3 * 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) Put(pic, 4, x, y, (x + y) % 2 == 0 ? Triple{100, 100, 100} : Triple{120, 120, 120});
  const auto out = ImageSharpen(pic.data(), 4, 3, 10);
  EXPECT_EQ(At(out, 4, 1, 1), (Triple{77, 77, 77}));
  EXPECT_EQ(At(out, 4, 2, 1), (Triple{140, 140, 140}));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      if (y == 1 && (x == 1 || x == 2)) continue;
      // Border pixels only make the round trip.
      const Triple expected = (x + y) % 2 == 0 ? Triple{98, 98, 98} : Triple{119, 119, 119};
      EXPECT_EQ(At(out, 4, x, y), expected) << x << "," << y;
    }
  }
}

TEST(ImageSharpen, NarrowPicturesHaveNoInterior) {
  // One and two pixels wide or high: nothing is sharpened, whatever the strength.
  for (const auto& [w, h] : {std::pair{1, 1}, {2, 5}, {6, 2}, {1, 7}}) {
    std::vector<uint8_t> pic(size_t(w * h * 3));
    for (size_t i = 0; i < pic.size(); ++i) pic[i] = uint8_t(i * 73 % 256);
    const auto roundTrip = RGBToYCbCr(pic.data(), w, h);
    EXPECT_EQ(ImageSharpen(pic.data(), w, h, 30), YCbCrToRGB(roundTrip.data(), w, h)) << w << "x" << h;
  }
}

TEST(ImageSharpen, NeighbourSumIsRoundedDown) {
  // Interior pixel (1, 1) of a 3 x 3 grey picture whose four neighbours have
  // lumas 101, 101, 101 and 119: sum 422, shifted right by 2 is 105 (not 105.5
  // rounded up). The centre (luma 119) becomes 10 * 14 * 0.1 + 119 = 133.
  auto pic = Fill(3, 3, {100, 100, 100});
  Put(pic, 3, 1, 1, {120, 120, 120});
  Put(pic, 3, 1, 2, {120, 120, 120});
  const auto out = ImageSharpen(pic.data(), 3, 3, 10);
  EXPECT_EQ(At(out, 3, 1, 1), ToRgb({133, 128, 128}));
  EXPECT_NE(ToRgb({133, 128, 128}), ToRgb({132, 128, 128}));
}

}  // namespace
