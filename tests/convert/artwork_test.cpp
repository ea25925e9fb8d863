// The artwork pictures of tests/data/artwork (gradients, flat logos, pixel
// art, text on a gradient: lines with few colours, where the photographs have
// sixteen on every line) through both passes at the start settings. The
// default pass must keep each picture's figure above its floor, and the
// quality pass must not be worse than the default in either figure.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "convert/engine.h"
#include "measure/figures.h"

namespace {

struct Artwork {
  const char* name;
  double minPsnr;  // dB, default pass
};

// Floors half a decibel or more under the figures of docs/artwork.md, except
// for the grey gradient and the logo drawn on the machine's own grid, whose
// floors are what a right pen search must reach. A pass that maps a pixel
// to a stale pen loses 6 to 25 dB on most of these.
const Artwork kArtwork[] = {
    {"grey-vertical", 29.0}, {"grey-horizontal", 33.0}, {"grey-radial", 32.5}, {"sky", 31.0},
    {"sunset", 31.0},        {"glow", 35.5},            {"logo", 34.0},        {"logo-fine", 27.0},
    {"pixel-art", 27.0},     {"title-text", 26.0},
};

const std::filesystem::path kFolder = std::filesystem::path(VELMORA_SOURCE_DIR) / "tests/data/artwork";

QualityFigures Convert(const std::string& name, bool quality) {
  ConversionState state;
  testing::internal::CaptureStdout();
  const bool loaded = LoadPicture(state, (kFolder / (name + ".png")).c_str()).ok();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(loaded) << name;
  if (!loaded) return {};
  AdjustPicture(state);
  state.qualityMode = quality;
  EXPECT_TRUE(RunSelectedPass(state).ok()) << name;
  return ComputeQuality(state);
}

class ArtworkTest : public testing::TestWithParam<Artwork> {};

TEST_P(ArtworkTest, DefaultPassAboveItsFloorAndQualityPassNotWorse) {
  const Artwork& art = GetParam();
  const QualityFigures plain = Convert(art.name, false);
  EXPECT_GE(plain.psnr, art.minPsnr);
  const QualityFigures quality = Convert(art.name, true);
  EXPECT_GE(quality.psnr, plain.psnr);
  EXPECT_LE(quality.meanDeltaE, plain.meanDeltaE);
}

INSTANTIATE_TEST_SUITE_P(Pictures, ArtworkTest, testing::ValuesIn(kArtwork),
                         [](const testing::TestParamInfo<Artwork>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// Every picture the script makes has a floor above, and every floor a picture.
TEST(ArtworkSet, EveryPictureOfTheFolderIsChecked) {
  std::set<std::string> listed, found;
  for (const Artwork& art : kArtwork) listed.insert(art.name);
  for (const auto& entry : std::filesystem::directory_iterator(kFolder))
    if (entry.path().extension() == ".png") found.insert(entry.path().stem().string());
  EXPECT_EQ(found, listed);
}

}  // namespace
