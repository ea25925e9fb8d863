// Two-frame mode: each frame is a complete conversion within the limits of
// one, the preview is their mean, the sprites share their pens, the flicker
// bound holds, and the mean beats the single-frame quality pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "convert/engine_fixture.h"
#include "measure/figures.h"
#include "convert/two_frames.h"
#include "gfx/libgfx_v012.h"

namespace {

using enginetest::AddSprite;
using enginetest::LoadPhoto;
using enginetest::MakeState;
using enginetest::PassInvariantsHold;

// A smooth diagonal gradient of all three components: the grid's steps of
// 16 are what two frames halve.
std::vector<uint8_t> Gradient() {
  std::vector<uint8_t> picture(PICTURE_BYTES);
  for (int y = 0; y < PICTURE_HEIGHT; ++y)
    for (int x = 0; x < PICTURE_WIDTH; ++x) {
      uint8_t* p = &picture[(y * PICTURE_WIDTH + x) * 3];
      p[0] = static_cast<uint8_t>(x * 255 / (PICTURE_WIDTH - 1));
      p[1] = static_cast<uint8_t>(y * 255 / (PICTURE_HEIGHT - 1));
      p[2] = static_cast<uint8_t>(255 - (x + y) * 255 / (PICTURE_WIDTH + PICTURE_HEIGHT - 2));
    }
  return picture;
}

// Pixels of the sprites that the screen shows (coverage), checked to show in
// frame B the entry of frame B's palette that frame A's pixel takes in the
// sprite pack (nearest among entries 0..14).
::testing::AssertionResult SpritesSharePens(const ConversionState& a, const ConversionState& b) {
  for (int i = 0; i < ActiveSpriteCount(a); ++i) {
    const SpriteRecord& sa = a.sprites[i];
    const SpriteRecord& sb = b.sprites[i];
    if (sa.x != sb.x || sa.y != sb.y || sa.mask != sb.mask || sa.group != sb.group)
      return ::testing::AssertionFailure() << "sprite " << i << " differs in place, mask or group";
    for (int p = 0; p < SPRITE_PIXELS; ++p) {
      if (!sa.mask[p]) continue;
      const int pen = NearestColor(sa.palette.data(), sa.pixels[p].r, sa.pixels[p].g, sa.pixels[p].b, PENS - 1);
      if (!(sb.pixels[p] == sb.palette[pen]))
        return ::testing::AssertionFailure() << "sprite " << i << " pixel " << p << " is not its pen " << pen;
    }
  }
  return ::testing::AssertionSuccess();
}

double MeanSquaredError(const ConversionState& s) {
  double sum = 0;
  for (int i = 0; i < PICTURE_BYTES; ++i) {
    const double d = static_cast<double>(s.workPicture()[i]) - s.resultPicture[i];
    sum += d * d;
  }
  return sum / PICTURE_BYTES;
}

TEST(TwoFrames, FramesAreWholeConversionsAndThePreviewIsTheirMean) {
  const struct {
    const char* name;
    int sprites;
    int flicker;
  } cases[] = {
      {"ladybird.png", 3, DEFAULT_FLICKER_LEVELS},  // needs its flicker pulled within the bound
      {"aqua.png", 0, FLICKER_OFF},
      {"gradient", 2, 0},  // frames as alike as the pens allow
      {"gradient", 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " flicker " + std::to_string(c.flicker));
    auto state = std::string(c.name) == "gradient" ? MakeState(Gradient()) : LoadPhoto(c.name);
    for (int k = 0; k < c.sprites; ++k) AddSprite(*state, 40 + 130 * k, 50 + 80 * k);
    state->qualityMode = true;
    ASSERT_TRUE(RunSelectedPass(*state).ok());
    const double single = MeanSquaredError(*state);
    const QualityFigures singleFigures = ComputeQuality(*state);

    state->frames = 2;
    state->flickerLevels = c.flicker;
    ASSERT_TRUE(RunSelectedPass(*state).ok());
    ASSERT_EQ(state->frameResults.size(), 2u);
    const ConversionState a = FrameState(*state, 0), b = FrameState(*state, 1);
    EXPECT_TRUE(PassInvariantsHold(a));
    EXPECT_TRUE(PassInvariantsHold(b));
    EXPECT_TRUE(SpritesSharePens(a, b));
    // The state's own fields are frame A's, the preview the mean.
    EXPECT_EQ(state->screenImage, a.screenImage);
    EXPECT_EQ(state->initialPens, a.initialPens);
    for (int i = 0; i < PICTURE_BYTES; ++i)
      ASSERT_EQ(state->resultPicture[i], (a.resultPicture[i] + b.resultPicture[i]) / 2) << "sample " << i;
    if (c.flicker != FLICKER_OFF) {
      const int within = PixelsWithinFlicker(a.resultPicture.data(), b.resultPicture.data(), c.flicker);
      EXPECT_GE(within, FLICKER_SHARE * MODE0_PIXELS * PICTURE_HEIGHT);
    }
    // Never worse than one frame; and with any room at all, better.
    EXPECT_LE(MeanSquaredError(*state), single);
    if (c.flicker != 0) {
      const QualityFigures two = ComputeQuality(*state);
      EXPECT_GT(two.psnr, singleFigures.psnr + 0.5);
      EXPECT_LT(two.meanDeltaE, singleFigures.meanDeltaE);
    }
  }
}

TEST(TwoFrames, OffLeavesTheSelectedPassAsItWas) {
  for (bool quality : {false, true}) {
    SCOPED_TRACE(quality ? "quality" : "default");
    auto two = LoadPhoto("path.png");
    two->qualityMode = quality;
    two->frames = 2;
    ASSERT_TRUE(RunSelectedPass(*two).ok());
    two->frames = 1;
    ASSERT_TRUE(RunSelectedPass(*two).ok());
    auto one = LoadPhoto("path.png");
    one->qualityMode = quality;
    ASSERT_TRUE(RunSelectedPass(*one).ok());
    EXPECT_TRUE(two->frameResults.empty());
    EXPECT_EQ(two->resultPicture, one->resultPicture);
    EXPECT_EQ(two->screenImage, one->screenImage);
    EXPECT_EQ(two->initialPens, one->initialPens);
  }
}

TEST(TwoFrames, FlickerCountsAModePixelOnlyWhenBothHalvesAreWithin) {
  std::vector<uint8_t> a(PICTURE_BYTES, 128), b(PICTURE_BYTES, 128);
  const int all = MODE0_PIXELS * PICTURE_HEIGHT;
  b[0] = 144;          // pixel 0: one level on red of its left half
  b[3 * 3 + 2] = 160;  // pixel 1: two levels on blue of its right half
  b[6 * 7 + 1] = 112;  // pixel 7: one level down on green
  const struct {
    int levels;
    int expected;
  } cases[] = {{0, all - 3}, {1, all - 1}, {2, all}};
  for (const auto& c : cases)
    EXPECT_EQ(PixelsWithinFlicker(a.data(), b.data(), c.levels), c.expected) << "levels " << c.levels;
}

}  // namespace
