// Sprite overlay: sort and groups, the current and dragged sprite across the
// sort, group palettes and palette loads, coverage with the lowest index in
// front, half-covered pixels, and sprites at the edges of the picture.
#include <gtest/gtest.h>

#include <climits>

#include "engine_fixture.h"
#include "support/photo_picture.h"

using namespace enginetest;

namespace {

std::unique_ptr<ConversionState> WithSprites(std::vector<uint8_t> picture,
                                             std::initializer_list<std::pair<int, int>> positions) {
  auto state = MakeState(std::move(picture));
  for (const auto& [x, y] : positions) AddSprite(*state, x, y);
  return state;
}

}  // namespace

TEST(SpriteGroups, GapsOfMoreThan24LinesStartAGroup) {
  const struct {
    std::vector<int> ys;
    std::vector<int> groups;
  } cases[] = {
      {{0, 24, 49}, {0, 0, 1}},
      {{0, 25}, {0, 1}},
      {{0, 20, 40, 60, 80}, {0, 0, 0, 0, 0}},  // a chain, however tall
      {{200, 0, 100}, {0, 1, 2}},             // after sorting: 0, 100, 200
  };
  for (const auto& c : cases) {
    ConversionState state;
    for (size_t i = 0; i < c.ys.size(); ++i) {
      state.sprites[i].x = 10;
      state.sprites[i].y = c.ys[i];
    }
    state.spriteCount = static_cast<int32_t>(c.ys.size());
    SortAndGroupSprites(state);
    for (size_t i = 0; i < c.groups.size(); ++i)
      EXPECT_EQ(state.sprites[i].group, c.groups[i]) << "sprite " << i << " of case y0=" << c.ys[0];
    for (size_t i = 1; i < c.ys.size(); ++i) EXPECT_LE(state.sprites[i - 1].y, state.sprites[i].y);
  }
}

TEST(SpriteSort, OrdersByYThenXAndFollowsTheCurrentSprite) {
  ConversionState state;
  const int xs[] = {50, 30, 200, 10}, ys[] = {40, 40, 5, 40};
  for (int i = 0; i < 4; ++i) {
    state.sprites[i].x = xs[i];
    state.sprites[i].y = ys[i];
    state.sprites[i].mask[i] = 1;  // tells the records apart
  }
  state.spriteCount = 4;
  state.currentSprite = 0;  // (50, 40)
  SortAndGroupSprites(state);
  const int expectedX[] = {200, 10, 30, 50};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(state.sprites[i].x, expectedX[i]) << i;
  EXPECT_EQ(state.sprites[3].mask[0], 1);
  EXPECT_EQ(state.currentSprite, 3);
  EXPECT_EQ(state.sprites[3].marker, 1);

  state.sprites[3].y = 0;
  SortAndGroupSprites(state);
  EXPECT_EQ(state.sprites[0].x, 50);
  EXPECT_EQ(state.currentSprite, 0);

  // No current sprite: nothing is marked and it stays -1.
  state.currentSprite = -1;
  state.sprites[0].y = 100;
  SortAndGroupSprites(state);
  EXPECT_EQ(state.currentSprite, -1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(state.sprites[i].marker, 0) << i;
}

// Three colours under a sprite of group 0, one colour under the sprite of
// group 1 at y 25: group 1's palette is loaded on lines 16..23, two entries a
// line, and the eighth line carries entry 15, black.
TEST(SpritePalettes, GroupPalettesAndTheirLoads) {
  std::vector<uint8_t> picture = SolidPicture(Rgb{0, 0, 0});
  const Rgb a{240, 0, 0}, b{0, 240, 0}, c{0, 0, 240}, d{96, 160, 224};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) SetPixel(picture, 100 + x, y, x < 5 ? a : (x < 10 ? b : c));
  for (int y = 25; y < 41; ++y)
    for (int x = 0; x < 16; ++x) SetPixel(picture, 200 + x, y, d);
  auto state = WithSprites(picture, {{100, 0}, {200, 25}});
  ASSERT_TRUE(RunConversionPass(*state).ok());

  // Group 0: three colours in key order (blue nibble first), the rest black.
  const SpriteRecord& first = state->sprites[0];
  EXPECT_EQ(first.group, 0);
  EXPECT_EQ(first.palette[0], a);
  EXPECT_EQ(first.palette[1], b);
  EXPECT_EQ(first.palette[2], c);
  for (int k = 3; k < PENS; ++k) EXPECT_EQ(first.palette[k], (Rgb{0, 0, 0})) << k;
  for (int k = 0; k < PENS - 1; ++k) EXPECT_EQ(state->initialSpritePens[k], colourWord(first.palette[k])) << k;

  const SpriteRecord& second = state->sprites[1];
  EXPECT_EQ(second.group, 1);
  EXPECT_EQ(second.palette[0], d);
  for (int L = 0; L < PICTURE_HEIGHT; ++L) {
    const LineRecord& line = state->lineRecords[L];
    if (L >= 16 && L < 24) {
      const int k = L - 16;
      EXPECT_EQ(line.spritePenAddress, 0x6422 + 4 * k) << L;
      EXPECT_EQ(line.spritePenColour[0], colourWord(second.palette[2 * k])) << L;
      EXPECT_EQ(line.spritePenColour[1], colourWord(second.palette[2 * k + 1])) << L;
    } else {
      EXPECT_EQ(line.spritePenAddress, 0) << L;
      EXPECT_EQ(line.spritePenColour[0], 0) << L;
    }
  }
  EXPECT_EQ(state->lineRecords[16].spritePenColour[0], colourWord(d));
  EXPECT_EQ(state->lineRecords[23].spritePenColour[1], 0);  // entry 15
  // The sprites show their colours exactly where the picture has them.
  EXPECT_EQ(PixelAt(state->resultPicture, 100, 3), a);
  EXPECT_EQ(first.pixels[3 * 16 + 12], c);
  EXPECT_EQ(PixelAt(state->resultPicture, 210, 30), d);
  EXPECT_TRUE(PassInvariantsHold(*state));
}

