// Dithering and screen encoding: byte packing, the screen layout of both
// halves, the edges of the error diffusion, clamping, and the invariants of a
// whole pass on a photo-like picture.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "convert/pen_search.h"
#include "measure/figures.h"
#include "engine_fixture.h"
#include "support/photo_picture.h"

using namespace enginetest;

namespace {

// A state whose every line offers the same pens, so that the pen step changes
// nothing and the line loop can be run on its own.
std::unique_ptr<ConversionState> FixedPens(std::vector<uint8_t> picture, std::vector<Rgb> pens) {
  auto state = MakeState(std::move(picture));
  for (LineRecord& line : state->lineRecords) {
    for (size_t p = 0; p < pens.size(); ++p) line.palette[p] = pens[p];
    line.paletteCount = static_cast<int32_t>(pens.size());
  }
  return state;
}

}  // namespace

TEST(Mode0Byte, PensLandOnTheirBits) {
  EXPECT_EQ(PackMode0Byte(0, 5), 0x50);
  EXPECT_EQ(PackMode0Byte(5, 10), 0xA5);
  EXPECT_EQ(PackMode0Byte(1, 0), 0x80);
  EXPECT_EQ(PackMode0Byte(2, 0), 0x08);
  EXPECT_EQ(PackMode0Byte(4, 0), 0x20);
  EXPECT_EQ(PackMode0Byte(8, 0), 0x02);
  EXPECT_EQ(PackMode0Byte(0, 15), 0x55);
  EXPECT_EQ(PackMode0Byte(15, 15), 0xFF);
}

TEST(ScreenLayout, LineStartsOfBothHalves) {
  const struct {
    int line, offset;
  } cases[] = {{0, 0},        {1, 2048},   {7, 14336},  {8, 96},     {135, 15872},
               {136, 16384},  {137, 18432}, {144, 16480}, {269, 28160}};
  for (const auto& c : cases) {
    EXPECT_EQ(ScreenLineOffset(c.line), c.offset) << "line " << c.line;
    EXPECT_EQ(ExpectedLineStart(c.line), c.offset) << "line " << c.line;
  }
}

// Every line has its own pen pattern; the pass must put each line's bytes
// where the layout says and leave the unused tails of the blocks at zero.
TEST(ScreenLayout, PassWritesEveryLineAtItsOffsetAndNothingElse) {
  std::vector<uint8_t> picture = SolidPicture(Rgb{0, 0, 0});
  for (int y = 0; y < PICTURE_HEIGHT; ++y)
    for (int x = 0; x < PICTURE_WIDTH; ++x)
      if (((x / 2) + y) % 3 == 0) SetPixel(picture, x, y, Rgb{240, 240, 240});
  auto state = FixedPens(picture, {Rgb{0, 0, 0}, Rgb{240, 240, 240}});
  state->ditherStrength = 0.0f;
  ASSERT_TRUE(ConvertLines(*state).ok());
  std::vector<int> owner(SCREEN_BYTES, -1);
  for (int L = 0; L < PICTURE_HEIGHT; ++L)
    for (int b = 0; b < LINE_BYTES; ++b) {
      ASSERT_EQ(owner[ExpectedLineStart(L) + b], -1) << "lines overlap at line " << L;
      owner[ExpectedLineStart(L) + b] = L;
    }
  for (int i = 0; i < SCREEN_BYTES; ++i) {
    if (owner[i] < 0) {
      ASSERT_EQ(state->screenImage[i], 0) << "unused byte " << i;
      continue;
    }
    const int L = owner[i], Z = (i - ExpectedLineStart(L)) * 2;
    const int left = (Z + L) % 3 == 0 ? 1 : 0, right = (Z + 1 + L) % 3 == 0 ? 1 : 0;
    ASSERT_EQ(state->screenImage[i], PackMode0Byte(left, right)) << "line " << L << " byte " << i;
  }
}

