// The fast line loop (three lines in flight, biased float pen keys, AVX2 or
// baseline kernels) against the literal one, pass by pass on made-up
// pictures and the test photographs, with several sprite sets and dither
// strengths: the same state to the bit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "support/photo_picture.h"

using namespace enginetest;

namespace {

struct NamedPicture {
  std::string name;
  std::vector<uint8_t> pixels;
};

std::vector<uint8_t> Noise(uint32_t seed) {
  std::vector<uint8_t> picture(PICTURE_BYTES);
  for (uint8_t& v : picture) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(seed >> 24);
  }
  return picture;
}

// Hard black and white stripes with a few colours: errors run far beyond
// 0..255, and lines have fewer than 16 colours.
std::vector<uint8_t> Stripes() {
  std::vector<uint8_t> picture(PICTURE_BYTES);
  for (int y = 0; y < PICTURE_HEIGHT; ++y)
    for (int x = 0; x < PICTURE_WIDTH; ++x) {
      const bool on = ((x / 3) + (y / 5)) % 2 == 0;
      SetPixel(picture, x, y, on ? Rgb{255, 255, 250} : Rgb{0, static_cast<uint8_t>(y % 7), 3});
    }
  return picture;
}

std::vector<NamedPicture> Pictures() {
  std::vector<NamedPicture> pictures = {{"photo-like 1", photo::MakePhotoPicture(1)},
                                        {"photo-like 7", photo::MakePhotoPicture(7)},
                                        {"noise", Noise(5)},
                                        {"stripes", Stripes()},
                                        {"flat", SolidPicture(Rgb{90, 140, 200})}};
  const std::filesystem::path photos = std::filesystem::path(VELMORA_SOURCE_DIR) / "tests/data/photos";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(photos))
    if (entry.path().extension() == ".png") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    ConversionState loaded;
    testing::internal::CaptureStdout();
    const Status status = LoadPicture(loaded, file.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(status.ok()) << file;
    if (status.ok()) pictures.push_back({file.filename().string(), loaded.pristinePicture});
  }
  return pictures;
}

struct SpriteSet {
  const char* name;
  void (*add)(ConversionState&);
};

const SpriteSet kSpriteSets[] = {
    {"no sprite", [](ConversionState&) {}},
    // Odd columns leave mode-0 pixels covered on one half only; two overlap.
    {"three", [](ConversionState& s) {
       AddSprite(s, 101, 40);
       AddSprite(s, 107, 47);
       AddSprite(s, 250, 200);
       for (int i = 0; i < SPRITE_PIXELS; i += 3) s.sprites[0].mask[i] = 0;
     }},
    // Sixteen in several groups, at the picture's corners, masks of every kind.
    {"sixteen", [](ConversionState& s) {
       const int at[16][2] = {{0, 0},     {17, 3},    {368, 0},   {200, 20},  {40, 60},   {55, 66},
                              {300, 90},  {120, 120}, {121, 121}, {10, 160},  {250, 170}, {80, 200},
                              {333, 215}, {0, 254},   {190, 240}, {368, 254}};
       for (const auto& p : at) AddSprite(s, p[0], p[1]);
       for (int k = 0; k < 16; ++k)
         for (int i = 0; i < SPRITE_PIXELS; ++i)
           if ((i * (k + 3) + k) % (k + 2) == 0) s.sprites[k].mask[i] = 0;
       s.sprites[6].mask.fill(0);
       s.sprites[6].mask[100] = 1;
     }},
};

const float kStrengths[] = {0.0f, 0.3f, 0.65f, 1.0f};

