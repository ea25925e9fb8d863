// The PNG writer of the batch converter: what it writes reads back as the
// same pixels, and a failed write is reported without harming what the path
// named.
#include "app/core/batch_png.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "gfx/libgfx_v012.h"

namespace fs = std::filesystem;

namespace {

TEST(BatchPng, ReadsBackAsTheSamePixels) {
  // An odd size, so that no row is a multiple of four or eight bytes.
  const int width = 7, height = 5;
  std::vector<uint8_t> pixels(width * height * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 53 + 11);
  const std::string path = testing::TempDir() + "batch_png_round_trip.png";
  std::string error;
  ASSERT_TRUE(WriteRgbPng(path, pixels.data(), width, height, error)) << error;
  const std::unique_ptr<PNGImage> image = PNGRead(path.c_str(), 1, 0);
  EXPECT_EQ(image->width, width);
  EXPECT_EQ(image->height, height);
  EXPECT_EQ(image->colorType, 2);
  EXPECT_EQ(image->depth, 8);
  EXPECT_TRUE(image->data == pixels);
  fs::remove(path);
}

TEST(BatchPng, ReportsFailuresAndLeavesNoPartialFile) {
  const std::vector<uint8_t> pixels(64 * 64 * 3, 200);
  std::string error;
  EXPECT_FALSE(WriteRgbPng("/nonexistent-dir/x.png", pixels.data(), 64, 64, error));
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_FALSE(WriteRgbPng(testing::TempDir() + "empty.png", pixels.data(), 0, 64, error));
  EXPECT_FALSE(fs::exists(testing::TempDir() + "empty.png"));

  // A device that accepts the open and refuses every write: the failure is
  // seen, and the device is not removed as a partial file would be.
  if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full";
  error.clear();
  EXPECT_FALSE(WriteRgbPng("/dev/full", pixels.data(), 64, 64, error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

}  // namespace
