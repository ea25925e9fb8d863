// The whole pass: the same picture, sprites and sliders give the same state
// whatever edits came before; and the checks made when a picture is loaded.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "support/photo_picture.h"

using namespace enginetest;

namespace {

// A picture with few colours per line (so line palettes keep unused entries)
// and a patch of other colours that a sprite can cover or reveal.
std::vector<uint8_t> FewColourPicture() {
  std::vector<uint8_t> picture(PICTURE_BYTES);
  for (int y = 0; y < PICTURE_HEIGHT; ++y)
    for (int x = 0; x < PICTURE_WIDTH; ++x) {
      Rgb c{static_cast<uint8_t>(x < 192 ? 32 : 160), static_cast<uint8_t>((y / 40) * 32), 64};
      if (x >= 100 && x < 140 && y >= 100 && y < 140)
        c = Rgb{static_cast<uint8_t>(x * 6 % 256), static_cast<uint8_t>(y * 5 % 256), 200};
      SetPixel(picture, x, y, c);
    }
  return picture;
}

void ExpectSameResult(const ConversionState& a, const ConversionState& b) {
  for (int L = 0; L < PICTURE_HEIGHT; ++L) {
    const LineRecord& x = a.lineRecords[L];
    const LineRecord& y = b.lineRecords[L];
    ASSERT_EQ(x.palette, y.palette) << "line " << L;
    ASSERT_EQ(x.paletteCount, y.paletteCount) << "line " << L;
    ASSERT_EQ(x.rasterAddress, y.rasterAddress) << "line " << L;
    ASSERT_EQ(x.rasterColour, y.rasterColour) << "line " << L;
    ASSERT_EQ(x.spritePenAddress, y.spritePenAddress) << "line " << L;
    ASSERT_EQ(x.spritePenColour, y.spritePenColour) << "line " << L;
    ASSERT_EQ(x.coverage, y.coverage) << "line " << L;
  }
  ASSERT_EQ(a.spriteCount, b.spriteCount);
  for (int i = 0; i < MAX_SPRITES; ++i) {
    ASSERT_EQ(a.sprites[i].x, b.sprites[i].x) << "sprite " << i;
    ASSERT_EQ(a.sprites[i].y, b.sprites[i].y) << "sprite " << i;
    ASSERT_EQ(a.sprites[i].pixels, b.sprites[i].pixels) << "sprite " << i;
    ASSERT_EQ(a.sprites[i].palette, b.sprites[i].palette) << "sprite " << i;
    ASSERT_EQ(a.sprites[i].group, b.sprites[i].group) << "sprite " << i;
  }
  ASSERT_EQ(a.initialPens, b.initialPens);
  ASSERT_EQ(a.initialSpritePens, b.initialSpritePens);
  ASSERT_EQ(a.screenImage, b.screenImage);
  ASSERT_EQ(a.resultPicture, b.resultPicture);
}

}  // namespace

// Edits that end where they started: the dither slider moved and moved back,
// one sprite dragged across the other and back, the patch covered and then
// uncovered by a third sprite that is removed again.
TEST(ConversionPass, SameInputsGiveTheSameStateWhateverCameBefore) {
  auto fresh = MakeState(FewColourPicture());
  AddSprite(*fresh, 100, 100);
  AddSprite(*fresh, 108, 104);
  ASSERT_TRUE(RunConversionPass(*fresh).ok());

  auto edited = MakeState(FewColourPicture());
  AddSprite(*edited, 100, 100);
  AddSprite(*edited, 108, 104);
  ASSERT_TRUE(RunConversionPass(*edited).ok());
  edited->ditherStrength = 0.9f;
  ASSERT_TRUE(RunConversionPass(*edited).ok());
  edited->ditherStrength = 0.3f;
  edited->sprites[0].x = 112;  // now sprite 1 is in front where they overlap
  edited->sprites[0].y = 105;
  ASSERT_TRUE(RunConversionPass(*edited).ok());
  edited->sprites[1].x = 100;  // after the sort, index 1 is the moved one
  edited->sprites[1].y = 100;
  ASSERT_TRUE(RunConversionPass(*edited).ok());
  AddSprite(*edited, 120, 120);  // both sort after the first two
  AddSprite(*edited, 124, 118);
  edited->sprites[2].mask.fill(0);
  ASSERT_TRUE(RunConversionPass(*edited).ok());
  edited->spriteCount = 2;
  ASSERT_TRUE(RunConversionPass(*edited).ok());
  ASSERT_EQ(edited->sprites[0].x, 100);
  ASSERT_EQ(edited->sprites[1].x, 108);
  // The removed records keep their pixels of the last pass in which they
  // were in use; only the records in use are compared beyond that.
  for (int i = 2; i < MAX_SPRITES; ++i) edited->sprites[i] = fresh->sprites[i];
  ExpectSameResult(*fresh, *edited);
  EXPECT_TRUE(PassInvariantsHold(*edited));
}