TEST(SpritePalettes, NoSpriteLeavesTheSpritePensBlack) {
  auto state = MakeState(photo::MakePhotoPicture());
  state->initialSpritePens.fill(123);
  ASSERT_TRUE(RunConversionPass(*state).ok());
  for (int k = 0; k < PENS - 1; ++k) EXPECT_EQ(state->initialSpritePens[k], 0);
  for (const LineRecord& line : state->lineRecords) {
    EXPECT_EQ(line.spritePenAddress, 0);
    for (uint8_t c : line.coverage) ASSERT_EQ(c, 0);
  }
}

TEST(SpritePalettes, EmptyMaskCoversNothingAndGivesABlackPalette) {
  auto state = WithSprites(SolidPicture(Rgb{200, 100, 50}), {{40, 40}});
  state->sprites[0].mask.fill(0);
  state->sprites[0].palette.fill(Rgb{1, 2, 3});
  ASSERT_TRUE(RunConversionPass(*state).ok());
  for (const Rgb& c : state->sprites[0].palette) EXPECT_EQ(c, (Rgb{0, 0, 0}));
  for (const LineRecord& line : state->lineRecords)
    for (uint8_t c : line.coverage) ASSERT_EQ(c, 0);
  EXPECT_EQ(PixelAt(state->resultPicture, 45, 45), (Rgb{192, 96, 48}));
}

