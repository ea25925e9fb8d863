// Keys A and H and the idle figures through the editing loop, driven by the
// scripted stand-in: A places sprites before the turn's pass, H swaps the
// picture for the heat map of its colour error and back (the sprite boxes
// stay), each acts once per press, and the figures of a pass are logged once
// after a quarter of a second without requests.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "convert/auto_sprites.h"
#include "convert/engine.h"
#include "measure/figures.h"
#include "ui/editor.h"
#include "ui/editor_state.h"
#include "ui/heat_map.h"
#include "ui/input.h"
#include "ui/preview.h"
#include "ui/scripted_platform.h"
#include "ui/ui_helpers.h"

namespace {

std::unique_ptr<ConversionState> PhotoEditorState() {
  auto state = std::make_unique<ConversionState>();
  const std::string path = std::string(VELMORA_SOURCE_DIR) + "/tests/data/photos/coldripple.png";
  InstallPicture(*state, std::move(PNGRead(path.c_str(), 1, 0)->data));
  return state;
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::vector<uint32_t> Painted(const ConversionState& state) {
  std::vector<uint32_t> surface(WINDOW_WIDTH * WINDOW_HEIGHT, 0);
  PaintPreview(state, EditorState{}, surface.data());
  return surface;
}

TEST(AutoSpritesKey, APlacesSpritesThenHShowsTheHeatMapAndASecondHThePicture) {
  auto state = PhotoEditorState();
  AddSprite(*state, 200, 100);  // the user's own sprite stays
  EditorState editor;
  ScriptedPlatform platform;
  platform.Push(Idle());
  platform.Push(Keys({SCANCODE_A}), 3);  // held: acts once
  platform.Push(Idle(), 2);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(RunEditingLoop(*state, editor, platform).ok());
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(Occurrences(out, "auto sprites: "), 1u) << out;
  ASSERT_GT(state->spriteCount, 1);
  ASSERT_LE(state->spriteCount, MAX_SPRITES);
  // What the window shows is the pass of the placed sprites, boxes included.
  auto headless = PhotoEditorState();
  headless->spriteCount = state->spriteCount;
  headless->sprites = state->sprites;
  headless->currentSprite = state->currentSprite;
  ASSERT_TRUE(RunConversionPass(*headless).ok());
  EXPECT_EQ(state->resultPicture, headless->resultPicture);
  const std::vector<uint32_t> picture = Painted(*headless);
  EXPECT_EQ(platform.surface, picture);
  for (int k = 0; k < state->spriteCount; ++k)
    EXPECT_EQ(platform.At(2 * state->sprites[k].x, 2 * state->sprites[k].y), COLOUR_GREEN) << k;

  // H on: every picture pixel shows its error's colour, the boxes stay.
  editor.running = true;
  editor.keysReleased = false;
  platform.Push(Idle());
  platform.Push(Keys({SCANCODE_H}), 3);
  platform.Push(Idle());
  testing::internal::CaptureStdout();
  ASSERT_TRUE(RunEditingLoop(*state, editor, platform).ok());
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(editor.showHeatMap);
  std::vector<double> map;
  MeasureQuality(state->workPicture(), state->resultPicture.data(), PICTURE_WIDTH * PICTURE_HEIGHT, map);
  EXPECT_EQ(editor.heatMap, map);
  int differing = 0;
  for (int y = 0; y < PICTURE_HEIGHT; y += 3)
    for (int x = 0; x < PICTURE_WIDTH; x += 3) {
      const uint32_t shown = platform.At(2 * x + 1, 2 * y + 1);
      if (shown == COLOUR_GREEN) continue;  // a box line
      ASSERT_EQ(shown, HeatMapColour(map[y * PICTURE_WIDTH + x])) << x << "," << y;
      differing += shown != picture[(2 * y + 1) * WINDOW_WIDTH + 2 * x + 1];
    }
  EXPECT_GT(differing, 10000);
  for (int k = 0; k < state->spriteCount; ++k)
    EXPECT_EQ(platform.At(2 * state->sprites[k].x, 2 * state->sprites[k].y), COLOUR_GREEN) << k;
  // Panel untouched by the heat map.
  for (int y = 0; y < WINDOW_HEIGHT; ++y)
    for (int x = PANEL_LEFT; x < WINDOW_WIDTH; ++x)
      ASSERT_EQ(platform.At(x, y), picture[y * WINDOW_WIDTH + x]) << x << "," << y;

  // A second H: the picture again.
  editor.running = true;
  editor.keysReleased = false;
  platform.Push(Idle());
  platform.Push(Keys({SCANCODE_H}));
  platform.Push(Idle());
  testing::internal::CaptureStdout();
  ASSERT_TRUE(RunEditingLoop(*state, editor, platform).ok());
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(editor.showHeatMap);
  EXPECT_EQ(platform.surface, picture);
}

// A second A re-places the sprites the first placed: the same sprites, not
// sixteen; the user's sprite and a placed one the user then dragged stay.
TEST(AutoSpritesKey, ASecondAReplacesThePlacedSpritesAndKeepsTheMovedOne) {
  auto state = PhotoEditorState();
  AddSprite(*state, 200, 100);
  EditorState editor;
  ScriptedPlatform platform;
  platform.Push(Idle());
  platform.Push(Keys({SCANCODE_A}));
  platform.Push(Idle(), 2);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(RunEditingLoop(*state, editor, platform).ok());
  const int count = state->spriteCount;
  ASSERT_GT(count, 1);
  const std::vector<SpriteRecord> first(state->sprites.begin(), state->sprites.begin() + count);

  editor.running = true;
  editor.keysReleased = false;
  platform.Push(Idle());
  platform.Push(Keys({SCANCODE_A}));
  platform.Push(Idle(), 2);
  ASSERT_TRUE(RunEditingLoop(*state, editor, platform).ok());
  ASSERT_EQ(state->spriteCount, count);
  for (int k = 0; k < count; ++k) {
    EXPECT_EQ(state->sprites[k].x, first[k].x) << k;
    EXPECT_EQ(state->sprites[k].y, first[k].y) << k;
    EXPECT_EQ(state->sprites[k].mask, first[k].mask) << k;
  }

  // Drag a placed sprite by its inside to another place, then A again.
  int placed = -1;
  for (int k = 0; k < count && placed < 0; ++k)
    if (state->sprites[k].automatic) placed = k;
  ASSERT_GE(placed, 0);
  const int fromX = 2 * (state->sprites[placed].x + 8), fromY = 2 * (state->sprites[placed].y + 8);
  editor.running = true;
  editor.keysReleased = false;
  platform.Push(Idle());
  platform.Push(Mouse(MOUSE_LEFT, fromX, fromY));
  platform.Push(Mouse(MOUSE_LEFT, 2 * 20 + 16, 2 * 240 + 16));
  platform.Push(Mouse(0, 2 * 20 + 16, 2 * 240 + 16));
  platform.Push(Idle());
  platform.Push(Keys({SCANCODE_A}));
  platform.Push(Idle(), 2);
  ASSERT_TRUE(RunEditingLoop(*state, editor, platform).ok());
  testing::internal::GetCapturedStdout();
  int moved = 0, user = 0;
  for (int k = 0; k < state->spriteCount; ++k) {
    const SpriteRecord& s = state->sprites[k];
    if (!s.automatic && s.x == 20 && s.y == 240) ++moved;
    if (!s.automatic && s.x == 200 && s.y == 100) ++user;
  }
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(user, 1);
}

TEST(AutoSpritesKey, WithTheRecordsFullAPlacesNothing) {
  auto state = MakeEditorState();
  for (int k = 0; k < MAX_SPRITES; ++k) AddSprite(*state, 20 * k, 10 + 15 * k);
  EditorState editor;
  ScriptedPlatform platform;
  platform.Push(Idle());
  platform.Push(Keys({SCANCODE_A}));
  platform.Push(Idle());
  testing::internal::CaptureStdout();
  ASSERT_TRUE(RunEditingLoop(*state, editor, platform).ok());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("auto sprites: 0 placed"), std::string::npos) << out;
  EXPECT_EQ(state->spriteCount, MAX_SPRITES);
}

// The loop sleeps 5 ms in each turn without a request: the figures come in
// the 50th such turn after a pass, once, and again after the next pass.
TEST(IdleFigures, LoggedOnceAfterAQuarterOfASecondWithoutRequests) {
  auto state = MakeEditorState();
  EditorState editor;
  ScriptedPlatform platform;
  platform.Push(Idle(), 48);  // and the stand-in's idle turn before its Escape: 49
  testing::internal::CaptureStdout();
  ASSERT_TRUE(RunEditingLoop(*state, editor, platform).ok());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Occurrences(out, "figures: PSNR"), 0u) << out;