// Pens (0,0,0) and (48,48,48). One white mode-0 pixel on an otherwise black
// picture takes pen 1 and sends 207 (full strength) to its neighbours. At the
// right edge nothing may go further right (it would reach the next row's
// first pixel), at the left edge nothing to the lower left (it would reach the
// current row's last pixel).
TEST(Diffusion, EdgesKeepTheErrorInsideTheLine) {
  const Rgb white{255, 255, 255};
  {
    std::vector<uint8_t> picture = SolidPicture(Rgb{0, 0, 0});
    SetPixel(picture, 382, 0, white);
    SetPixel(picture, 383, 0, white);
    auto state = FixedPens(picture, {Rgb{0, 0, 0}, Rgb{48, 48, 48}});
    state->ditherStrength = 1.0f;
    ASSERT_TRUE(ConvertLines(*state).ok());
    EXPECT_EQ(ScreenPen(*state, 0, 191), 1);
    EXPECT_EQ(ScreenPen(*state, 1, 190), 1);  // 207 x 3/16 = 38.8
    EXPECT_EQ(ScreenPen(*state, 1, 191), 1);  // 207 x 5/16 = 64.7
    EXPECT_EQ(ScreenPen(*state, 1, 0), 0);    // 207 x 7/16 would be 90.6
  }
  {
    std::vector<uint8_t> picture = SolidPicture(Rgb{0, 0, 0});
    SetPixel(picture, 0, 0, white);
    SetPixel(picture, 1, 0, white);
    auto state = FixedPens(picture, {Rgb{0, 0, 0}, Rgb{48, 48, 48}});
    state->ditherStrength = 1.0f;
    ASSERT_TRUE(ConvertLines(*state).ok());
    EXPECT_EQ(ScreenPen(*state, 0, 0), 1);
    EXPECT_EQ(ScreenPen(*state, 0, 1), 1);    // 90.6 from the left
    EXPECT_EQ(ScreenPen(*state, 0, 191), 0);  // 207 x 3/16 would be 38.8
  }
}

// Pens black and (128,128,128), full strength. Pixel 0 (white) takes pen 1
// and sends 127 x 7/16 = 55.6 on; pixel 1 (white) is then 310.6, matched as
// 255, and its whole difference 182.6 sends 79.9 to pixel 2 (black): above
// half-way, pen 1. Diffusing the clamped difference (127) would send 55.6
// and leave pixel 2 black.
TEST(Diffusion, ClampedValuesDiffuseTheirFullDifference) {
  std::vector<uint8_t> picture = SolidPicture(Rgb{0, 0, 0});
  for (int x = 0; x < 4; ++x) SetPixel(picture, x, 0, Rgb{255, 255, 255});
  auto state = FixedPens(picture, {Rgb{0, 0, 0}, Rgb{128, 128, 128}});
  state->ditherStrength = 1.0f;
  ASSERT_TRUE(ConvertLines(*state).ok());
  EXPECT_EQ(ScreenPen(*state, 0, 0), 1);
  EXPECT_EQ(ScreenPen(*state, 0, 1), 1);
  EXPECT_EQ(ScreenPen(*state, 0, 2), 1);
  EXPECT_EQ(PixelAt(state->resultPicture, 5, 0), (Rgb{128, 128, 128}));
}

TEST(Diffusion, ZeroStrengthTakesTheNearestPenOfTheDownsampledColour) {
  auto state = MakeState(photo::MakePhotoPicture(3));
  state->ditherStrength = 0.0f;
  ASSERT_TRUE(RunConversionPass(*state).ok());
  for (int L = 0; L < PICTURE_HEIGHT; ++L) {
    const LineRecord& line = state->lineRecords[L];
    const uint8_t* row = state->workPicture() + L * PICTURE_WIDTH * 3;
    for (int Z = 0; Z < MODE0_PIXELS; ++Z) {
      const uint8_t* p = row + Z * 6;
      // Mean of the pair, truncated (it is a float sum in the line loop).
      const int r = (p[0] + p[3]) / 2, g = (p[1] + p[4]) / 2, b = (p[2] + p[5]) / 2;
      int best = 0, bestD = std::numeric_limits<int>::max();
      // Every one of the 16 pens the line shows is a candidate.
      for (int i = 0; i < PENS; ++i) {
        const int dr = r - line.palette[i].r, dg = g - line.palette[i].g, db = b - line.palette[i].b;
        if (dr * dr + dg * dg + db * db < bestD) bestD = dr * dr + dg * dg + db * db, best = i;
      }
      ASSERT_EQ(ScreenPen(*state, L, Z), best) << "line " << L << " pixel " << Z;
    }
  }
  EXPECT_TRUE(PassInvariantsHold(*state));
}

TEST(WholePass, InvariantsOnAPhotoLikePicture) {
  for (uint32_t seed : {1u, 7u}) {
    auto state = MakeState(photo::MakePhotoPicture(seed));
    ASSERT_TRUE(RunConversionPass(*state).ok());
    EXPECT_TRUE(PassInvariantsHold(*state)) << "seed " << seed;
    // A photo keeps pens changing: most lines write at least one real pen.
    int changing = 0;
    for (int L = 2; L < PICTURE_HEIGHT; ++L)
      changing += state->lineRecords[L].palette != state->lineRecords[L - 1].palette ? 1 : 0;
    EXPECT_GT(changing, 200);
  }
}

TEST(TruncateToByte, TruncatesTowardZeroAndClamps) {
  const struct {
    float in;
    int out;
  } cases[] = {{-0.5f, 0},  {-300.0f, 0}, {0.0f, 0},     {0.99f, 0},      {127.9f, 127},
               {254.99f, 254}, {255.0f, 255}, {1e30f, 255}, {std::nanf(""), 0}};
  for (const auto& c : cases) EXPECT_EQ(TruncateToByte(c.in), c.out) << c.in;
}

