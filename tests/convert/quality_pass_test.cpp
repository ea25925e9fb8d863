// The quality pass: what every pass must leave behind, on photographs and on
// made-up pictures, and better figures than the default pass on a small
// fixed set of photographs (which fails if the mode falls back to the
// default rules).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "convert/engine_fixture.h"
#include "measure/figures.h"
#include "convert/quality_pass.h"

namespace {

using enginetest::AddSprite;
using enginetest::LoadPhoto;
using enginetest::MakeState;
using enginetest::PassInvariantsHold;
using enginetest::SolidPicture;

TEST(QualityPass, BeatsTheDefaultPassOnPhotographs) {
  const struct {
    const char* photo;
    int sprites;
    double minGain;      // dB of PSNR
    double maxDeltaE;    // quality mean dE2000 over the default's
  } cases[] = {
      {"colorfulcups.png", 0, 0.9, 0.85},
      {"ladybird.png", 3, 0.9, 0.85},
      {"storm.png", 0, 0.3, 0.97},  // greys: smaller, but still a gain
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.photo);
    auto state = LoadPhoto(c.photo);
    for (int k = 0; k < c.sprites; ++k) AddSprite(*state, 40 + 120 * k, 60 + 70 * k);
    ASSERT_TRUE(RunConversionPass(*state).ok());
    const QualityFigures plain = ComputeQuality(*state);
    state->qualityMode = true;
    ASSERT_TRUE(RunSelectedPass(*state).ok());
    const QualityFigures searched = ComputeQuality(*state);
    EXPECT_TRUE(PassInvariantsHold(*state));
    EXPECT_GE(searched.psnr - plain.psnr, c.minGain) << plain.psnr << " -> " << searched.psnr;
    EXPECT_LE(searched.meanDeltaE, plain.meanDeltaE * c.maxDeltaE) << plain.meanDeltaE << " -> "
                                                                   << searched.meanDeltaE;
  }
}

// Made-up pictures at the edges of the search: one grid colour (nothing to
// change after the first lines), no diffusion, full diffusion, and a picture
// with more colours per line than four writes can follow.
TEST(QualityPass, EdgePicturesKeepThePassInvariants) {
  const Rgb grid{32, 64, 96};
  {
    auto state = MakeState(SolidPicture(grid));
    ASSERT_TRUE(RunQualityPass(*state).ok());
    ASSERT_TRUE(PassInvariantsHold(*state));
    for (int i = 0; i < PICTURE_WIDTH * PICTURE_HEIGHT; ++i)
      ASSERT_EQ(enginetest::PixelAt(state->resultPicture, i % PICTURE_WIDTH, i / PICTURE_WIDTH), grid) << i;
    for (int L = 2; L < PICTURE_HEIGHT; ++L)
      for (int w = 0; w < 4; ++w) {
        const int pen = (state->lineRecords[L].rasterAddress[w] - PEN_REGISTER) / 2;
        ASSERT_EQ(state->lineRecords[L].rasterColour[w], colourWord(state->lineRecords[L - 1].palette[pen]))
            << "line " << L << ": a write that changes a pen";
      }
  }
  std::vector<uint8_t> stripes(PICTURE_BYTES);
  for (int i = 0; i < PICTURE_WIDTH * PICTURE_HEIGHT; ++i) {
    const int x = i % PICTURE_WIDTH, y = i / PICTURE_WIDTH;
    stripes[i * 3 + 0] = static_cast<uint8_t>((x * 37 + y * 11) & 0xFF);
    stripes[i * 3 + 1] = static_cast<uint8_t>((x * 5 + y * 23) & 0xFF);
    stripes[i * 3 + 2] = static_cast<uint8_t>(((x / 24) * 67 + y) & 0xFF);
  }
  for (float strength : {0.0f, 1.0f}) {
    auto state = MakeState(stripes);
    state->ditherStrength = strength;
    AddSprite(*state, 368, 0);  // over the end of the first lines
    AddSprite(*state, 0, 254);
    ASSERT_TRUE(RunQualityPass(*state).ok());
    EXPECT_TRUE(PassInvariantsHold(*state)) << strength;
  }
}

// A pixel takes the pen nearest its wanted colour by RGB distance; only pens
// nearly as near (within 256 of squared distance) weigh the pixel's own value.
TEST(QualityPass, PixelPenWeighsOnlyNearTiesByTheOwnValue) {
  const struct {
    const char* what;
    std::vector<std::pair<int, Rgb>> pens;  // over a far-off palette
    Rgb wanted, own;
    int pen;
  } cases[] = {
      {"tie, own value by the later pen", {{3, {0, 16, 16}}, {7, {32, 16, 16}}}, {16, 16, 16}, {40, 16, 16}, 7},
      {"tie, own value by the earlier pen", {{3, {0, 16, 16}}, {7, {32, 16, 16}}}, {16, 16, 16}, {0, 16, 16}, 3},
      {"near tie (128 apart), own value by the farther pen", {{3, {0, 16, 16}}, {7, {32, 16, 16}}}, {14, 16, 16},
       {40, 16, 16}, 7},
      {"near tie, own value as wanted: the nearer pen", {{3, {0, 16, 16}}, {7, {32, 16, 16}}}, {14, 16, 16},
       {14, 16, 16}, 3},
      {"384 apart: the own value does not count", {{3, {0, 16, 16}}, {7, {32, 16, 16}}}, {10, 16, 16},
       {48, 16, 16}, 3},
      {"no tie: the own value does not count", {{3, {0, 16, 16}}, {7, {48, 16, 16}}}, {16, 16, 16}, {48, 16, 16}, 3},
      {"three-way tie", {{2, {16, 0, 16}}, {5, {16, 32, 16}}, {9, {0, 16, 16}}}, {16, 16, 16}, {16, 40, 16}, 5},
      {"three-way tie, first", {{2, {16, 0, 16}}, {5, {16, 32, 16}}, {9, {0, 16, 16}}}, {16, 16, 16}, {16, 0, 0}, 2},
      {"the same colour twice: the lower pen", {{4, {16, 16, 16}}, {11, {16, 16, 16}}}, {16, 16, 16}, {20, 20, 20}, 4},
  };
  for (const auto& c : cases) {
    std::array<Rgb, PENS> pens;
    for (int p = 0; p < PENS; ++p) pens[p] = Rgb{240, 240, static_cast<uint8_t>(16 * (p % 16))};
    for (const auto& [pen, colour] : c.pens) pens[pen] = colour;
    EXPECT_EQ(QualityPixelPen(pens, c.wanted, c.own), c.pen) << c.what;
  }
}

TEST(QualityPass, OffMeansTheDefaultPass) {
  auto state = LoadPhoto("path.png");
  AddSprite(*state, 100, 100);
  state->qualityMode = true;
  ASSERT_TRUE(RunSelectedPass(*state).ok());
  const std::vector<uint8_t> searched = state->screenImage;
  state->qualityMode = false;
  ASSERT_TRUE(RunSelectedPass(*state).ok());
  auto fresh = LoadPhoto("path.png");
  AddSprite(*fresh, 100, 100);
  ASSERT_TRUE(RunConversionPass(*fresh).ok());
  EXPECT_EQ(state->screenImage, fresh->screenImage);
  EXPECT_EQ(state->resultPicture, fresh->resultPicture);
  EXPECT_NE(searched, fresh->screenImage);
}

}  // namespace