// Sprite 1 overlaps sprite 0 by four columns and four lines; the machine draws
// sprite 0 in front, so the overlap is sprite 0's, and sprite 1's opaque
// pixels there are not written (they stay at their start value).
TEST(SpriteCoverage, LowestIndexIsInFront) {
  std::vector<uint8_t> picture = SolidPicture(Rgb{0, 0, 0});
  for (int y = 100; y < 128; ++y)
    for (int x = 100; x < 128; ++x)
      SetPixel(picture, x, y, x < 112 ? Rgb{240, 64, 0} : Rgb{0, 64, 240});
  auto state = WithSprites(picture, {{112, 112}, {100, 100}});  // sorted: (100,100) first
  ASSERT_TRUE(RunConversionPass(*state).ok());
  ASSERT_EQ(state->sprites[0].x, 100);
  for (int y = 112; y < 116; ++y)
    for (int x = 112; x < 116; ++x) {
      EXPECT_EQ(state->lineRecords[y].coverage[x], 1) << x << "," << y;
      EXPECT_EQ(PixelAt(state->resultPicture, x, y),
                state->sprites[0].pixels[(y - 100) * 16 + (x - 100)]);
      EXPECT_EQ(state->sprites[1].pixels[(y - 112) * 16 + (x - 112)], (Rgb{0, 0, 0}));
    }
  EXPECT_EQ(state->lineRecords[120].coverage[120], 2);
  EXPECT_EQ(state->sprites[1].pixels[8 * 16 + 8], (Rgb{0, 64, 240}));
  EXPECT_EQ(state->sprites[0].pixels[15 * 16 + 15], (Rgb{0, 64, 240}));
  EXPECT_TRUE(PassInvariantsHold(*state));
}

// A mode-0 pixel covered on its right half only keeps its screen pen and its
// left picture pixel; the sprite shows the right one.
TEST(SpriteCoverage, HalfCoveredPixelKeepsItsPenOnTheUncoveredHalf) {
  std::vector<uint8_t> picture = SolidPicture(Rgb{0, 96, 0});
  for (int y = 50; y < 66; ++y)
    for (int x = 41; x < 57; ++x) SetPixel(picture, x, y, Rgb{240, 240, 0});
  auto state = WithSprites(picture, {{41, 50}});
  state->ditherStrength = 0.0f;
  ASSERT_TRUE(RunConversionPass(*state).ok());
  // Mode-0 pixel 20 is columns 40 (uncovered) and 41 (covered).
  const int pen = ScreenPen(*state, 55, 20);
  EXPECT_EQ(PixelAt(state->resultPicture, 40, 55), state->lineRecords[55].palette[pen]);
  EXPECT_EQ(PixelAt(state->resultPicture, 41, 55), (Rgb{240, 240, 0}));
  EXPECT_EQ(ScreenPen(*state, 55, 21), 0);  // fully covered
  EXPECT_TRUE(PassInvariantsHold(*state));
}

// Sprites at the corners, sixteen on top of each other, and records holding
// positions no mouse could give: the pass stays inside the picture and the
// records (the sanitizer build checks the memory side).
TEST(SpriteEdges, ExtremeAndOutOfRangePositionsStayInside) {
  {
    auto state = WithSprites(photo::MakePhotoPicture(), {{368, 254}, {0, 0}, {368, 0}, {0, 254}});
    ASSERT_TRUE(RunConversionPass(*state).ok());
    EXPECT_TRUE(PassInvariantsHold(*state));
    EXPECT_EQ(state->lineRecords[269].coverage[383], 4);  // (368,254) sorts last
    EXPECT_EQ(state->lineRecords[0].coverage[0], 1);
  }
  {
    auto state = MakeState(photo::MakePhotoPicture());
    for (int i = 0; i < MAX_SPRITES; ++i) AddSprite(*state, 180 + (i % 3), 120 + (i % 2));
    ASSERT_TRUE(RunConversionPass(*state).ok());
    EXPECT_TRUE(PassInvariantsHold(*state));
    EXPECT_EQ(state->lineRecords[125].coverage[185], 1);
  }
  {
    auto state = MakeState(photo::MakePhotoPicture());
    const std::pair<int, int> wild[] = {{-8, -8}, {380, 262}, {INT_MAX, INT_MAX}, {INT_MIN, 5},
                                        {5, INT_MIN}, {375, 100}};
    for (const auto& [x, y] : wild) AddSprite(*state, x, y);
    state->currentSprite = 40;  // beyond the records
    ASSERT_TRUE(RunConversionPass(*state).ok());
    EXPECT_TRUE(PassInvariantsHold(*state));
    state->spriteCount = 99;  // beyond the records
    ASSERT_TRUE(RunConversionPass(*state).ok());
    state->spriteCount = -3;
    ASSERT_TRUE(RunConversionPass(*state).ok());
    EXPECT_TRUE(PassInvariantsHold(*state));
  }
}