// The folded-key search against the plain rule (smallest squared distance,
// lowest index on ties) over random palettes, counts and colours, plus the
// cases that decide ties.
TEST(NearestPen, AgreesWithThePlainRule) {
  uint32_t seed = 12345;
  auto next = [&seed](int n) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
  };
  for (int round = 0; round < 20000; ++round) {
    std::array<Rgb, PENS> palette{};
    // Few distinct values so that ties and duplicates are common.
    const int spread = round % 2 ? 256 : 4;
    for (Rgb& c : palette)
      c = Rgb{static_cast<uint8_t>(next(spread) * (256 / spread)), static_cast<uint8_t>(next(spread) * (256 / spread)),
              static_cast<uint8_t>(next(spread) * (256 / spread))};
    const int count = next(PENS + 1);
    const int r = next(256), g = next(256), b = next(256);
    int best = 0, bestD = std::numeric_limits<int>::max();
    for (int i = 0; i < count; ++i) {
      const int dr = r - palette[i].r, dg = g - palette[i].g, db = b - palette[i].b;
      if (dr * dr + dg * dg + db * db < bestD) bestD = dr * dr + dg * dg + db * db, best = i;
    }
    PenTable table;
    PreparePenTable(table, palette.data(), count);
    ASSERT_EQ(NearestPen(table, r, g, b), best) << "round " << round << " count " << count;
  }
  std::array<Rgb, PENS> palette{};
  palette[0] = {0, 0, 0}, palette[1] = {240, 240, 240}, palette[2] = {112, 112, 112};
  palette[3] = {112, 112, 112}, palette[4] = {255, 255, 255};
  PenTable table;
  PreparePenTable(table, palette.data(), 4);
  EXPECT_EQ(NearestPen(table, 60, 60, 60), 2);
  EXPECT_EQ(NearestPen(table, 56, 56, 56), 0);     // as far from 0 as from 2
  EXPECT_EQ(NearestPen(table, 112, 112, 112), 2);  // the first of two equal entries
  EXPECT_EQ(NearestPen(table, 255, 255, 255), 1);  // entry 4 is beyond the count
  PreparePenTable(table, palette.data(), 0);
  EXPECT_EQ(NearestPen(table, 255, 255, 255), 0);
}

namespace {

// Pictures with few colours a line: after the remap a line's colours can sit
// in any of the 16 pens, so every pen the line shows must be searched.
std::vector<uint8_t> VerticalGreyGradient() {
  std::vector<uint8_t> picture(PICTURE_BYTES);
  for (int y = 0; y < PICTURE_HEIGHT; ++y) {
    const uint8_t v = static_cast<uint8_t>(0x20 + (0x80 * y + (PICTURE_HEIGHT - 1) / 2) / (PICTURE_HEIGHT - 1));
    for (int x = 0; x < PICTURE_WIDTH; ++x)
      for (int c = 0; c < 3; ++c) picture[(y * PICTURE_WIDTH + x) * 3 + c] = v;
  }
  return picture;
}

// Five flat areas of colours the machine shows exactly: a background, a
// band, two blocks and a bar.
std::vector<uint8_t> FlatLogo() {
  std::vector<uint8_t> picture(PICTURE_BYTES);
  for (int y = 0; y < PICTURE_HEIGHT; ++y)
    for (int x = 0; x < PICTURE_WIDTH; ++x) {
      Rgb c{16, 32, 80};
      if (y >= 60 && y < 210) c = Rgb{240, 240, 240};
      if (y >= 90 && y < 180 && x >= 60 && x < 170) c = Rgb{224, 32, 48};
      if (y >= 90 && y < 180 && x >= 210 && x < 320) c = Rgb{240, 192, 0};
      if (y >= 190 && y < 200 && x >= 60 && x < 320) c = Rgb{0, 128, 64};
      uint8_t* p = &picture[(y * PICTURE_WIDTH + x) * 3];
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
  return picture;
}

TEST(FewColours, DefaultPassKeepsGradientsAndFlatAreas) {
  struct Case {
    const char* name;
    std::vector<uint8_t> picture;
    double minPsnr;
  };
  const Case cases[] = {{"grey gradient", VerticalGreyGradient(), 29.0}, {"flat logo", FlatLogo(), 34.0}};
  for (const Case& c : cases) {
    auto state = MakeState(c.picture);
    ASSERT_TRUE(RunConversionPass(*state).ok());
    const QualityFigures figures = ComputeQuality(*state);
    EXPECT_GE(figures.psnr, c.minPsnr) << c.name;
    EXPECT_TRUE(PassInvariantsHold(*state)) << c.name;
  }
}

}  // namespace