::testing::AssertionResult SameState(const ConversionState& a, const ConversionState& b) {
  for (int L = 0; L < PICTURE_HEIGHT; ++L) {
    const LineRecord& x = a.lineRecords[L];
    const LineRecord& y = b.lineRecords[L];
    if (x.palette != y.palette || x.paletteCount != y.paletteCount || x.rasterAddress != y.rasterAddress ||
        x.rasterColour != y.rasterColour || x.spritePenAddress != y.spritePenAddress ||
        x.spritePenColour != y.spritePenColour || x.coverage != y.coverage)
      return ::testing::AssertionFailure() << "line record " << L;
  }
  for (int i = 0; i < MAX_SPRITES; ++i)
    if (a.sprites[i].pixels != b.sprites[i].pixels || a.sprites[i].palette != b.sprites[i].palette)
      return ::testing::AssertionFailure() << "sprite " << i;
  if (a.initialPens != b.initialPens || a.initialSpritePens != b.initialSpritePens)
    return ::testing::AssertionFailure() << "initial pens";
  for (size_t i = 0; i < a.screenImage.size(); ++i)
    if (a.screenImage[i] != b.screenImage[i]) return ::testing::AssertionFailure() << "screen byte " << i;
  for (size_t i = 0; i < a.resultPicture.size(); i += 3)
    if (std::memcmp(&a.resultPicture[i], &b.resultPicture[i], 3) != 0)
      return ::testing::AssertionFailure() << "result pixel " << (i / 3) % PICTURE_WIDTH << ","
                                           << (i / 3) / PICTURE_WIDTH;
  return ::testing::AssertionSuccess();
}

class LiteralLineLoop : public ::testing::Test {
 protected:
  void TearDown() override { UseWideKernels(true); }
};

TEST_F(LiteralLineLoop, FastLoopGivesTheSameStateOnManyPictures) {
  const std::vector<NamedPicture> pictures = Pictures();
  ASSERT_GE(pictures.size(), 15u) << "the test photographs are missing";
  const bool wideAvailable = WideKernelsAvailable();
  int compared = 0;
  for (size_t p = 0; p < pictures.size(); ++p) {
    // Each picture with two sprite sets and two strengths, so that every set
    // meets every strength over the pictures.
    for (int turn = 0; turn < 2; ++turn) {
      const SpriteSet& set = kSpriteSets[(p + turn) % 3];
      const float strength = kStrengths[(p + 2 * turn) % 4];
      SCOPED_TRACE(pictures[p].name + ", " + set.name + ", strength " + std::to_string(strength));
      auto literal = MakeState(pictures[p].pixels);
      literal->ditherStrength = strength;
      set.add(*literal);
      auto fast = std::make_unique<ConversionState>(*literal);
      ASSERT_TRUE(RunLiteralConversionPass(*literal).ok());
      EXPECT_TRUE(PassInvariantsHold(*literal));
      for (bool wide : {false, true}) {
        if (wide && !wideAvailable) continue;
        UseWideKernels(wide);
        ASSERT_TRUE(RunConversionPass(*fast).ok());
        EXPECT_TRUE(SameState(*fast, *literal)) << (wide ? "AVX2 kernels" : "baseline kernels");
        ++compared;
      }
    }
  }
  EXPECT_GE(compared, 30);
}

// The screen offsets the literal loop walks to, from the layout's own rule:
// line 0 at 0, 1 at 2048, 8 at 96, 135 at 15872, 136 at 16384, 137 at 18432,
// 269 at 28160. A picture whose every line has its own single colour shows
// each line's pen bytes where the rule puts them.
TEST_F(LiteralLineLoop, LinesLandWhereTheScreenLayoutPutsThem) {
  std::vector<uint8_t> picture(PICTURE_BYTES);
  for (int y = 0; y < PICTURE_HEIGHT; ++y)
    for (int x = 0; x < PICTURE_WIDTH; ++x)
      SetPixel(picture, x, y, Rgb{static_cast<uint8_t>(x < 192 ? 0 : 240), static_cast<uint8_t>(y % 16 * 16), 0});
  auto state = MakeState(picture);
  state->ditherStrength = 0.0f;
  ASSERT_TRUE(RunLiteralConversionPass(*state).ok());
  for (int L : {0, 1, 8, 135, 136, 137, 269}) {
    EXPECT_EQ(ScreenLineOffset(L), ExpectedLineStart(L));
    for (int Z = 0; Z < MODE0_PIXELS; ++Z) {
      const int pen = ScreenPen(*state, L, Z);
      ASSERT_EQ(state->lineRecords[L].palette[pen], PixelAt(state->resultPicture, 2 * Z, L)) << L << " " << Z;
    }
  }
  EXPECT_TRUE(PassInvariantsHold(*state));
}

}  // namespace
