// Screen halves, colour count and sprite pack.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "convert/engine.h"
#include "output/output_helpers.h"
#include "output/writers.h"
#include "support/photo_picture.h"

namespace {

void Paint(ConversionState& state, int line, int column, uint32_t rgb) {
  uint8_t* p = &state.resultPicture[(line * PICTURE_WIDTH + column) * 3];
  p[0] = uint8_t(rgb >> 16), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb);
}

TEST(Screens, TwoHalvesOfExactly16384BytesAndTheLogLine) {
  outtest::ScratchDir scratch;
  auto state = std::make_unique<ConversionState>();
  outtest::MakeQuietState(*state, "pic.png");
  for (size_t i = 0; i < state->screenImage.size(); ++i) state->screenImage[i] = uint8_t(i * 7 + i / 251);
  outtest::WriteFile("pic.sc1", std::string(40000, 'x'));  // an older, longer file
  testing::internal::CaptureStdout();
  ASSERT_TRUE(outtest::RunScreens(*state));
  const std::string printed = testing::internal::GetCapturedStdout();
  const std::string sc1 = outtest::ReadFile("pic.sc1");
  const std::string sc2 = outtest::ReadFile("pic.sc2");
  ASSERT_EQ(sc1.size(), 16384u);
  ASSERT_EQ(sc2.size(), 16384u);
  const std::string image(state->screenImage.begin(), state->screenImage.end());
  EXPECT_EQ(sc1, image.substr(0, 16384));
  EXPECT_EQ(sc2, image.substr(16384));
  EXPECT_NE(printed.find("(velmov4) L1462 - Build - writing screens pic.sc1 & pic.sc2\n"),
            std::string::npos)
      << printed;
}

// Colours placed on even columns count; odd columns repeat them and do not.
struct ColourCase {
  const char* name;
  std::vector<uint32_t> evenColours;  // painted from column 0 on, line 7
  int expected;
};