// The AVX2 kernels (colour reduction, pen use, line loop) against the
// baseline ones, on a photo, a picture of few colours per line and noise,
// with sprites that leave colour lists of every length, at two dither
// strengths: the same state to the bit.
TEST(ConversionPass, BaselineAndWideKernelsGiveTheSameState) {
  if (!UseWideKernels(true)) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  std::vector<uint8_t> noise(PICTURE_BYTES);
  uint32_t seed = 99;
  for (uint8_t& v : noise) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(seed >> 24);
  }
  const std::vector<uint8_t> pictures[] = {photo::MakePhotoPicture(), FewColourPicture(), noise};
  for (const auto& picture : pictures) {
    for (float strength : {0.3f, 1.0f}) {
      std::unique_ptr<ConversionState> states[2];
      for (int wide = 0; wide < 2; ++wide) {
        UseWideKernels(wide != 0);
        states[wide] = MakeState(picture);
        states[wide]->ditherStrength = strength;
        const int positions[][2] = {{0, 0}, {3, 5}, {101, 40}, {107, 47}, {250, 130}, {368, 254}, {17, 200}};
        for (const auto& at : positions) AddSprite(*states[wide], at[0], at[1]);
        states[wide]->sprites[2].mask[5] = 0;
        states[wide]->sprites[4].mask.fill(0);
        states[wide]->sprites[4].mask[77] = 1;
        ASSERT_TRUE(RunConversionPass(*states[wide]).ok());
      }
      UseWideKernels(true);
      ExpectSameResult(*states[0], *states[1]);
    }
  }
}

// A copy of a state is a state of its own: passes on copies with different
// sliders and sprites, run at once on several threads, each give what the
// same pass gives alone, and leave the original (working picture
// included) as it was.
TEST(ConversionPass, CopiesConvertIndependentlyOnSeveralThreads) {
  auto original = MakeState(photo::MakePhotoPicture());
  AddSprite(*original, 40, 30);
  AddSprite(*original, 200, 150);
  ASSERT_TRUE(RunConversionPass(*original).ok());
  const ConversionState before = *original;

  constexpr int kCopies = 6;
  std::vector<ConversionState> copies(kCopies, *original);
  std::vector<ConversionState> alone(kCopies, *original);
  for (int i = 0; i < kCopies; ++i) {
    for (ConversionState* s : {&copies[i], &alone[i]}) {
      s->ditherStrength = 0.15f * i;
      s->sharpenAmount = i % 2 ? 0.5f : 0.0f;
      s->sprites[1].x = 20 * i;
      s->sprites[0].mask[i * 7] = 0;
    }
    ASSERT_TRUE(RunFirstConversion(alone[i]).ok());
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < kCopies; ++i)
    threads.emplace_back([&copies, i] {
      for (int round = 0; round < 3; ++round) EXPECT_TRUE(RunFirstConversion(copies[i]).ok());
    });
  for (std::thread& t : threads) t.join();

  for (int i = 0; i < kCopies; ++i) {
    SCOPED_TRACE(i);
    ExpectSameResult(copies[i], alone[i]);
  }
  ExpectSameResult(*original, before);
  EXPECT_EQ(original->sourceImage->data, before.sourceImage->data);
  EXPECT_NE(copies[1].sourceImage->data, before.sourceImage->data);
  EXPECT_NE(copies[0].resultPicture, copies[kCopies - 1].resultPicture);
}

TEST(ConversionPass, ResetPutsLineRecordsAndSpritePixelsBackToZero) {
  auto state = MakeState(photo::MakePhotoPicture());
  AddSprite(*state, 10, 10);
  ASSERT_TRUE(RunConversionPass(*state).ok());
  ResetPassRecords(*state);
  for (const LineRecord& line : state->lineRecords) {
    ASSERT_EQ(line.paletteCount, 0);
    for (const Rgb& c : line.palette) ASSERT_EQ(c, (Rgb{0, 0, 0}));
    for (int w = 0; w < 4; ++w) ASSERT_EQ(line.rasterAddress[w], 0);
    for (uint8_t c : line.coverage) ASSERT_EQ(c, 0);
  }
  for (const SpriteRecord& sprite : state->sprites)
    for (const Rgb& c : sprite.pixels) ASSERT_EQ(c, (Rgb{0, 0, 0}));
  EXPECT_EQ(state->sprites[0].mask[0], 1);  // the sprite itself is kept
}

