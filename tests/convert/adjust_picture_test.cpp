// Image adjustments: the contrast table, the thresholds, and that every pass
// starts again from the pristine picture.
#include <gtest/gtest.h>

#include <array>

#include "engine_fixture.h"
#include "support/photo_picture.h"

using namespace enginetest;

TEST(ContrastTable, RepeatedAdditionAndClamping) {
  std::array<uint8_t, 256> table = BuildContrastTable(10);  // slider 0.5: factor 1.1
  EXPECT_EQ(table[0], 0);     // 128 - 140.8 is below 0
  EXPECT_EQ(table[100], 97);
  EXPECT_EQ(table[128], 127); // the sum ends just below 128
  EXPECT_EQ(table[129], 129);
  EXPECT_EQ(table[255], 255); // 267.7 clamped
  table = BuildContrastTable(20);  // slider 1.0: factor 1.2
  EXPECT_EQ(table[128], 128);
  EXPECT_EQ(table[10], 0);
  EXPECT_EQ(table[200], 214);
}

TEST(AdjustPicture, SlidersAtOrBelowThresholdGiveTheExactPicture) {
  auto state = MakeState(photo::MakePhotoPicture());
  state->sharpenAmount = 0.09f;
  state->contrastAmount = 0.0f;
  AdjustPicture(*state);
  EXPECT_EQ(state->sourceImage->data, state->pristinePicture);
}

TEST(AdjustPicture, ContrastGoesThroughTheTableAndMovingBackRestores) {
  auto state = MakeState(photo::MakePhotoPicture());
  const std::vector<uint8_t> pristine = state->pristinePicture;
  state->contrastAmount = 0.104f;  // strength 2: the threshold is on the slider, not on the strength
  AdjustPicture(*state);
  const std::array<uint8_t, 256> table = BuildContrastTable(2);
  ASSERT_EQ(state->sourceImage->data.size(), pristine.size());
  for (size_t i = 0; i < pristine.size(); ++i)
    ASSERT_EQ(state->sourceImage->data[i], table[pristine[i]]) << "byte " << i;
  EXPECT_EQ(state->pristinePicture, pristine);

  state->contrastAmount = 0.0f;
  AdjustPicture(*state);
  EXPECT_EQ(state->sourceImage->data, pristine);
}

TEST(AdjustPicture, SharpenComesBeforeContrast) {
  auto state = MakeState(photo::MakePhotoPicture());
  state->sharpenAmount = 0.5f;   // strength 10
  state->contrastAmount = 0.5f;  // strength 10
  AdjustPicture(*state);
  const std::vector<uint8_t> sharpened =
      ImageSharpen(state->pristinePicture.data(), PICTURE_WIDTH, PICTURE_HEIGHT, 10);
  const std::array<uint8_t, 256> table = BuildContrastTable(10);
  for (size_t i = 0; i < sharpened.size(); ++i)
    ASSERT_EQ(state->sourceImage->data[i], table[sharpened[i]]) << "byte " << i;
}
