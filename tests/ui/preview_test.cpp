// Painting of the editor window: the clipping pixel store, the line primitive,
// and where each region lands in the 1280 x 541 surface.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "ui/preview.h"
#include "ui/scripted_platform.h"
#include "ui/ui_helpers.h"

namespace {

// Picture colours have 0xFF in their top byte and this value has 0x12, so a painted picture pixel
// cannot pass for an untouched one.
constexpr uint32_t SENTINEL = 0x12345678;

using Points = std::set<std::pair<int, int>>;

// Points of the surface that no longer hold the sentinel.
Points Written(const std::vector<uint32_t>& surface) {
  Points points;
  for (int y = 0; y < WINDOW_HEIGHT; ++y)
    for (int x = 0; x < WINDOW_WIDTH; ++x)
      if (surface[y * WINDOW_WIDTH + x] != SENTINEL) points.insert({x, y});
  return points;
}

std::vector<uint32_t> Blank() { return std::vector<uint32_t>(WINDOW_WIDTH * WINDOW_HEIGHT, SENTINEL); }

// Starts each paint from a surface full of sentinels, so a region the painter skips stays visible
// as such. The default editor state has the sprite boxes switched on.
std::vector<uint32_t> Paint(const ConversionState& state, const EditorState& editor = EditorState{}) {
  std::vector<uint32_t> surface = Blank();
  PaintPreview(state, editor, surface.data());
  return surface;
}

uint32_t At(const std::vector<uint32_t>& s, int x, int y) { return s[y * WINDOW_WIDTH + x]; }

// The last valid point is (1279, 540). The points outside are chosen so that a missing column
// check would show: with plain row arithmetic (1280, 5) would land on (0, 6) and (-1, 5) on (1279,
// 4), and the comparison of written points would find them.
TEST(PutPixel, StoresInsideAndReportsEveryPointOutside) {
  std::vector<uint32_t> surface = Blank();
  testing::internal::CaptureStdout();
  PutPixel(surface.data(), 0, 0, 1);
  PutPixel(surface.data(), 1279, 540, 2);
  PutPixel(surface.data(), -1, 5, 3);
  PutPixel(surface.data(), 1280, 5, 3);
  PutPixel(surface.data(), 5, -7, 3);
  PutPixel(surface.data(), 5, 541, 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "clip! -1/5\nclip! 1280/5\nclip! 5/-7\nclip! 5/541\n");
  EXPECT_EQ(Written(surface), (Points{{0, 0}, {1279, 540}}));
  EXPECT_EQ(At(surface, 0, 0), 1u);
  EXPECT_EQ(At(surface, 1279, 540), 2u);
}

// A line has as many steps as its length truncated to an integer, and step l plots the start plus
// l times the unit direction, also truncated. For (3, 4) the length is 5 and step 3 gives (11.8,
// 22.4), so (11, 22). Steps 0 and 1 both fall on (10, 20), which the set keeps once, leaving four
// distinct points.
TEST(DrawLine, PlotsTruncatedLengthAndNeverTheEndPoint) {
  struct Case {
    int x0, y0, dx, dy;
    Points expected;
  };
  Points horizontal, vertical, leftwards;
  for (int l = 0; l < 31; ++l) horizontal.insert({10 + l, 20});
  for (int l = 0; l < 31; ++l) vertical.insert({10, 20 + l});
  // Going left the points are x 10, 9, 8 and 7. The end point at 6 stays out, just as it does in
  // the other directions.
  for (int l = 0; l < 4; ++l) leftwards.insert({10 - l, 20});
  const Case cases[] = {
      {10, 20, 31, 0, horizontal},
      {10, 20, 0, 31, vertical},
      {10, 20, 0, 0, {}},  // length 0: nothing
      {10, 20, -4, 0, leftwards},
      // 3-4-5 triangle: steps 0.6 and 0.8, truncated, (13, 24) not reached
      {10, 20, 3, 4, {{10, 20}, {10, 20}, {11, 21}, {11, 22}, {12, 23}}},
      // length sqrt(2) = 1.41: one point only
      {10, 20, 1, 1, {{10, 20}}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> surface = Blank();
    DrawLine(surface.data(), c.x0, c.y0, c.dx, c.dy, COLOUR_GREEN);
    EXPECT_EQ(Written(surface), c.expected) << c.dx << "," << c.dy;
  }
}

// Clipping works per point and does not reject the line: of x 1278 to 1281 the first two are
// stored and the other two reported.
TEST(DrawLine, PointsOffTheWindowAreReportedOneByOne) {
  std::vector<uint32_t> surface = Blank();
  testing::internal::CaptureStdout();
  DrawLine(surface.data(), 1278, 3, 4, 0, COLOUR_GREEN);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "clip! 1280/3\nclip! 1281/3\n");
  EXPECT_EQ(Written(surface), (Points{{1278, 3}, {1279, 3}}));
}

TEST(PaintPreview, WithoutSpritesOnlyPictureBarsAndRulesAreWritten) {
  auto state = MakeEditorState();
  EditorState editor;
  testing::internal::CaptureStdout();
  std::vector<uint32_t> surface = Paint(*state, editor);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  for (int y = 0; y < WINDOW_HEIGHT; ++y) {
    for (int x = 0; x < WINDOW_WIDTH; ++x) {
      const bool preview = x < 768 && y < 540;
      const bool bars = x >= 768 && x <= 1278 && y <= 95;
      // Compares both ways, so a stray write outside the two regions fails as well as a hole
      // inside them. Column 1279, and row 540 under the preview, belong to neither region.
      ASSERT_EQ(At(surface, x, y) != SENTINEL, preview || bars) << x << "/" << y;
    }
  }
  // Every picture pixel is a 2 x 2 block of its own colour.
  for (int r = 0; r < PICTURE_HEIGHT; ++r) {
    for (int c = 0; c < PICTURE_WIDTH; ++c) {
      const uint8_t* p = &state->resultPicture[(r * PICTURE_WIDTH + c) * 3];
      // Spelled out by hand to pin the layout of a surface pixel: red in bits 16 to 23, green in
      // bits 8 to 15, blue in the lowest byte. The shifts bind tighter than the ors, so no
      // brackets are needed.
      const uint32_t colour = 0xFF000000u | p[0] << 16 | p[1] << 8 | p[2];
      ASSERT_EQ(At(surface, 2 * c, 2 * r), colour);
      ASSERT_EQ(At(surface, 2 * c + 1, 2 * r), colour);
      ASSERT_EQ(At(surface, 2 * c, 2 * r + 1), colour);
      ASSERT_EQ(At(surface, 2 * c + 1, 2 * r + 1), colour);
    }
  }
}

// Grey points of the first row of each bar, and the rules under them.
int GreyPoints(const std::vector<uint32_t>& s, int row) {
  int n = 0;
  // Covers the 511 columns of a bar. The checks inside are EXPECT because gtest's ASSERT macros
  // return without a value and so cannot be used in a function that returns int.
  for (int x = 768; x <= 1278; ++x) {
    const uint32_t v = At(s, x, row);
    EXPECT_TRUE(v == COLOUR_GREY || v == COLOUR_BLACK) << x;
    if (v == COLOUR_GREY) {
      // With n grey points seen so far, the next one must be at 768 + n. A black gap followed by
      // more grey therefore fails here, and the count can be read as the length of the fill.
      EXPECT_EQ(x, 768 + n) << "grey must be a run from the left";
      ++n;
    }
  }
  return n;
}

// The fill is 512 times the value, truncated and capped at 510: 0.3 gives 153.6 and so 153 points,
// 0.998 gives 510.9 and so 510, and 1.5 would give 768 but stops at the cap. Sharpen and contrast
// also show no fill at 0.09, while 0.1 shows its full 51 points.
TEST(PaintPreview, BarFillsFollowTheirValues) {
  struct Case {
    float dither, sharpen, contrast;
    int greyDither, greySharpen, greyContrast;
  };
  const Case cases[] = {
      {1.0f, 0.0f, 0.0f, 510, 0, 0},    // capped at 510: one black point at 1278
      {0.0f, 0.09f, 0.1f, 0, 0, 51},    // 0.09 is below the threshold although a = 46
      {0.3f, 0.1f, 0.09f, 153, 51, 0},
      {0.3f, 0.998f, 1.5f, 153, 510, 510},
  };
  for (const Case& c : cases) {
    auto state = MakeEditorState();
    EditorState editor;
    state->ditherStrength = c.dither;
    state->sharpenAmount = c.sharpen;
    state->contrastAmount = c.contrast;
    std::vector<uint32_t> surface = Paint(*state, editor);
    // Each bar has 31 rows of fill. Rows 31, 63 and 95 are left out of these loops because they
    // hold the white rules checked below.
    for (int y = 0; y <= 30; ++y) ASSERT_EQ(GreyPoints(surface, y), c.greyDither) << y;
    for (int y = 32; y <= 62; ++y) ASSERT_EQ(GreyPoints(surface, y), c.greySharpen) << y;
    for (int y = 64; y <= 94; ++y) ASSERT_EQ(GreyPoints(surface, y), c.greyContrast) << y;
    for (int rule : {31, 63, 95})
      for (int x = 768; x <= 1278; ++x) ASSERT_EQ(At(surface, x, rule), COLOUR_WHITE);
    for (int y = 0; y <= 95; ++y) ASSERT_EQ(At(surface, 1279, y), SENTINEL);
  }
}

// The points of a box of four 31-point lines with its top-left corner at (X, Y).
Points Box(int X, int Y) {
  Points p;
  // Each side has 31 points because a line leaves out its end point. The top and left sides share
  // (X, Y), the right and bottom sides supply the other two corners, and (X + 31, Y + 31) is
  // covered by none, so the set holds 123 points.
  for (int l = 0; l < 31; ++l) {
    p.insert({X + l, Y});
    p.insert({X, Y + l});
    p.insert({X + l, Y + 31});
    p.insert({X + 31, Y + l});
  }
  return p;
}

// Both corners of the area are inclusive. The search goes by colour alone, so a picture or sprite
// pixel of exactly COLOUR_GREEN would count as part of a box.
Points GreenIn(const std::vector<uint32_t>& s, int x0, int y0, int x1, int y1) {
  Points p;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (At(s, x, y) == COLOUR_GREEN) p.insert({x, y});
  return p;
}

TEST(PaintPreview, SpriteBoxAtTheLargestMousePositionStaysInsideThePreview) {
  auto state = MakeEditorState();
  EditorState editor;
  // A sprite is 16 pixels wide and high, so this position covers picture columns 368 to 383 and
  // rows 254 to 269, the last ones. Doubled, the box runs from (736, 508) to (767, 539) and
  // nothing is clipped.
  AddSprite(*state, 368, 254);
  testing::internal::CaptureStdout();
  std::vector<uint32_t> surface = Paint(*state, editor);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(GreenIn(surface, 0, 0, 767, 539), Box(736, 508));
  // The far corner keeps its picture pixel.
  const uint8_t* p = &state->resultPicture[(269 * PICTURE_WIDTH + 383) * 3];
  EXPECT_EQ(At(surface, 767, 539), 0xFF000000u | p[0] << 16 | p[1] << 8 | p[2]);

  editor.showSpriteBoxes = 0;
  surface = Paint(*state, editor);
  EXPECT_TRUE(GreenIn(surface, 0, 0, 767, 539).empty());
}

TEST(PaintPreview, StripShowsEverySpriteAndHighlightsTheCurrentOne) {
  auto state = MakeEditorState();
  EditorState editor;
  // Each sprite gets a different red, 0, 16, 32 and 48, so a sprite shown in the wrong slot
  // changes the colour found there.
  for (int k = 0; k < 4; ++k) AddSprite(*state, 20 * k, 10, Rgb{uint8_t(16 * k), 0, 0});
  // A transparent pixel still shows its colour in the strip.
  state->sprites[1].mask[0] = 0;
  state->sprites[1].pixels[0] = Rgb{240, 240, 240};
  state->currentSprite = 3;
  // Switches off the boxes in the preview only. The highlight expected below shows that the strip
  // does not depend on this flag.
  editor.showSpriteBoxes = 0;
  std::vector<uint32_t> surface = Paint(*state, editor);

  // Slot k starts at x 768 + 32 * k, so current sprite 3 is framed from x 864.
  EXPECT_EQ(GreenIn(surface, 768, 500, 1279, 540), Box(864, 508));
  for (int k = 0; k < 4; ++k) {
    // Away from the highlight every strip point of slot k shows sprite k.
    const uint32_t colour = SurfaceColour(Rgb{uint8_t(16 * k), 0, 0});
    // The outer ring of each slot is skipped because the highlight may cover it. The exempted
    // corner of slot 1 is the changed pixel 0, whose one point inside this range, (801, 509), is
    // checked on its own after the loop.
    for (int y = 509; y <= 538; ++y)
      for (int x = 768 + 32 * k + 1; x <= 768 + 32 * k + 30; ++x)
        if (!(k == 1 && x < 770 + 32 && y < 510)) {
          ASSERT_EQ(At(surface, x, y), colour) << x << "/" << y;
        }
  }
  EXPECT_EQ(At(surface, 768 + 32 + 1, 509), SurfaceColour(Rgb{240, 240, 240}));
  // The highlight's far corner is a sprite pixel; slots of missing sprites stay untouched.
  EXPECT_EQ(At(surface, 895, 539), SurfaceColour(Rgb{48, 0, 0}));
  for (int x = 896; x <= 1279; ++x) ASSERT_EQ(At(surface, x, 520), SENTINEL);
}

TEST(PaintPreview, MaskEditorShowsOpaqueCellsInTheirColourAndTransparentOnesViolet) {
  auto state = MakeEditorState();
  EditorState editor;
  AddSprite(*state, 0, 0);
  // The current sprite is the second one, so an editor that showed record 0 regardless would fail.
  const int k = AddSprite(*state, 100, 100);
  SpriteRecord& s = state->sprites[k];
  // No two of the 256 pixels share a colour, so swapped rows and columns or a shift by one cell
  // cannot go unnoticed.
  for (int i = 0; i < SPRITE_PIXELS; ++i) s.pixels[i] = Rgb{uint8_t(i), uint8_t(255 - i), 7};
  s.mask[16 * 2 + 5] = 0;
  state->currentSprite = k;
  std::vector<uint32_t> surface = Paint(*state, editor);

  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c) {
      const int i = 16 * r + c;
      const uint32_t colour = s.mask[i] ? SurfaceColour(s.pixels[i]) : COLOUR_VIOLET;
      for (int y = 129 + 16 * r; y <= 142 + 16 * r; ++y)
        for (int x = 897 + 16 * c; x <= 910 + 16 * c; ++x) ASSERT_EQ(At(surface, x, y), colour);
      // The two-pixel gaps right of and below each cell are not drawn.
      ASSERT_EQ(At(surface, 911 + 16 * c, 129 + 16 * r), SENTINEL);
      ASSERT_EQ(At(surface, 897 + 16 * c, 143 + 16 * r), SENTINEL);
    }
  }
  EXPECT_EQ(At(surface, 897 + 16 * 5, 129 + 16 * 2), COLOUR_VIOLET);
}