class ColourCount : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourCount, CountsDistinctModeZeroPixels) {
  outtest::ScratchDir scratch;
  auto state = std::make_unique<ConversionState>();
  outtest::MakeQuietState(*state, "pic.png");
  for (int line = 0; line < PICTURE_HEIGHT; ++line) {
    for (int column = 1; column < PICTURE_WIDTH; column += 2) Paint(*state, line, column, 0x123456 + line);
  }
  int column = 0;
  for (uint32_t c : GetParam().evenColours) {
    Paint(*state, 7, column, c);
    column += 2;
  }
  StagedOutput asmOut;
  ASSERT_TRUE(WriteRasterCode(*state, asmOut));
  testing::internal::CaptureStdout();
  int colours = -1;
  const bool counted = CountColours(*state, asmOut, colours);
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(counted && PublishOutput(asmOut));
  EXPECT_EQ(colours, GetParam().expected);
  const std::string line = "(velmov4) L1478 - Build - " + std::to_string(GetParam().expected) +
                           " couleurs dans l'image finale pour un maximum théorique de 1328\n";
  EXPECT_NE(printed.find(line), std::string::npos) << printed;
  const std::string text = outtest::ReadFile("pic.asm");
  const std::string tail = outtest::Crlf("; " + std::to_string(GetParam().expected) +
                                         " couleurs differentes\n; maximum theorique 1328");
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, ColourCount,
    ::testing::Values(
        ColourCase{"OneColour", {}, 1},
        // Both ends of the 24-bit range and the edges of the 64-flag words.
        ColourCase{"Extremes", {0xFFFFFF, 0x00003F, 0x000040, 0x00003F, 0x010000, 0xFFFFC0, 0xFFFFBF}, 7},
        ColourCase{"Repeats", {0x101010, 0x101010, 0x101011, 0x111010, 0x101010}, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// The count as first computed: one flag per 24-bit colour of the even columns.
int ReferenceCount(const std::vector<uint8_t>& picture) {
  std::vector<bool> seen(size_t{1} << 24);
  int count = 0;
  for (int line = 0; line < PICTURE_HEIGHT; ++line)
    for (int column = 0; column < PICTURE_WIDTH; column += 2) {
      const uint8_t* p = &picture[(line * PICTURE_WIDTH + column) * 3];
      const uint32_t key = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
      if (!seen[key]) seen[key] = true, ++count;
    }
  return count;
}

TEST(DistinctColourCount, EqualsTheFullColourCountOnConvertedAndMachineColourPictures) {
  std::vector<std::vector<uint8_t>> pictures;
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    auto state = std::make_unique<ConversionState>();
    InstallPicture(*state, photo::MakePhotoPicture(seed));
    state->ditherStrength = 0.2f * static_cast<float>(seed);
    AdjustPicture(*state);
    ASSERT_TRUE(RunConversionPass(*state).ok());
    pictures.push_back(state->resultPicture);
  }
  // Every machine colour once (even columns), odd columns anything but on the
  // grid; then the same with one more pixel just off the grid, which must not
  // be folded into its 12-bit neighbour.
  std::vector<uint8_t> all(PICTURE_BYTES, 0);
  for (int i = 0; i < 4096; ++i) {
    uint8_t* p = &all[static_cast<size_t>(2 * i) * 3];
    p[0] = uint8_t((i >> 8) << 4), p[1] = uint8_t((i >> 4 & 15) << 4), p[2] = uint8_t((i & 15) << 4);
    p[3] = 0xF0;
  }
  pictures.push_back(all);
  all[2 * 5000 * 3 + 1] = 0x01;  // beyond the 4096 pixels of the machine colours
  pictures.push_back(all);
  for (size_t k = 0; k < pictures.size(); ++k) {
    SCOPED_TRACE("picture " + std::to_string(k));
    EXPECT_EQ(DistinctColourCount(pictures[k]), ReferenceCount(pictures[k]));
  }
  EXPECT_EQ(DistinctColourCount(pictures[pictures.size() - 2]), 4096);
  EXPECT_EQ(DistinctColourCount(pictures.back()), 4097);
}

TEST(SpritePack, NoSpriteLeavesAnEmptyFile) {
  outtest::ScratchDir scratch;
  auto state = std::make_unique<ConversionState>();
  outtest::MakeQuietState(*state, "pic.png");
  outtest::WriteFile("pic.spr", std::string(256, 'x'));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(outtest::RunSpritePack(*state));
  const std::string printed = testing::internal::GetCapturedStdout();
  bool present = false;
  EXPECT_EQ(outtest::ReadFile("pic.spr", &present), "");
  EXPECT_TRUE(present);
  EXPECT_NE(printed.find("(velmov4) L1484 - Build - ecriture du fichier sprite packed pic.spr\n"),
            std::string::npos)
      << printed;
}

TEST(SpritePack, PensPackedHighNibbleFirstInSpriteOrder) {
  outtest::ScratchDir scratch;
  auto state = std::make_unique<ConversionState>();
  outtest::MakeQuietState(*state, "pic.png");
  state->spriteCount = 2;
  for (SpriteRecord& s : state->sprites) {
    for (int i = 0; i < 15; ++i) s.palette[i] = Rgb{uint8_t(16 * i), uint8_t(16 * i), 0};
  }
  // Sprite 0: pixel 0 opaque and exactly entry 4, pixel 1 transparent.
  SpriteRecord& a = state->sprites[0];
  a.mask[0] = 1;
  a.pixels[0] = a.palette[4];
  a.pixels[1] = a.palette[9];
  // Sprite 1: entry 14 (pen 15), then a colour nearer entry 0 than entry 1;
  // row 1 starts at byte 8: a colour halfway between entries 2 and 3 takes 2.
  SpriteRecord& b = state->sprites[1];
  b.mask.fill(1);
  for (Rgb& p : b.pixels) p = b.palette[0];
  b.pixels[0] = b.palette[14];
  b.pixels[1] = Rgb{7, 7, 0};
  b.pixels[16] = Rgb{40, 40, 0};
  // The palette's entry 15 is not a sprite pen and never matches.
  b.palette[15] = Rgb{200, 0, 200};
  b.pixels[17] = Rgb{200, 0, 200};
  ASSERT_TRUE(outtest::RunSpritePack(*state));
  const std::string pack = outtest::ReadFile("pic.spr");
  ASSERT_EQ(pack.size(), 256u);
  std::string expected(256, '\0');
  expected[0] = '\x50';
  for (int i = 128; i < 256; ++i) expected[i] = '\x11';
  expected[128] = '\xF1';
  // (40,40,0) is 8*8*2 from entry 2 (32) and from entry 3 (48): the first wins.
  // (200,0,200) is nearest to entry 6 (96,96,0)? distances: entry i at (16i,16i,0)
  // from (200,0,200): (200-16i)^2 + (16i)^2 + 200^2, least at 16i = 100 -> i 6 (96).
  expected[136] = char(0x30 | 7);
  EXPECT_EQ(pack, expected);
}

}  // namespace
