// The detail mask: the brush, the weights, the framing of a mask picture as
// its picture, and what the mask does to a conversion on photographs with a
// face: the quality pass and the automatic sprites lower the colour error
// inside it at little cost outside; the default pass does not read it.
#include "convert/detail_mask.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "convert/auto_sprites.h"
#include "convert/engine_internal.h"
#include "measure/error_map.h"

namespace {

constexpr int kPixels = PICTURE_WIDTH * PICTURE_HEIGHT;

std::string FacePath(const std::string& name) {
  return std::string(VELMORA_SOURCE_DIR) + "/tests/data/faces/" + name + ".png";
}

TEST(DetailBrush, PaintsASoftDiscAndErasesIt) {
  std::vector<uint8_t> mask;
  StampDetail(mask, 100, 50, 8, false);
  ASSERT_EQ(mask.size(), static_cast<size_t>(kPixels));
  auto at = [&](int x, int y) { return mask[y * PICTURE_WIDTH + x]; };
  EXPECT_EQ(at(100, 50), 255);
  EXPECT_EQ(at(104, 50), 255);  // full out to half the radius
  EXPECT_GT(at(106, 50), 0);    // then fading
  EXPECT_LT(at(106, 50), 255);
  EXPECT_EQ(at(108, 50), 0);    // nothing at the radius
  EXPECT_EQ(at(100, 41), 0);
  int painted = 0;
  for (uint8_t v : mask) painted += v != 0;
  EXPECT_GT(painted, 100);  // about pi * 8 * 8 pixels
  EXPECT_LT(painted, 260);
  // Painting again never lowers a level; erasing with a smaller brush takes
  // the centre away and leaves the rim.
  StampDetail(mask, 101, 50, 8, false);
  EXPECT_EQ(at(104, 50), 255);
  StampDetail(mask, 100, 50, 4, true);
  EXPECT_EQ(at(100, 50), 0);
  EXPECT_EQ(at(106, 50) > 0, true);
  // At the picture's corner the stamp is clipped, not wrapped.
  StampDetail(mask, 0, 0, 8, false);
  EXPECT_EQ(at(0, 0), 255);
  EXPECT_EQ(at(PICTURE_WIDTH - 1, 0), 0);
  EXPECT_EQ(at(PICTURE_WIDTH - 1, 1), 0);
}

// A quick drag from one end of the picture to the other leaves no gap.
TEST(DetailBrush, AStrokeIsUnbroken) {
  std::vector<uint8_t> mask;
  StrokeDetail(mask, 10, 20, 370, 250, DETAIL_BRUSH_MIN, false);
  for (int k = 0; k <= 100; ++k) {
    const int x = 10 + (370 - 10) * k / 100, y = 20 + (250 - 20) * k / 100;
    EXPECT_EQ(mask[y * PICTURE_WIDTH + x], 255) << x << "," << y;
  }
}

TEST(DetailWeights, OneOutsideTheMaskAndTheChosenWeightInside) {
  ConversionState state;
  std::array<float, MODE0_PIXELS> line;
  DetailLineWeights(state, 5, line.data());
  for (float w : line) EXPECT_EQ(w, 1.0f);
  EXPECT_FALSE(HasDetail(state));
  EXPECT_TRUE(DetailPixelWeights(state).empty());
  state.detailMask.assign(kPixels, 0);
  EXPECT_FALSE(HasDetail(state));  // a cleared mask is no mask
  state.detailMask[5 * PICTURE_WIDTH + 20] = 255;  // one half of mode-0 pixel 10
  state.detailMask[5 * PICTURE_WIDTH + 22] = 255;  // both halves of mode-0 pixel 11
  state.detailMask[5 * PICTURE_WIDTH + 23] = 255;
  EXPECT_TRUE(HasDetail(state));
  DetailLineWeights(state, 5, line.data());
  EXPECT_EQ(line[9], 1.0f);
  EXPECT_FLOAT_EQ(line[10], (1.0f + DETAIL_WEIGHT) / 2);
  EXPECT_FLOAT_EQ(line[11], DETAIL_WEIGHT);
  const std::vector<float> pixels = DetailPixelWeights(state);
  EXPECT_FLOAT_EQ(pixels[5 * PICTURE_WIDTH + 20], DETAIL_WEIGHT);
  EXPECT_EQ(pixels[5 * PICTURE_WIDTH + 21], 1.0f);
}

// A mask picture is framed as its picture was: the same part kept and put
// in the same place. A mask the picture's size marks exactly the same source
// pixels; one of half the size marks the same region at its scale.
TEST(DetailMaskPicture, IsFramedExactlyAsThePicture) {
  const int width = 540, height = 540;  // a square, cut at its centre: rows 101..437 kept
  ConversionState state;
  state.framing = Framing{FitMode::Cut, Gravity::Center};
  auto picture = std::make_unique<PNGImage>();
  picture->width = width;
  picture->height = height;
  picture->depth = 8;
  picture->colorType = 2;
  picture->data.assign(static_cast<size_t>(width) * height * 3, 90);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(AcceptPicture(state, std::move(picture), "sq.png").ok());
  testing::internal::GetCapturedStdout();
  // Important: source rows 200..299, all columns; red only (any non-black counts).
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const int w = width / scale, h = height / scale;
    std::vector<uint8_t> mask(static_cast<size_t>(w) * h * 3, 0);
    for (int y = 200 / scale; y < 300 / scale; ++y)
      for (int x = 0; x < w; ++x) mask[(static_cast<size_t>(y) * w + x) * 3] = 255;
    const std::vector<uint8_t> levels = FrameMaskPicture(mask.data(), w, h, state.pictureFrame);
    ASSERT_EQ(levels.size(), static_cast<size_t>(kPixels));
    // Source row y lands at working row (y - 101) * 270 / 337.
    auto level = [&](int row) { return levels[row * PICTURE_WIDTH + 190]; };
    EXPECT_EQ(level(0), 0);
    EXPECT_EQ(level((190 - 101) * 270 / 337), 0);
    EXPECT_EQ(level((210 - 101) * 270 / 337), 255);
    EXPECT_EQ(level((290 - 101) * 270 / 337), 255);
    EXPECT_EQ(level((310 - 101) * 270 / 337), 0);
    EXPECT_EQ(level(PICTURE_HEIGHT - 1), 0);
  }
}