TEST(PaintPreview, NoCurrentSpriteLeavesTheMaskEditorUntouched) {
  auto state = MakeEditorState();
  EditorState editor;
  AddSprite(*state, 10, 10);
  state->currentSprite = -1;
  std::vector<uint32_t> surface = Paint(*state, editor);
  // Rows 96 to 507 lie between the last rule and the sprite strip.
  for (int y = 96; y < 508; ++y)
    for (int x = 768; x < WINDOW_WIDTH; ++x) ASSERT_EQ(At(surface, x, y), SENTINEL) << x << "/" << y;
  // The strip still shows the sprite.
  EXPECT_EQ(At(surface, 770, 510), SurfaceColour(Rgb{16, 32, 48}));
}

TEST(PaintPreview, BoxOfASpriteOffThePictureIsReportedAndNotDrawn) {
  auto state = MakeEditorState();
  EditorState editor;
  AddSprite(*state, 700, 20);  // as a description file may give it
  testing::internal::CaptureStdout();
  std::vector<uint32_t> surface = Paint(*state, editor);
  const std::string out = testing::internal::GetCapturedStdout();
  // The order counts too: top, left, bottom, then right side. Doubling (700, 20) gives (1400, 40),
  // already past the last column 1279, so every point of each side is reported.
  std::string expected;
  for (int l = 0; l < 31; ++l) expected += "clip! " + std::to_string(1400 + l) + "/40\n";
  for (int l = 0; l < 31; ++l) expected += "clip! 1400/" + std::to_string(40 + l) + "\n";
  for (int l = 0; l < 31; ++l) expected += "clip! " + std::to_string(1400 + l) + "/71\n";
  for (int l = 0; l < 31; ++l) expected += "clip! 1431/" + std::to_string(40 + l) + "\n";
  EXPECT_EQ(out, expected);
  EXPECT_TRUE(GreenIn(surface, 0, 0, 767, 539).empty());
}

