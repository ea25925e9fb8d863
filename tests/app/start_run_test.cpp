// The start of a run: the description is read before the picture (its
// framing is needed for loading), yet its messages come after the loading's,
// as in a run that reads the picture first; a picture that fails to load
// ends the start before them. The command line's settings replace the
// stored ones before loading.
#include "app/core/start_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/core/batch_png.h"
#include "support/photo_picture.h"
#include "support/working_directory.h"

namespace fs = std::filesystem;

namespace {

class StartRun : public InWorkingDirectory {
 protected:
  StartRun() : InWorkingDirectory("velmora-start") {}
};

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A 192 x 135 picture, so that loading logs its size and resize lines.
void WriteSmallPicture(const std::string& path) {
  const std::vector<uint8_t> full = photo::MakePhotoPicture(3);
  std::vector<uint8_t> small;
  for (int y = 0; y < PICTURE_HEIGHT; y += 2)
    for (int x = 0; x < PICTURE_WIDTH; x += 2)
      for (int c = 0; c < 3; ++c) small.push_back(full[(y * PICTURE_WIDTH + x) * 3 + c]);
  std::string error;
  ASSERT_TRUE(WriteRgbPng(path, small.data(), PICTURE_WIDTH / 2, PICTURE_HEIGHT / 2, error)) << error;
}

// A sprite outside the picture (a WARN when read) and stored settings with one
// value the reader cannot use (another WARN).
const char kDescription[] =
    "<sprites>\n\t<sprite x=\"900\" y=\"10\">\n\t\t<mask>01</mask>\n\t</sprite>\n"
    "\t<settings dither=\"0.75\" sharpen=\"lots\" quality=\"on\" fit=\"stretch\"/>\n</sprites>\n";

TEST_F(StartRun, DescriptionLinesFollowThePicturesAndTheCommandLineWins) {
  WriteSmallPicture("pic.png");
  WriteText("pic.xml", kDescription);
  SettingsOverride given;
  given.qualityMode = false;
  auto state = std::make_unique<ConversionState>();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(StartConversionRun(*state, "pic.png", DeriveOutputPaths("pic.png"), "", given).ok());
  const std::string out = testing::internal::GetCapturedStdout();
  const size_t loaded = out.find(") L401 - Build - image PNG lue 192x135x8");
  const size_t resized = out.find(") L411 - Build - ");
  const size_t moved = out.find(") L426 - Build - sprite 0 at 900,10");
  const size_t setting = out.find(") L1770 - Build - the setting sharpen=\"lots\"");
  ASSERT_NE(loaded, std::string::npos) << out;
  ASSERT_NE(resized, std::string::npos) << out;
  ASSERT_NE(moved, std::string::npos) << out;
  ASSERT_NE(setting, std::string::npos) << out;
  EXPECT_LT(loaded, resized);
  EXPECT_LT(resized, moved) << out;
  EXPECT_LT(moved, setting) << out;

  EXPECT_EQ(state->spriteCount, 1);
  EXPECT_EQ(state->sprites[0].x, SPRITE_MAX_X);
  EXPECT_EQ(state->ditherStrength, 0.75f);
  EXPECT_EQ(state->sharpenAmount, 0.0f) << "the start value, not the unreadable one";
  EXPECT_FALSE(state->qualityMode) << "the command line replaces the stored value";
  EXPECT_EQ(state->framing.fit, FitMode::Stretch) << "known before loading";
  ASSERT_TRUE(state->sourceImage);
  EXPECT_EQ(state->sourceImage->width, PICTURE_WIDTH);
}

TEST_F(StartRun, APictureThatFailsEndsTheStartBeforeTheDescriptionSpeaks) {
  WriteText("pic.png", "not a picture\n");
  WriteText("pic.xml", kDescription);
  auto state = std::make_unique<ConversionState>();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const Status status = StartConversionRun(*state, "pic.png");
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(out.find(" L426 "), std::string::npos) << out;
  EXPECT_EQ(out.find(" L1770 "), std::string::npos) << out;
  EXPECT_NE(err.find("not a PNG"), std::string::npos) << err;
}

}  // namespace