// A saved mask comes back as it was; a missing one is no mask; one that is
// not a picture is a warning beside the picture and a failure when named.
TEST(DetailMaskFile, SavedMaskReadsBackAndDamagedOnesAreHandled) {
  ConversionState state;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(LoadPicture(state, FacePath("astronaut").c_str()).ok());
  EXPECT_TRUE(ReadDetailMask(state, FacePath("none"), DetailSource::Saved).ok());
  EXPECT_TRUE(state.detailMask.empty());
  ASSERT_TRUE(ReadDetailMask(state, FacePath("astronaut-mask"), DetailSource::Saved).ok());
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(HasDetail(state));
  int inside = 0, soft = 0;
  for (uint8_t v : state.detailMask) {
    inside += v == 255;
    soft += v != 0 && v != 255;
  }
  EXPECT_GT(inside, 4000);  // the face, an ellipse of 80 x 94
  EXPECT_GT(soft, 50);      // its anti-aliased rim keeps its levels

  const std::string damaged = testing::TempDir() + "velmora-damaged-detail.png";
  std::FILE* file = std::fopen(damaged.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("not a picture", file);
  std::fclose(file);
  const std::vector<uint8_t> before = state.detailMask;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(ReadDetailMask(state, damaged, DetailSource::Saved).ok());
  const Status given = ReadDetailMask(state, damaged, DetailSource::Given);
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(given.exitStatus(), PNG_FAILURE_STATUS);
  EXPECT_NE(out.find("cannot be used; no detail mask"), std::string::npos) << out;
  EXPECT_EQ(state.detailMask, before);
  std::remove(damaged.c_str());
}

// Mean CIEDE2000 inside (level 128 and up) and outside the mask.
struct Split {
  double inside = 0, outside = 0;
};

Split Measure(const ConversionState& state, const std::vector<uint8_t>& mask) {
  std::vector<float> map;
  FillDeltaEMap(state.workPicture(), state.resultPicture.data(), map);
  double sums[2] = {0, 0};
  int counts[2] = {0, 0};
  for (int i = 0; i < kPixels; ++i) {
    const int k = mask[i] >= 128 ? 0 : 1;
    sums[k] += map[i];
    ++counts[k];
  }
  return Split{sums[0] / counts[0], sums[1] / counts[1]};
}

std::unique_ptr<ConversionState> FaceState(const std::string& name) {
  auto state = std::make_unique<ConversionState>();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(LoadPicture(*state, FacePath(name).c_str()).ok());
  EXPECT_TRUE(ReadDetailMask(*state, FacePath(name + "-mask"), DetailSource::Given).ok());
  testing::internal::GetCapturedStdout();
  AdjustPicture(*state);
  return state;
}

// The quality pass with and without the mask of each face: the error inside
// lower by more than 8 % (14 % and 10 % measured), outside at most 10 % higher.
TEST(DetailMaskEffect, TheQualityPassLowersTheErrorInsideTheMask) {
  for (const char* name : {"astronaut", "chelsea"}) {
    SCOPED_TRACE(name);
    auto state = FaceState(name);
    const std::vector<uint8_t> mask = state->detailMask;
    ASSERT_TRUE(RunQualityPass(*state).ok());
    const Split with = Measure(*state, mask);
    state->detailMask.clear();
    ASSERT_TRUE(RunQualityPass(*state).ok());
    const Split without = Measure(*state, mask);
    std::printf("%s quality pass: inside %.3f -> %.3f (%+.1f %%), outside %.3f -> %.3f (%+.1f %%)\n", name,
                without.inside, with.inside, 100.0 * (with.inside / without.inside - 1), without.outside, with.outside,
                100.0 * (with.outside / without.outside - 1));
    EXPECT_LE(with.inside, 0.92 * without.inside);
    EXPECT_LE(with.outside, 1.1 * without.outside);
  }
}

// The default pass does not read the mask: the same result to the byte.
TEST(DetailMaskEffect, TheDefaultPassIgnoresTheMask) {
  auto state = FaceState("chelsea");
  ASSERT_TRUE(RunConversionPass(*state).ok());
  const std::vector<uint8_t> with = state->resultPicture, screen = state->screenImage;
  state->detailMask.clear();
  ASSERT_TRUE(RunConversionPass(*state).ok());
  EXPECT_TRUE(with == state->resultPicture);
  EXPECT_TRUE(screen == state->screenImage);
}

// The automatic sprites go where the mask is: more of their opaque cells
// inside it, and a lower error there, than without it.
TEST(DetailMaskEffect, TheAutomaticSpritesGoToTheMaskFirst) {
  for (const char* name : {"astronaut", "chelsea"}) {
    SCOPED_TRACE(name);
    auto state = FaceState(name);
    const std::vector<uint8_t> mask = state->detailMask;
    Split split[2];
    int covered[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      auto run = std::make_unique<ConversionState>(*state);
      if (k == 1) run->detailMask.clear();
      ASSERT_TRUE(RunConversionPass(*run).ok());
      ASSERT_TRUE(PlaceAutoSprites(*run, 4, 0).status.ok());
      split[k] = Measure(*run, mask);
      for (int s = 0; s < run->spriteCount; ++s)
        for (int i = 0; i < SPRITE_PIXELS; ++i) {
          const int x = run->sprites[s].x + i % SPRITE_SIZE, y = run->sprites[s].y + i / SPRITE_SIZE;
          covered[k] += run->sprites[s].mask[i] && mask[y * PICTURE_WIDTH + x] >= 128;
        }
    }
    std::printf("%s 4 automatic sprites: inside %.3f -> %.3f, outside %.3f -> %.3f, cells inside %d -> %d\n", name,
                split[1].inside, split[0].inside, split[1].outside, split[0].outside, covered[1], covered[0]);
    EXPECT_GT(covered[0], covered[1]);
    EXPECT_LT(split[0].inside, split[1].inside);
  }
}

// What a user of both gets, the quality pass with sixteen automatic sprites:
// the error inside the mask at least 10 % lower, outside at most 10 % higher.
TEST(DetailMaskEffect, QualityPassWithAutomaticSprites) {
  for (const char* name : {"astronaut", "chelsea"}) {
    SCOPED_TRACE(name);
    auto state = FaceState(name);
    state->qualityMode = true;
    const std::vector<uint8_t> mask = state->detailMask;
    Split split[2];
    for (int k = 0; k < 2; ++k) {
      auto run = std::make_unique<ConversionState>(*state);
      if (k == 1) run->detailMask.clear();
      ASSERT_TRUE(RunQualityPass(*run).ok());
      ASSERT_TRUE(PlaceAutoSprites(*run, 16, 0).status.ok());
      split[k] = Measure(*run, mask);
    }
    std::printf("%s quality + 16 sprites: inside %.3f -> %.3f (%+.1f %%), outside %.3f -> %.3f (%+.1f %%)\n", name,
                split[1].inside, split[0].inside, 100.0 * (split[0].inside / split[1].inside - 1), split[1].outside,
                split[0].outside, 100.0 * (split[0].outside / split[1].outside - 1));
    EXPECT_LE(split[0].inside, 0.9 * split[1].inside);
    EXPECT_LE(split[0].outside, 1.1 * split[1].outside);
  }
}

}  // namespace