TEST(PaintPreview, AnyPositionInARecordIsClippedWithoutOverflow) {
  auto state = MakeEditorState();
  EditorState editor;
  // The largest and smallest int. Doubling either one overflows a 32-bit int, which is undefined
  // behaviour for signed values. The smallest is written as a subtraction because 2147483648 does
  // not fit an int literal.
  AddSprite(*state, 2147483647, -2147483647 - 1);
  testing::internal::CaptureStdout();
  std::vector<uint32_t> surface = Paint(*state, editor);
  const std::string out = testing::internal::GetCapturedStdout();
  size_t lines = 0;
  for (char ch : out) lines += ch == '\n';
  // Four sides of 31 points, with the shared corner reported twice. Only the number of lines is
  // compared, not the coordinates in them.
  EXPECT_EQ(lines, 124u);
  EXPECT_TRUE(GreenIn(surface, 0, 0, 767, 539).empty());
}

TEST(RenderPreview, PaintsTheLockedSurfaceShowsItAndClearsOnlyTheRedrawFlag) {
  auto state = MakeEditorState();
  EditorState editor;
  AddSprite(*state, 50, 60);
  editor.redrawPending = true;
  // These two flags ask for work other than drawing. If a draw cleared them, a requested pass
  // would be lost.
  editor.recomputePending = true;
  editor.adjustPending = true;
  ScriptedPlatform platform;
  RenderPreview(*state, editor, platform);
  EXPECT_EQ(platform.calls, "LUP");
  EXPECT_FALSE(editor.redrawPending);
  EXPECT_TRUE(editor.recomputePending);
  EXPECT_TRUE(editor.adjustPending);
  std::vector<uint32_t> expected(WINDOW_WIDTH * WINDOW_HEIGHT, 0);
  PaintPreview(*state, editor, expected.data());
  EXPECT_EQ(platform.surface, expected);
}

}  // namespace