  editor.running = true;
  editor.firstPass = true;
  platform.Push(Idle(), 50);
  platform.Push(Keys({SCANCODE_C}));  // a pass
  platform.Push(Idle(), 30);
  platform.Push(Keys({SCANCODE_T}));  // a redraw starts the count again
  platform.Push(Idle(), 49);
  platform.Push(Idle(), 60);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(RunEditingLoop(*state, editor, platform).ok());
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Occurrences(out, "figures: PSNR"), 2u) << out;
  const QualityFigures figures = ComputeQuality(*state);
  char expected[96];
  std::snprintf(expected, sizeof expected, "(velmov4) L1701 - Build - figures: PSNR %.2f dB, mean dE2000 %.3f",
                figures.psnr, figures.meanDeltaE);
  EXPECT_NE(out.find(expected), std::string::npos) << out;
}

TEST(HeatMapColour, RunsFromDarkToLightAndClampsOutsideTheScale) {
  auto luma = [](uint32_t c) {
    return 0.2126 * ((c >> 16) & 255) + 0.7152 * ((c >> 8) & 255) + 0.0722 * (c & 255);
  };
  EXPECT_EQ(HeatMapColour(0.0f), 0xFF440154u);
  EXPECT_EQ(HeatMapColour(kHeatMapFullScale), 0xFFFDE725u);
  EXPECT_EQ(HeatMapColour(1000.0f), HeatMapColour(kHeatMapFullScale));
  EXPECT_EQ(HeatMapColour(-3.0f), HeatMapColour(0.0f));
  EXPECT_EQ(HeatMapColour(std::nan("")), HeatMapColour(0.0));
  double previous = -1.0;
  for (double d = 0.0; d <= kHeatMapFullScale; d += 0.25) {
    const double now = luma(HeatMapColour(d));
    EXPECT_GT(now, previous) << d;
    previous = now;
  }
}

}  // namespace
