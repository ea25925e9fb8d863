// Mouse and keyboard of the editor. The state is read once per turn (the
// buttons and the keys as the platform took them from its event queue, one
// change a turn, the pointer position polled), positions are read against
// the window geometry of the preview, and every effect is an edit of the
// state plus a request flag for the next turn. Nine keys act once per press
// (keysReleased); O and P step once per press and then repeat while held, as
// a keyboard repeats (KEY_REPEAT_DELAY_MS, KEY_REPEAT_INTERVAL_MS); R acts
// every turn while held. The window's close button is not looked at.
#include "ui/input.h"

#include <algorithm>
#include <array>

#include "convert/detail_mask.h"
#include "gfx/libgfx_v012.h"
#include "output/writers.h"
#include "ui/preview.h"
#include "util/log.h"

static_assert(MASK_GRID_SIZE == SPRITE_SIZE, "the fill works on a sprite's grid");

namespace {

bool ValidSprite(int index) { return index >= 0 && index < MAX_SPRITES; }

// Pointer to picture coordinates: halves, rounded down also for a pointer
// dragged off the window's top or left edge.
int HalfDown(int v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

// Lowest sprite whose inside (strictly: its own left column and top row do
// not count) holds the picture point, or -1.
int SpriteAt(const ConversionState& state, int px, int py) {
  const int count = std::clamp(state.spriteCount, 0, MAX_SPRITES);
  for (int k = 0; k < count; ++k) {
    const SpriteRecord& s = state.sprites[k];
    if (s.x < px && px < s.x + SPRITE_SIZE && s.y < py && py < s.y + SPRITE_SIZE) return k;
  }
  return -1;
}

// Mask cell under the pointer; the divisions truncate towards zero, so a few
// pixels left of and above the grid still address column or row 0.
bool MaskCellAt(int mx, int my, int* column, int* row) {
  *column = (mx - MASK_EDITOR_X) / 16;
  *row = (my - MASK_EDITOR_Y) / 16;
  return *column >= 0 && *column < SPRITE_SIZE && *row >= 0 && *row < SPRITE_SIZE;
}

// The colour each mask cell stands for on screen: an opaque cell's sprite
// pixel, as the grid draws it; for a transparent cell the converted picture
// under it, as the preview shows it there. A cell outside the picture takes
// the grid's violet, which no converted colour equals.
std::array<Rgb, SPRITE_PIXELS> ShownCellColours(const ConversionState& state, const SpriteRecord& sprite) {
  std::array<Rgb, SPRITE_PIXELS> shown{};
  for (int r = 0; r < SPRITE_SIZE; ++r) {
    for (int c = 0; c < SPRITE_SIZE; ++c) {
      const int i = r * SPRITE_SIZE + c;
      const long long x = static_cast<long long>(sprite.x) + c;
      const long long y = static_cast<long long>(sprite.y) + r;
      if (sprite.mask[i]) {
        shown[i] = sprite.pixels[i];
      } else if (x >= 0 && x < PICTURE_WIDTH && y >= 0 && y < PICTURE_HEIGHT &&
                 state.resultPicture.size() == static_cast<size_t>(PICTURE_BYTES)) {
        const uint8_t* p = &state.resultPicture[(y * PICTURE_WIDTH + x) * 3];
        shown[i] = Rgb{p[0], p[1], p[2]};
      } else {
        shown[i] = Rgb{uint8_t(COLOUR_VIOLET >> 16), uint8_t(COLOUR_VIOLET >> 8), uint8_t(COLOUR_VIOLET)};
      }
    }
  }
  return shown;
}

void RightAction(ConversionState& state, EditorState& editor, int mx, int my) {
  if (mx <= PANEL_LEFT) {
    const int selected = SpriteAt(state, HalfDown(mx), HalfDown(my));
    if (selected != state.currentSprite) editor.redrawPending = true;
    state.currentSprite = selected;
    return;
  }
  int column, row;
  if (!MaskCellAt(mx, my, &column, &row) || !ValidSprite(state.currentSprite)) return;
  // One fill per cell and press: once the pass has converted the new cells
  // they show other colours, and a fill every turn would creep on.
  const int cell = row * SPRITE_SIZE + column;
  if (cell == editor.lastFilledCell) return;
  editor.lastFilledCell = cell;
  SpriteRecord& sprite = state.sprites[state.currentSprite];
  const std::array<Rgb, SPRITE_PIXELS> shown = ShownCellColours(state, sprite);
  const std::array<uint8_t, SPRITE_PIXELS> before = sprite.mask;
  MaskFloodFill(shown.data(), sprite.mask.data(), column, row);
  if (sprite.mask != before) {
    sprite.automatic = false;  // edited: the user's now
    editor.recomputePending = true;
    editor.redrawPending = true;
  }
}

void PlaceSprite(ConversionState& state, EditorState& editor, int mx, int my) {
  editor.lastToggledColumn = -1;
  editor.lastToggledRow = -1;
  const int px = HalfDown(mx);
  const int py = HalfDown(my);
  int target = -1;
  if (editor.dragSprite >= 1 && editor.dragSprite <= MAX_SPRITES)
    target = editor.dragSprite - 1;  // a grabbed sprite follows the pointer anywhere
  if (target < 0) target = SpriteAt(state, px, py);
  if (target < 0) {
    if (state.spriteCount >= MAX_SPRITES) {
      // All sixteen placed and none under the pointer: select the first one.
      state.currentSprite = 0;
      editor.recomputePending = true;
      return;
    }
    target = state.spriteCount++;
  }
  SpriteRecord& sprite = state.sprites[target];
  state.currentSprite = target;
  sprite.x = std::clamp(px - 8, 0, SPRITE_MAX_X);
  sprite.y = std::clamp(py - 8, 0, SPRITE_MAX_Y);
  sprite.mask.fill(1);  // picking a sprite makes it fully opaque again
  sprite.automatic = false;  // moved or made: the user's
  editor.dragSprite = target + 1;
  editor.recomputePending = true;
}

void ToggleMaskCell(ConversionState& state, EditorState& editor, int mx, int my) {
  editor.recomputePending = true;
  int column, row;
  if (!MaskCellAt(mx, my, &column, &row)) return;
  // A held button must not flip the same cell back and forth.
  if (column == editor.lastToggledColumn && row == editor.lastToggledRow) return;
  if (!ValidSprite(state.currentSprite)) return;
  SpriteRecord& sprite = state.sprites[state.currentSprite];
  uint8_t& cell = sprite.mask[row * SPRITE_SIZE + column];
  cell = cell ? 0 : 1;
  sprite.automatic = false;  // edited: the user's now
  editor.lastToggledColumn = column;
  editor.lastToggledRow = row;
  editor.redrawPending = true;
}

float BarValue(int mx) { return static_cast<float>((mx - PANEL_LEFT) * (1.0 / 512)); }

void LeftAction(ConversionState& state, EditorState& editor, int mx, int my) {
  if (mx <= PANEL_LEFT) {
    PlaceSprite(state, editor, mx, my);
  } else if (my < 32) {
    state.ditherStrength = std::clamp(BarValue(mx), 0.0f, 1.0f);
    editor.recomputePending = true;
    editor.redrawPending = true;
  } else if (my < 64) {
    state.sharpenAmount = BarValue(mx);
    editor.adjustPending = true;
  } else if (my < 96) {
    state.contrastAmount = BarValue(mx);
    editor.adjustPending = true;
  } else {
    ToggleMaskCell(state, editor, mx, my);
  }
}

// Whether held O or P (`key`) steps this turn: at once when it starts to
// act, then once KEY_REPEAT_DELAY_MS have passed, then every
// KEY_REPEAT_INTERVAL_MS (counted from each step, so a long turn gives one
// step, not a burst).
bool StepDue(EditorState& editor, int key, uint32_t now) {
  if (editor.repeatKey != key) {
    editor.repeatKey = key;
    editor.repeatDue = now + KEY_REPEAT_DELAY_MS;
    return true;
  }
  if (static_cast<int32_t>(now - editor.repeatDue) < 0) return false;
  editor.repeatDue = now + KEY_REPEAT_INTERVAL_MS;
  return true;
}

void ChangeDither(ConversionState& state, EditorState& editor, float value) {
  state.ditherStrength = value;
  editor.recomputePending = true;
  editor.redrawPending = true;
}

// The detail mask's keys: D paints on/off, Shift+D clears the mask, [ and ]
// change the brush. Only the quality pass reads the mask, so only in
// quality mode does a cleared mask convert again.
void DetailKeys(ConversionState& state, EditorState& editor, const uint8_t* keys) {
  editor.redrawPending = true;
  if (keys[SCANCODE_D] && (keys[SCANCODE_LSHIFT] || keys[SCANCODE_RSHIFT])) {
    state.detailMask.assign(static_cast<size_t>(PICTURE_WIDTH) * PICTURE_HEIGHT, 0);  // kept, so G saves it cleared
    LogMessage(LOG_INFO, DRIVER_MODULE, 1660, "Build", "detail mask cleared");
    if (state.qualityMode) editor.recomputePending = true;
  } else if (keys[SCANCODE_D]) {
    editor.paintingDetail = !editor.paintingDetail;
    editor.paintStroke = 0;
    LogMessage(LOG_INFO, DRIVER_MODULE, 1661, "Build", "detail painting %s (brush radius %d)",
               editor.paintingDetail ? "on" : "off", editor.brushRadius);
  } else {
    const int step = keys[SCANCODE_LEFTBRACKET] ? -2 : 2;
    editor.brushRadius = std::clamp(editor.brushRadius + step, DETAIL_BRUSH_MIN, DETAIL_BRUSH_MAX);
    LogMessage(LOG_INFO, DRIVER_MODULE, 1662, "Build", "detail brush radius %d", editor.brushRadius);
  }
}

// While painting is on: a press over the picture starts a stroke (left
// paints, right erases) that follows the pointer anywhere until the button
// is released; the panel keeps its clicks. Returns whether the mouse went
// to the mask this turn. The stroke's end converts again in quality mode,
// the only pass that reads the mask; during it only the preview is redrawn.
bool PaintDetail(ConversionState& state, EditorState& editor, bool left, bool right, int mx, int my) {
  if (mx != editor.pointerX || my != editor.pointerY) {
    editor.pointerX = mx;
    editor.pointerY = my;
    editor.redrawPending = true;  // the brush outline follows the pointer
  }
  const int px = HalfDown(mx), py = HalfDown(my);
  if (left == right) {  // neither (or both): the stroke ends
    if (editor.paintStroke != 0 && state.qualityMode) editor.recomputePending = true;
    editor.paintStroke = 0;
    return left;
  }
  if (editor.paintStroke == 0) {
    if (mx > PANEL_LEFT || editor.mouseMode != 0) return false;  // a panel click, or one begun there
    editor.paintStroke = left ? 1 : 2;
    StampDetail(state.detailMask, px, py, editor.brushRadius, editor.paintStroke == 2);
  } else if (px != editor.paintX || py != editor.paintY) {
    StrokeDetail(state.detailMask, editor.paintX, editor.paintY, px, py, editor.brushRadius, editor.paintStroke == 2);
  }
  editor.paintX = px;
  editor.paintY = py;
  editor.redrawPending = true;
  return true;
}

// The first held key of the priority list acts; the others wait.
void HandleKeys(ConversionState& state, EditorState& editor, const uint8_t* keys, uint32_t now) {
  if (keys[SCANCODE_ESCAPE]) {
    editor.running = false;
  } else if (keys[SCANCODE_O]) {
    if (StepDue(editor, SCANCODE_O, now))
      ChangeDither(state, editor, static_cast<float>(std::max(0.0, double(state.ditherStrength) - 0.1)));
  } else if (keys[SCANCODE_P]) {
    if (StepDue(editor, SCANCODE_P, now))
      ChangeDither(state, editor, static_cast<float>(std::min(1.0, double(state.ditherStrength) + 0.1)));
  } else if (keys[SCANCODE_R]) {
    ChangeDither(state, editor, 0.3f);
  } else if (keys[SCANCODE_C]) {
    editor.recomputePending = true;
    editor.redrawPending = true;
  } else if (keys[SCANCODE_KP_PLUS]) {
    const int next = state.currentSprite + 1;
    state.currentSprite = next < state.spriteCount ? next : 0;
    editor.redrawPending = true;
    editor.lastToggledColumn = editor.lastToggledRow = -1;
  } else if (keys[SCANCODE_KP_MINUS]) {
    const int previous = state.currentSprite - 1;
    state.currentSprite = previous < 0 ? state.spriteCount - 1 : previous;
    editor.redrawPending = true;
    editor.lastToggledColumn = editor.lastToggledRow = -1;
  } else if (keys[SCANCODE_T]) {
    editor.showSpriteBoxes = 1 - editor.showSpriteBoxes;
    editor.redrawPending = true;
  } else if (keys[SCANCODE_Q]) {
    state.qualityMode = !state.qualityMode;
    LogMessage(LOG_INFO, DRIVER_MODULE, 1650, "Build", "quality mode %s", state.qualityMode ? "on" : "off");
    editor.recomputePending = true;
    editor.redrawPending = true;
  } else if (keys[SCANCODE_F]) {
    state.frames = state.frames == 2 ? 1 : 2;
    LogMessage(LOG_INFO, DRIVER_MODULE, 1651, "Build", "two frames %s", state.frames == 2 ? "on" : "off");
    editor.recomputePending = true;
    editor.redrawPending = true;
  } else if (keys[SCANCODE_G]) {
    // On the last pass as it stands, no recompute first. A failed G has
    // logged why and kept the previous outputs; editing goes on so that it
    // can be pressed again once the folder is fixed.
    LogMarkErrors();
    editor.lastWrite = WriteOutputs(state) ? 1 : -1;
    editor.writeFailure = editor.lastWrite < 0 ? LogFirstErrorSinceMark() : std::string();
  } else if (keys[SCANCODE_A]) {
    editor.autoSpritesPending = true;  // the loop places them, then converts
  } else if (keys[SCANCODE_H]) {
    editor.showHeatMap = !editor.showHeatMap;
    editor.redrawPending = true;
  } else if (keys[SCANCODE_D] || keys[SCANCODE_LEFTBRACKET] || keys[SCANCODE_RIGHTBRACKET]) {
    DetailKeys(state, editor, keys);
  }
}

bool AnyOncePerPressKeyHeld(const uint8_t* keys) {
  return keys[SCANCODE_C] || keys[SCANCODE_F] || keys[SCANCODE_G] || keys[SCANCODE_Q] || keys[SCANCODE_T] ||
         keys[SCANCODE_ESCAPE] || keys[SCANCODE_KP_MINUS] || keys[SCANCODE_KP_PLUS] || keys[SCANCODE_A] || keys[SCANCODE_H] ||
         keys[SCANCODE_D] || keys[SCANCODE_LEFTBRACKET] || keys[SCANCODE_RIGHTBRACKET];
}

}  // namespace

const uint8_t* KeyQueue::Next() {
  if (!changes_.empty()) {
    current_ = changes_.front();
    changes_.pop_front();
  }
  return current_.data();
}

void KeyQueue::Change(int scancode, uint8_t held) {
  if (scancode < 0 || scancode >= KEYBOARD_STATE_SIZE) return;
  const Keys& last = changes_.empty() ? current_ : changes_.back();
  if (last[static_cast<size_t>(scancode)] == held) return;  // a repeat, or a release of a key not held
  if (changes_.size() < kMaxChanges) changes_.push_back(last);
  changes_.back()[static_cast<size_t>(scancode)] = held;
}

void HandleInput(ConversionState& state, EditorState& editor, Platform& platform) {
  platform.PumpEvents();
  int mx = 0, my = 0;
  const uint32_t buttons = platform.MouseState(&mx, &my);
  const uint8_t* keys = platform.KeyboardState();
  const bool left = buttons & MOUSE_LEFT;
  const bool right = buttons & MOUSE_RIGHT;

  if (editor.paintingDetail && PaintDetail(state, editor, left, right, mx, my)) {
    // the mask took the mouse
  } else if (left && right) {
    // both held: nothing, not even the end of a drag
  } else if (right) {
    editor.mouseMode = 3;
    RightAction(state, editor, mx, my);
  } else if (left || editor.mouseMode == 1) {
    // Acts when the button goes down and then whenever the pointer has moved,
    // also once more in the turn after the release if it moved meanwhile. A
    // button held still would only repeat the same edit, so it asks for no
    // pass and no redraw.
    const bool pressed = editor.mouseMode != 1;
    editor.mouseMode = 1;
    if (pressed || mx != editor.leftActionX || my != editor.leftActionY) {
      editor.leftActionX = mx;
      editor.leftActionY = my;
      LeftAction(state, editor, mx, my);
    }
  }

  if (editor.keysReleased) HandleKeys(state, editor, keys, platform.Ticks());
  if (editor.repeatKey != 0 && !keys[editor.repeatKey]) editor.repeatKey = 0;  // released

  if (!left) {
    editor.mouseMode = 0;
    editor.dragSprite = 0;
  }
  if (!right) editor.lastFilledCell = -1;
  editor.keysReleased = !AnyOncePerPressKeyHeld(keys);
  if (!editor.redrawPending) platform.Delay(5);
}