namespace {

std::unique_ptr<PNGImage> Image(int width, int height, int colorType) {
  auto image = std::make_unique<PNGImage>();
  image->width = width;
  image->height = height;
  image->depth = 8;
  image->colorType = colorType;
  image->data.assign(static_cast<size_t>(width) * height * (colorType == 6 ? 4 : 3), 77);
  return image;
}

}  // namespace

TEST(AcceptPicture, ExactSizeIsUsedUnchangedWithoutWarnings) {
  ConversionState state;
  auto image = Image(PICTURE_WIDTH, PICTURE_HEIGHT, 2);
  image->data[5] = 9;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(AcceptPicture(state, std::move(image), "pic.png").ok());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("(velmov4) L401 - Build - image PNG lue 384x270x8"), std::string::npos) << out;
  EXPECT_EQ(out.find("L408"), std::string::npos);
  EXPECT_EQ(out.find("L411"), std::string::npos);
  ASSERT_EQ(state.pristinePicture.size(), static_cast<size_t>(PICTURE_BYTES));
  EXPECT_EQ(state.pristinePicture[5], 9);
  EXPECT_EQ(state.sourceImage->data, state.pristinePicture);
  EXPECT_EQ(state.resultPicture, std::vector<uint8_t>(PICTURE_BYTES, 0));
  EXPECT_EQ(state.lineRecords.size(), static_cast<size_t>(PICTURE_HEIGHT));
}

// A picture that is not RGB, and one pixel wide (the cut to 1.6 : 1 leaves
// no row at all): refused with status 1 and the message, nothing installed.
TEST(AcceptPicture, RefusesWhatItCannotConvert) {
  const struct {
    int width, height, colorType;
    const char* path;
    const char* message;
  } cases[] = {
      {4, 4, 6, "alpha.png", "L403 - Build - L'image PNG [alpha.png] doit être au format RGB (sans transparence)\n"},
      {1, 10, 2, "thin.png", "L409 - Build - L'image PNG [thin.png] est trop petite pour etre convertie\n"},
  };
  for (const auto& c : cases) {
    ConversionState state;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const Status status = AcceptPicture(state, Image(c.width, c.height, c.colorType), c.path);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(status.ok()) << c.path;
    EXPECT_EQ(status.exitStatus(), 1);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_FALSE(state.sourceImage.has_value());
    EXPECT_TRUE(state.lineRecords.empty());
  }
}

// Pictures of other sizes: the warnings each one logs, and the rows that are
// resized (a picture narrower than 1.6 : 1 loses its bottom rows first; those
// rows are painted white so that reading them would show).
TEST(AcceptPicture, CutsAndResizesOtherSizes) {
  const struct {
    int width, height, usedRows;
    bool cut;
  } cases[] = {{640, 480, 400, true}, {768, 540, 480, true}, {800, 450, 450, false}, {640, 400, 400, false},
               {3, 1, 1, false}};  // one row: nothing to cut, still resized
  for (const auto& c : cases) {
    auto image = Image(c.width, c.height, 2);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        uint8_t* p = image->data.data() + (static_cast<size_t>(y) * c.width + x) * 3;
        p[0] = static_cast<uint8_t>(x * 255 / c.width);
        p[1] = static_cast<uint8_t>(y < c.usedRows ? y * 200 / c.usedRows : 255);
        p[2] = static_cast<uint8_t>(y < c.usedRows ? 40 : 255);
      }
    const std::vector<uint8_t> expected =
        ImageResize(image->data.data(), c.width, c.usedRows, PICTURE_WIDTH, PICTURE_HEIGHT);
    ConversionState state;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(AcceptPicture(state, std::move(image), "big.png").ok());
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height) + "x8";
    EXPECT_NE(out.find("L401 - Build - image PNG lue " + size), std::string::npos) << out;
    EXPECT_EQ(out.find("L408 - Build - wrong ratio, cut the bottom of the pic") != std::string::npos, c.cut) << out;
    EXPECT_NE(out.find("L411 - Build - L'image PNG [big.png] n'est pas en 384x270, l'image est "
                       "automatiquement redimensionnée"),
              std::string::npos)
        << out;
    EXPECT_EQ(state.pristinePicture, expected) << size;
    EXPECT_EQ(state.sourceImage->width, PICTURE_WIDTH);
    EXPECT_EQ(state.sourceImage->height, PICTURE_HEIGHT);
    EXPECT_EQ(state.sourceImage->data, expected) << size;
  }
}
