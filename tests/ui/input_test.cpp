// Mouse and keyboard handling, one polled frame at a time through the scripted
// stand-in: bars, sprite placement and dragging, the mask editor, the key
// priority and the once-per-press rule, the end of a frame.
#include <gtest/gtest.h>

#include <string>

#include "convert/detail_mask.h"
#include "ui/input.h"
#include "ui/preview.h"
#include "ui/scripted_platform.h"
#include "ui/ui_helpers.h"

namespace {

class InputTest : public testing::Test {
 protected:
  std::unique_ptr<ConversionState> state = MakeEditorState();
  EditorState editor;
  ScriptedPlatform platform;

  void SetUp() override {
    editor.keysReleased = true;  // as after a frame with no key held
    ClearRequests();
  }
  void ClearRequests() {
    editor.adjustPending = editor.recomputePending = editor.redrawPending = false;
  }
  // Runs one frame with the given input after clearing the request flags.
  void Frame(const InputFrame& frame) {
    ClearRequests();
    platform.Push(frame);
    HandleInput(*state, editor, platform);
  }
  void Click(int x, int y) {
    Frame(Mouse(MOUSE_LEFT, x, y));
    Frame(Mouse(0, x, y));  // release: the left action runs once more here
    Frame(Idle());
  }
  SpriteRecord& Sprite(int k) { return state->sprites[k]; }
};

TEST_F(InputTest, BarsTakeTheirValueFromThePointer) {
  struct Case {
    int x, y;
    float dither, sharpen, contrast;
    bool adjust, recompute, redraw;
  };
  const Case cases[] = {
      {769, 10, 1.0f / 512, 0, 0, false, true, true},
      {1279, 0, 511.0f / 512, 0, 0, false, true, true},
      {1400, 31, 1.0f, 0, 0, false, true, true},  // dragged past the window: clamped
      {769, 32, 0.3f, 1.0f / 512, 0, true, false, false},
      {1400, 63, 0.3f, 632.0f / 512, 0, true, false, false},  // sharpen is not clamped
      {1279, 64, 0.3f, 0, 511.0f / 512, true, false, false},
      {1024, 95, 0.3f, 0, 0.5f, true, false, false},
  };
  for (const Case& c : cases) {
    state->ditherStrength = 0.3f;
    state->sharpenAmount = state->contrastAmount = 0;
    Frame(Mouse(MOUSE_LEFT, c.x, c.y));
    EXPECT_EQ(state->ditherStrength, c.dither) << c.x << "/" << c.y;
    EXPECT_EQ(state->sharpenAmount, c.sharpen) << c.x << "/" << c.y;
    EXPECT_EQ(state->contrastAmount, c.contrast) << c.x << "/" << c.y;
    EXPECT_EQ(editor.adjustPending, c.adjust);
    EXPECT_EQ(editor.recomputePending, c.recompute);
    EXPECT_EQ(editor.redrawPending, c.redraw);
    EXPECT_EQ(state->spriteCount, 0);
  }
}

TEST_F(InputTest, ClickOnAnEmptySpotCreatesASelectedOpaqueSprite) {
  for (int k = 0; k < 5; ++k) AddSprite(*state, 40 * k, 0);
  state->sprites[5].mask.fill(0);
  Frame(Mouse(MOUSE_LEFT, 301, 401));  // picture point (150, 200)
  EXPECT_EQ(state->spriteCount, 6);
  EXPECT_EQ(state->currentSprite, 5);
  EXPECT_EQ(editor.dragSprite, 6);
  EXPECT_EQ(editor.mouseMode, 1);
  EXPECT_EQ(Sprite(5).x, 142);
  EXPECT_EQ(Sprite(5).y, 192);
  for (uint8_t m : Sprite(5).mask) ASSERT_EQ(m, 1);
  EXPECT_TRUE(editor.recomputePending);

  // Held and moved: the same sprite follows, even into the panel's rows.
  Frame(Mouse(MOUSE_LEFT, 500, 100));
  EXPECT_EQ(state->spriteCount, 6);
  EXPECT_EQ(Sprite(5).x, 242);
  EXPECT_EQ(Sprite(5).y, 42);
  Frame(Mouse(MOUSE_LEFT, 6, 2));  // picture point (3, 1): clamped at the top-left corner
  EXPECT_EQ(Sprite(5).x, 0);
  EXPECT_EQ(Sprite(5).y, 0);
  for (uint8_t m : Sprite(5).mask) ASSERT_EQ(m, 1);
}

TEST_F(InputTest, PointerAtTheLastPreviewColumnAndRowClampsTheSprite) {
  Frame(Mouse(MOUSE_LEFT, 768, 539));  // x 768 is still a preview click
  ASSERT_EQ(state->spriteCount, 1);
  EXPECT_EQ(Sprite(0).x, 368);
  EXPECT_EQ(Sprite(0).y, 254);
  EXPECT_EQ(state->ditherStrength, 0.3f);
}

TEST_F(InputTest, OnlyTheInsideOfASpriteCountsAsAHit) {
  AddSprite(*state, 100, 100);
  Sprite(0).mask[0] = 0;
  Click(200, 230);  // px 100: the sprite's own left column is not a hit
  EXPECT_EQ(state->spriteCount, 2);
  EXPECT_EQ(Sprite(0).x, 100);
  EXPECT_EQ(Sprite(0).mask[0], 0);

  Click(202, 230);  // px 101, py 115: inside sprite 0, which is picked and made opaque
  EXPECT_EQ(state->spriteCount, 2);
  EXPECT_EQ(state->currentSprite, 0);
  EXPECT_EQ(Sprite(0).x, 93);
  EXPECT_EQ(Sprite(0).y, 107);
  EXPECT_EQ(Sprite(0).mask[0], 1);
}

TEST_F(InputTest, WithSixteenSpritesAClickBesideAllSelectsTheFirst) {
  for (int k = 0; k < MAX_SPRITES; ++k) AddSprite(*state, 20 * k, 0);
  state->currentSprite = 7;
  const auto before = state->sprites;
  Frame(Mouse(MOUSE_LEFT, 400, 400));
  EXPECT_EQ(state->spriteCount, 16);
  EXPECT_EQ(state->currentSprite, 0);
  EXPECT_EQ(editor.dragSprite, 0);
  EXPECT_TRUE(editor.recomputePending);
  for (int k = 0; k < MAX_SPRITES; ++k) {
    EXPECT_EQ(state->sprites[k].x, before[k].x);
    EXPECT_EQ(state->sprites[k].y, before[k].y);
  }
}

TEST_F(InputTest, TheLeftActionRunsOnceMoreAfterTheRelease) {
  Frame(Mouse(MOUSE_LEFT, 200, 200));
  Frame(Mouse(0, 300, 260));  // released here: the sprite still moves to this point
  EXPECT_EQ(Sprite(0).x, 142);
  EXPECT_EQ(Sprite(0).y, 122);
  EXPECT_EQ(editor.mouseMode, 0);
  EXPECT_EQ(editor.dragSprite, 0);
  Frame(Mouse(0, 500, 500));
  EXPECT_EQ(Sprite(0).x, 142);
  EXPECT_FALSE(editor.recomputePending);
}

TEST_F(InputTest, HoldingBothButtonsDoesNothingNotEvenEndingADrag) {
  Frame(Mouse(MOUSE_LEFT, 200, 200));
  const int x = Sprite(0).x, y = Sprite(0).y;
  Frame(Mouse(MOUSE_LEFT | MOUSE_RIGHT, 400, 400));
  EXPECT_EQ(Sprite(0).x, x);
  EXPECT_EQ(Sprite(0).y, y);
  EXPECT_EQ(editor.mouseMode, 1);
  EXPECT_EQ(editor.dragSprite, 1);
  EXPECT_EQ(state->currentSprite, 0);
  EXPECT_FALSE(editor.recomputePending);
  Frame(Mouse(MOUSE_LEFT, 300, 300));  // the drag goes on
  EXPECT_EQ(Sprite(0).x, 142);
}

// Pointer positions of the mask editor and the cell they address, if any.
struct CellCase {
  int x, y, column, row;  // column -1: no cell
};
const CellCase CELL_CASES[] = {
    {897, 129, 0, 0},
    {885, 130, 0, 0},    // left of the grid, but -11 / 16 truncates to 0
    {900, 120, 0, 0},    // above the grid, row 0 likewise
    {880, 130, -1, 0},   // (880 - 896) / 16 = -1
    {1151, 383, 15, 15},
    {1152, 200, -1, 0},  // column 16
    {1000, 384, -1, 0},  // row 16
    {911, 143, 0, 0},    // the gap after a cell belongs to it
    {912, 144, 1, 1},
};

TEST_F(InputTest, MaskClicksAddressCellsByTruncatingDivision) {
  AddSprite(*state, 10, 10);
  for (const CellCase& c : CELL_CASES) {
    Sprite(0).mask.fill(1);
    editor.lastToggledColumn = editor.lastToggledRow = -1;
    Frame(Mouse(MOUSE_LEFT, c.x, c.y));
    EXPECT_TRUE(editor.recomputePending) << c.x << "/" << c.y;
    int zeros = 0;
    for (uint8_t m : Sprite(0).mask) zeros += m == 0;
    if (c.column < 0) {
      EXPECT_EQ(zeros, 0) << c.x << "/" << c.y;
      EXPECT_FALSE(editor.redrawPending);
    } else {
      EXPECT_EQ(zeros, 1) << c.x << "/" << c.y;
      EXPECT_EQ(Sprite(0).mask[16 * c.row + c.column], 0) << c.x << "/" << c.y;
      EXPECT_EQ(editor.lastToggledColumn, c.column);
      EXPECT_EQ(editor.lastToggledRow, c.row);
      EXPECT_TRUE(editor.redrawPending);
    }
  }
}

TEST_F(InputTest, ACellToggledOnceForTwoClicksUntilSomethingElseIsToggled) {
  AddSprite(*state, 10, 10);
  uint8_t& cell = Sprite(0).mask[16 * 3 + 2];  // pointer (930, 180)
  Click(930, 180);
  EXPECT_EQ(cell, 0);
  Click(930, 180);
  EXPECT_EQ(cell, 0);
  Click(950, 180);  // another cell
  Click(930, 180);
  EXPECT_EQ(cell, 1);

  // Keypad plus and minus make it toggleable again.
  editor.keysReleased = true;
  Frame(Keys({SCANCODE_KP_PLUS}));
  Frame(Idle());
  Click(930, 180);
  EXPECT_EQ(cell, 0);
  Frame(Keys({SCANCODE_KP_MINUS}));
  Frame(Idle());
  Click(930, 180);
  EXPECT_EQ(cell, 1);

  // So does a left click in the preview, which also makes the mask opaque.
  Click(30, 30);  // px 15: inside the sprite
  Click(930, 180);
  EXPECT_EQ(cell, 0);
  Click(30, 30);
  EXPECT_EQ(cell, 1);
  Click(930, 180);
  EXPECT_EQ(cell, 0);
}

TEST_F(InputTest, RightClickInThePreviewSelectsAndRedrawsWhenTheSelectionChanges) {
  AddSprite(*state, 100, 100);
  AddSprite(*state, 105, 100);  // overlaps sprite 0
  struct Case {
    int x, y, selected;
    bool redraw;
  };
  const Case cases[] = {
      {2 * 110, 2 * 110, 0, false},  // the lowest index wins; 0 was selected already
      {2 * 118, 2 * 110, 1, true},
      {2 * 118, 2 * 110, 1, false},  // held: nothing new to show
      {2 * 100, 2 * 110, -1, true},  // left column of sprite 0: no hit
      {2 * 101, 2 * 101, 0, true},
  };
  for (const Case& c : cases) {
    Frame(Mouse(MOUSE_RIGHT, c.x, c.y));
    EXPECT_EQ(state->currentSprite, c.selected) << c.x << "/" << c.y;
    EXPECT_EQ(editor.redrawPending, c.redraw) << c.x << "/" << c.y;
    EXPECT_FALSE(editor.recomputePending || editor.adjustPending);
    EXPECT_EQ(editor.mouseMode, 0);  // 3 only within the frame
  }
}

// The converted picture under a sprite's cells, one colour per cell.
template <typename ColourOf>
void PaintUnder(ConversionState& state, const SpriteRecord& sprite, ColourOf colourOf) {
  for (int r = 0; r < SPRITE_SIZE; ++r)
    for (int c = 0; c < SPRITE_SIZE; ++c) {
      const int x = sprite.x + c, y = sprite.y + r;
      if (x >= PICTURE_WIDTH || y >= PICTURE_HEIGHT) continue;
      const Rgb colour = colourOf(c, r);
      uint8_t* p = &state.resultPicture[(y * PICTURE_WIDTH + x) * 3];
      p[0] = colour.r, p[1] = colour.g, p[2] = colour.b;
    }
}

// The mask as 16 rows of '#' (opaque) and '.'.
std::string MaskRows(const SpriteRecord& sprite) {
  std::string rows;
  for (int r = 0; r < SPRITE_SIZE; ++r) {
    for (int c = 0; c < SPRITE_SIZE; ++c) rows += sprite.mask[r * SPRITE_SIZE + c] ? '#' : '.';
    rows += '\n';
  }
  return rows;
}

std::string MaskOfColumns(int first, int last) {
  std::string row;
  for (int c = 0; c < SPRITE_SIZE; ++c) row += c >= first && c <= last ? '#' : '.';
  std::string rows;
  for (int r = 0; r < SPRITE_SIZE; ++r) rows += row + '\n';
  return rows;
}

constexpr Rgb kRed{240, 0, 0};
constexpr Rgb kBlue{0, 0, 240};

// Mask cell (column, row) under the pointer: cells start at 897 + 16 c.
InputFrame RightOnCell(int column, int row) { return Mouse(MOUSE_RIGHT, 900 + 16 * column, 132 + 16 * row); }

TEST_F(InputTest, RightClickFillsWhatTheGridShowsAsOneColourAndAsksForAPass) {
  const int k = AddSprite(*state, 100, 100, Rgb{0, 0, 0});  // a pass leaves transparent cells black
  SpriteRecord& sprite = Sprite(k);
  sprite.mask.fill(0);
  state->currentSprite = k;
  // Red under columns 0-6, blue under 7-15.
  PaintUnder(*state, sprite, [](int c, int) { return c < 7 ? kRed : kBlue; });

  Frame(RightOnCell(6, 5));
  EXPECT_EQ(MaskRows(sprite), MaskOfColumns(0, 6));
  EXPECT_TRUE(editor.recomputePending);
  EXPECT_TRUE(editor.redrawPending);

  // The pass converts the new cells; say they come out blue. Held on the
  // same cell, the fill is not run again (it would now spread into the blue).
  for (int i = 0; i < SPRITE_PIXELS; ++i)
    if (sprite.mask[i]) sprite.pixels[i] = kBlue;
  Frame(RightOnCell(6, 5));
  EXPECT_EQ(MaskRows(sprite), MaskOfColumns(0, 6));
  EXPECT_FALSE(editor.recomputePending || editor.redrawPending);

  // A new press fills from the opaque cell by the colour it shows.
  Frame(Idle());
  Frame(RightOnCell(6, 5));
  EXPECT_EQ(MaskRows(sprite), MaskOfColumns(0, 15));
  EXPECT_TRUE(editor.recomputePending);

  // A fill that marks nothing new asks for nothing.
  Frame(Idle());
  Frame(RightOnCell(9, 9));
  EXPECT_FALSE(editor.recomputePending || editor.redrawPending);

  sprite.mask.fill(0);
  Frame(Idle());
  Frame(Mouse(MOUSE_RIGHT, 880, 130));  // column -1: nothing
  EXPECT_EQ(MaskRows(sprite), MaskOfColumns(16, 16));
  Frame(Mouse(MOUSE_RIGHT, 885, 130));  // -11 / 16 truncates to column 0
  EXPECT_EQ(MaskRows(sprite), MaskOfColumns(0, 6));
  for (uint8_t m : Sprite(1 - k).mask) EXPECT_EQ(m, 0) << "another record changed";
}

// A sprite read from a description may lie partly outside the picture: its
// cells there show no picture and never join the cells inside.
TEST_F(InputTest, CellsOutsideThePictureFillOnlyAmongThemselves) {
  const int k = AddSprite(*state, PICTURE_WIDTH - 4, PICTURE_HEIGHT - 16, Rgb{0, 0, 0});
  SpriteRecord& sprite = Sprite(k);
  sprite.mask.fill(0);
  state->currentSprite = k;
  PaintUnder(*state, sprite, [](int, int) { return kRed; });
  Frame(RightOnCell(0, 0));
  EXPECT_EQ(MaskRows(sprite), MaskOfColumns(0, 3));
  sprite.mask.fill(0);
  Frame(Idle());
  Frame(RightOnCell(10, 3));
  EXPECT_EQ(MaskRows(sprite), MaskOfColumns(4, 15));
}

TEST_F(InputTest, WithoutACurrentSpriteMaskEditsChangeNoRecord) {
  AddSprite(*state, 100, 100);
  for (SpriteRecord& s : state->sprites) s.mask.fill(0);
  state->currentSprite = -1;
  const auto before = state->sprites;
  Frame(Mouse(MOUSE_LEFT, 930, 180));
  EXPECT_TRUE(editor.recomputePending);
  EXPECT_FALSE(editor.redrawPending);
  Frame(Mouse(0, 940, 200));
  Frame(Mouse(MOUSE_RIGHT, 930, 180));
  for (int k = 0; k < MAX_SPRITES; ++k) EXPECT_EQ(state->sprites[k].mask, before[k].mask) << k;
  EXPECT_EQ(editor.lastToggledColumn, -1);
}

TEST_F(InputTest, TheFirstHeldKeyOfThePriorityListActs) {
  AddSprite(*state, 0, 0);
  AddSprite(*state, 40, 0);
  struct Case {
    std::vector<int> keys;
    float startDither;
    bool running;
    float dither;
    int boxes;
    int current;
    bool released;  // none of the six once-per-press keys held
  };
  const Case cases[] = {
      {{SCANCODE_G, SCANCODE_T, SCANCODE_ESCAPE}, 0.3f, false, 0.3f, 1, 0, false},
      {{SCANCODE_P, SCANCODE_O}, 0.3f, true, 0.2f, 1, 0, true},
      {{SCANCODE_R, SCANCODE_P}, 0.3f, true, 0.4f, 1, 0, true},
      {{SCANCODE_C, SCANCODE_R}, 0.25f, true, 0.3f, 1, 0, false},
      {{SCANCODE_KP_PLUS, SCANCODE_C}, 0.25f, true, 0.25f, 1, 0, false},
      {{SCANCODE_KP_MINUS, SCANCODE_KP_PLUS}, 0.25f, true, 0.25f, 1, 1, false},
      {{SCANCODE_T, SCANCODE_KP_MINUS}, 0.25f, true, 0.25f, 1, 1, false},
      {{SCANCODE_G, SCANCODE_T}, 0.25f, true, 0.25f, 0, 0, false},  // nothing is written
  };
  for (const Case& c : cases) {
    editor.running = true;
    state->ditherStrength = c.startDither;
    editor.showSpriteBoxes = 1;
    state->currentSprite = 0;
    editor.keysReleased = true;
    InputFrame frame;
    frame.keys = c.keys;
    Frame(frame);
    EXPECT_EQ(editor.running, c.running) << c.keys[0];
    EXPECT_FLOAT_EQ(state->ditherStrength, c.dither) << c.keys[0];
    EXPECT_EQ(editor.showSpriteBoxes, c.boxes) << c.keys[0];
    EXPECT_EQ(state->currentSprite, c.current) << c.keys[0];
    EXPECT_EQ(editor.keysReleased, c.released) << c.keys[0];
  }
}

TEST_F(InputTest, HoldingCRecomputesOnceAndHoldingOStepsLikeAKeyboardRepeat) {
  int recomputes = 0;
  for (int i = 0; i < 50; ++i) {
    Frame(Keys({SCANCODE_C}));
    recomputes += editor.recomputePending;
  }
  EXPECT_EQ(recomputes, 1);
  Frame(Idle());

  // Held O, frames at these times after the press: a step at the press, then
  // from 400 ms one every 100 ms (counted from the step before), never two
  // in one frame however long it took.
  struct Step {
    uint32_t after;  // ms since the previous frame
    float dither;
  };
  state->ditherStrength = 0.9f;
  // (A frame that steps asks for a redraw; one that does not also sleeps 5 ms.)
  const Step held[] = {{0, 0.8f},  {50, 0.8f},  {300, 0.8f},  {30, 0.8f}, {10, 0.7f},
                       {90, 0.7f}, {10, 0.6f},  {2000, 0.5f}, {90, 0.5f}, {10, 0.4f}};
  uint32_t at = 0;
  for (const Step& step : held) {
    at += step.after;
    Frame(Later(Keys({SCANCODE_O}), step.after));
    EXPECT_NEAR(state->ditherStrength, step.dither, 1e-6f) << "at " << at << " ms";
    EXPECT_EQ(editor.recomputePending, editor.redrawPending) << "at " << at << " ms";
    EXPECT_TRUE(editor.keysReleased);
  }
  // Short taps, one frame held each however quick: one step per press.
  for (int i = 0; i < 4; ++i) {
    Frame(Later(Idle(), 30));
    Frame(Later(Keys({SCANCODE_P}), 30));
    EXPECT_TRUE(editor.recomputePending && editor.redrawPending);
  }
  EXPECT_NEAR(state->ditherStrength, 0.8f, 1e-6f);
  // O held, P then pressed too: O still acts (first of the list) on its own
  // clock; P takes over with a step of its own once O is let go.
  Frame(Idle());
  Frame(Keys({SCANCODE_O}));
  Frame(Later(Keys({SCANCODE_O, SCANCODE_P}), 100));
  EXPECT_NEAR(state->ditherStrength, 0.7f, 1e-6f);
  Frame(Later(Keys({SCANCODE_P}), 10));
  EXPECT_NEAR(state->ditherStrength, 0.8f, 1e-6f);
  // The ends of the range hold.
  for (int i = 0; i < 30; ++i) Frame(Later(Keys({SCANCODE_P}), 100));
  EXPECT_EQ(state->ditherStrength, 1.0f);
  for (int i = 0; i < 30; ++i) Frame(Later(Keys({SCANCODE_O}), 100));
  EXPECT_NEAR(state->ditherStrength, 0.0f, 1e-6f);
  Frame(Keys({SCANCODE_R}));
  EXPECT_EQ(state->ditherStrength, 0.3f);
}

// The keyboard as queued presses and releases: taps between two turns are
// each seen, in order, by a turn of their own; repeats and stray releases
// change nothing; a flood keeps the latest state.
TEST(KeyQueue, HandsOutEveryChangeInOrder) {
  KeyQueue queue;
  auto held = [](const uint8_t* keys) {
    std::vector<int> down;
    for (int k = 0; k < KEYBOARD_STATE_SIZE; ++k)
      if (keys[k]) down.push_back(k);
    return down;
  };
  using Keys = std::vector<int>;
  EXPECT_EQ(held(queue.Next()), Keys{});
  // G tapped, then Escape tapped, all before the next turn.
  queue.Press(SCANCODE_G);
  queue.Press(SCANCODE_G);  // the window system's repeat
  queue.Release(SCANCODE_G);
  queue.Release(SCANCODE_O);  // not held: no change
  queue.Press(SCANCODE_ESCAPE);
  queue.Release(SCANCODE_ESCAPE);
  queue.Press(SCANCODE_O);
  queue.Press(-1);
  queue.Press(KEYBOARD_STATE_SIZE);
  EXPECT_EQ(queue.Waiting(), 5u);
  EXPECT_EQ(held(queue.Next()), Keys{SCANCODE_G});
  EXPECT_EQ(held(queue.Next()), Keys{});
  EXPECT_EQ(held(queue.Next()), Keys{SCANCODE_ESCAPE});
  EXPECT_EQ(held(queue.Next()), Keys{});
  EXPECT_EQ(held(queue.Next()), Keys{SCANCODE_O});
  EXPECT_EQ(held(queue.Next()), Keys{SCANCODE_O});  // nothing new: as it is
  // A flood: the states beyond the queue's room fold into its last one.
  for (int i = 0; i < 200; ++i) {
    queue.Press(SCANCODE_T);
    queue.Release(SCANCODE_T);
  }
  queue.Release(SCANCODE_O);
  queue.Press(SCANCODE_H);
  size_t turns = 0;
  const uint8_t* keys = nullptr;
  while (queue.Waiting() > 0) keys = queue.Next(), ++turns;
  EXPECT_LE(turns, 64u);
  EXPECT_EQ(held(keys), Keys{SCANCODE_H});
}

TEST_F(InputTest, EscapeActsOnlyAfterAFrameWithNoneOfTheSixKeysHeld) {
  Frame(Keys({SCANCODE_T}));
  EXPECT_EQ(editor.showSpriteBoxes, 0);
  Frame(Keys({SCANCODE_T, SCANCODE_ESCAPE}));  // Escape while T is held
  EXPECT_TRUE(editor.running);
  Frame(Keys({SCANCODE_ESCAPE}));  // T released, Escape kept held
  EXPECT_TRUE(editor.running);
  EXPECT_EQ(editor.showSpriteBoxes, 0);
  Frame(Keys({SCANCODE_O}));  // not one of the six: this frame ends with keysReleased set
  EXPECT_TRUE(editor.keysReleased);
  EXPECT_EQ(state->ditherStrength, 0.3f);  // but O itself still waited
  Frame(Keys({SCANCODE_ESCAPE}));
  EXPECT_FALSE(editor.running);
}

TEST_F(InputTest, KeysDoNothingOnTheFirstFrame) {
  editor.keysReleased = false;  // the loop starts with it clear
  Frame(Keys({SCANCODE_ESCAPE}));
  EXPECT_TRUE(editor.running);
  Frame(Keys({SCANCODE_ESCAPE}));
  EXPECT_TRUE(editor.running);
  Frame(Idle());
  Frame(Keys({SCANCODE_ESCAPE}));
  EXPECT_FALSE(editor.running);
}

TEST_F(InputTest, KeypadPlusAndMinusCycleThroughTheSprites) {
  for (int k = 0; k < 3; ++k) AddSprite(*state, 20 * k, 0);
  auto press = [&](int key) {
    Frame(Keys({key}));
    EXPECT_TRUE(editor.redrawPending);
    Frame(Idle());
    return state->currentSprite;
  };
  EXPECT_EQ(press(SCANCODE_KP_PLUS), 1);
  EXPECT_EQ(press(SCANCODE_KP_PLUS), 2);
  EXPECT_EQ(press(SCANCODE_KP_PLUS), 0);
  EXPECT_EQ(press(SCANCODE_KP_MINUS), 2);
  EXPECT_EQ(press(SCANCODE_KP_MINUS), 1);

  state->spriteCount = 0;
  state->currentSprite = 0;
  EXPECT_EQ(press(SCANCODE_KP_MINUS), -1);
  EXPECT_EQ(press(SCANCODE_KP_PLUS), 0);
}

TEST_F(InputTest, AFrameWithoutARedrawRequestSleepsFiveMilliseconds) {
  Frame(Idle());
  Frame(Mouse(MOUSE_LEFT, 1024, 40));  // sharpen: adjustment only, no redraw
  Frame(Mouse(0, 1024, 40));
  Frame(Keys({SCANCODE_T}));  // redraw requested: no sleep
  Frame(Idle());
  EXPECT_EQ(platform.delays, (std::vector<uint32_t>{5, 5, 5, 5}));
  EXPECT_EQ(platform.pumps, 5);
}

}  // namespace

namespace {

// A placed sprite stays marked as the placement's until the user moves or
// edits it; selecting it, or input elsewhere, keeps the mark.
TEST_F(InputTest, MovingOrEditingAPlacedSpriteMakesItTheUsers) {
  struct Case {
    const char* what;
    uint32_t button;
    int x, y;
    bool marked;  // after the click
  };
  const Case cases[] = {
      {"drag by its inside", MOUSE_LEFT, 2 * 108, 2 * 58, false},
      {"mask cell toggled", MOUSE_LEFT, MASK_EDITOR_X + 16 * 3 + 8, MASK_EDITOR_Y + 16 * 4 + 8, false},
      {"mask filled", MOUSE_RIGHT, MASK_EDITOR_X + 16 * 5 + 8, MASK_EDITOR_Y + 16 * 5 + 8, false},
      {"selected by a right click", MOUSE_RIGHT, 2 * 108, 2 * 58, true},
      {"dither bar", MOUSE_LEFT, 1000, 10, true},
      {"new sprite elsewhere", MOUSE_LEFT, 2 * 300, 2 * 200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state = MakeEditorState();
    AddSprite(*state, 100, 50);
    Sprite(0).automatic = true;
    Sprite(0).mask[5 * SPRITE_SIZE + 5] = 0;  // room for the fill
    state->currentSprite = 0;
    Frame(Mouse(c.button, c.x, c.y));
    Frame(Idle());
    EXPECT_EQ(Sprite(0).automatic, c.marked);
    if (std::string(c.what) == "new sprite elsewhere") {
      ASSERT_EQ(state->spriteCount, 2);
      EXPECT_FALSE(Sprite(1).automatic);
    }
  }
}

// Key D: while painting, a left press and drag over the picture paints the
// mask along the way (no sprite is placed), a right drag erases, a panel
// click still sets a bar, and D again gives the mouse back to the sprites.
TEST_F(InputTest, DetailPaintingTakesThePictureClicksAndLeavesThePanelAlone) {
  auto level = [&](int px, int py) { return state->detailMask[py * PICTURE_WIDTH + px]; };
  Frame(Keys({SCANCODE_D}));
  EXPECT_TRUE(editor.paintingDetail);
  EXPECT_TRUE(editor.redrawPending);
  Frame(Idle());
  Frame(Mouse(MOUSE_LEFT, 200, 100));  // picture point (100, 50)
  Frame(Mouse(MOUSE_LEFT, 400, 100));  // dragged to (200, 50)
  EXPECT_TRUE(editor.redrawPending);
  EXPECT_FALSE(editor.recomputePending);  // only the quality pass reads the mask
  Frame(Mouse(0, 400, 100));
  EXPECT_EQ(state->spriteCount, 0);
  ASSERT_EQ(state->detailMask.size(), static_cast<size_t>(PICTURE_WIDTH * PICTURE_HEIGHT));
  for (int px : {100, 130, 150, 170, 200}) EXPECT_EQ(level(px, 50), 255) << px;
  EXPECT_EQ(level(100, 50 + editor.brushRadius), 0);
  // A right drag erases a part of the stroke.
  Frame(Mouse(MOUSE_RIGHT, 300, 100));
  Frame(Mouse(MOUSE_RIGHT, 320, 100));
  Frame(Idle());
  EXPECT_EQ(level(150, 50), 0);
  EXPECT_EQ(level(160, 50), 0);
  EXPECT_EQ(level(100, 50), 255);
  // The dithering bar still answers.
  Click(1024, 10);
  EXPECT_FLOAT_EQ(state->ditherStrength, 0.5f);
  const std::vector<uint8_t> painted = state->detailMask;
  // D again: a click places a sprite and leaves the mask as it is.
  Frame(Keys({SCANCODE_D}));
  Frame(Idle());
  EXPECT_FALSE(editor.paintingDetail);
  Click(200, 100);
  EXPECT_EQ(state->spriteCount, 1);
  EXPECT_EQ(state->detailMask, painted);
}

// In quality mode the end of a stroke converts again; [ and ] change the
// brush within its limits; Shift+D clears the mask (kept, so that G saves it
// cleared) and converts again in quality mode.
TEST_F(InputTest, DetailStrokeEndBrushKeysAndClearing) {
  state->qualityMode = true;
  Frame(Keys({SCANCODE_D}));
  Frame(Idle());
  Frame(Mouse(MOUSE_LEFT, 100, 100));
  EXPECT_FALSE(editor.recomputePending);
  Frame(Mouse(0, 100, 100));
  EXPECT_TRUE(editor.recomputePending);
  const int start = editor.brushRadius;
  Frame(Keys({SCANCODE_RIGHTBRACKET}));
  Frame(Idle());
  EXPECT_EQ(editor.brushRadius, start + 2);
  for (int k = 0; k < 40; ++k) {
    Frame(Keys({SCANCODE_LEFTBRACKET}));
    Frame(Idle());
  }
  EXPECT_EQ(editor.brushRadius, DETAIL_BRUSH_MIN);
  Frame(Keys({SCANCODE_LSHIFT, SCANCODE_D}));
  EXPECT_TRUE(editor.recomputePending);
  EXPECT_TRUE(editor.paintingDetail);  // Shift+D does not toggle painting
  EXPECT_EQ(state->detailMask, std::vector<uint8_t>(PICTURE_WIDTH * PICTURE_HEIGHT, 0));
}

// The mask is drawn as a tint over the picture only while painting, with the
// brush outline at the pointer; the picture's other pixels stay as they are.
TEST_F(InputTest, DetailMaskIsTintedOnThePreviewWhilePainting) {
  StampDetail(state->detailMask, 50, 40, 8, false);
  std::vector<uint32_t> plain(WINDOW_WIDTH * WINDOW_HEIGHT), tinted(WINDOW_WIDTH * WINDOW_HEIGHT);
  PaintPreview(*state, editor, plain.data());
  editor.paintingDetail = true;
  editor.pointerX = 300;
  editor.pointerY = 300;
  PaintPreview(*state, editor, tinted.data());
  auto at = [](const std::vector<uint32_t>& s, int x, int y) { return s[y * WINDOW_WIDTH + x]; };
  EXPECT_NE(at(tinted, 100, 80), at(plain, 100, 80));  // the stamp's centre, window (100, 80)
  EXPECT_EQ(at(tinted, 101, 81), at(tinted, 100, 80));  // one mask pixel is a 2 x 2 block
  EXPECT_EQ(at(tinted, 200, 80), at(plain, 200, 80));   // outside the mask
  EXPECT_EQ(at(tinted, 300 + 2 * editor.brushRadius, 300), COLOUR_WHITE);  // the outline
  EXPECT_EQ(at(tinted, 300, 300), at(plain, 300, 300));
  const uint32_t c = at(tinted, 100, 80), p = at(plain, 100, 80);
  EXPECT_GE((c >> 16) & 255, (p >> 16) & 255);  // towards magenta: red and blue up, green down
  EXPECT_LE((c >> 8) & 255, (p >> 8) & 255);
}

}  // namespace
