// Paints the editor window from the conversion state. Nothing here is a
// widget: the picture is copied as 2 x 2 blocks, everything else is plotted
// point by point through the clipping PutPixel, in a fixed order so that later
// steps overwrite earlier ones. The input handling reads the mouse against the
// same geometry. While the detail mask is painted, it is tinted over the
// picture and the brush drawn at the pointer. Regions not listed here are
// never written.
#include "ui/preview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>

#include "ui/heat_map.h"
#include "ui/status_line.h"

void PutPixel(uint32_t* surface, int x, int y, uint32_t colour) {
  if (x < 0 || x >= WINDOW_WIDTH || y < 0 || y >= WINDOW_HEIGHT) {
    std::printf("clip! %d/%d\n", x, y);
    return;
  }
  surface[y * WINDOW_WIDTH + x] = colour;
}

void DrawLine(uint32_t* surface, int x0, int y0, int dx, int dy, uint32_t colour) {
  // Length in double, kept as float; point l is x0 + l * dx / len in float,
  // truncated, for l below the truncated length.
  const float len = static_cast<float>(std::sqrt(double(dx) * dx + double(dy) * dy));
  const int n = static_cast<int>(len);
  if (n < 1) return;
  if ((dx == 0 || dy == 0) && std::abs(x0) < (1 << 23) && std::abs(y0) < (1 << 23)) {
    // Horizontal or vertical (every line of the window): len is |dx| or |dy|
    // exactly, so each step is exactly one pixel and integers give the same points.
    const int sx = dx > 0 ? 1 : (dx < 0 ? -1 : 0);
    const int sy = dy > 0 ? 1 : (dy < 0 ? -1 : 0);
    for (int l = 0; l < n; ++l) PutPixel(surface, x0 + l * sx, y0 + l * sy, colour);
    return;
  }
  for (int l = 0; l < n; ++l) {
    const float fx = static_cast<float>(x0) + static_cast<float>(l * dx) / len;
    const float fy = static_cast<float>(y0) + static_cast<float>(l * dy) / len;
    PutPixel(surface, static_cast<int>(fx), static_cast<int>(fy), colour);
  }
}

namespace {

void PaintPicture(const ConversionState& state, const EditorState& editor, uint32_t* surface) {
  const uint8_t* src = state.resultPicture.data();
  // The heat map replaces the picture only when it holds a whole map.
  const bool heat =
      editor.showHeatMap && editor.heatMap.size() == static_cast<size_t>(PICTURE_WIDTH * PICTURE_HEIGHT);
  for (int r = 0; r < PICTURE_HEIGHT; ++r) {
    uint32_t* top = surface + (2 * r) * WINDOW_WIDTH;
    uint32_t* bottom = top + WINDOW_WIDTH;
    for (int c = 0; c < PICTURE_WIDTH; ++c, src += 3) {
      const uint32_t colour = heat ? HeatMapColour(editor.heatMap[r * PICTURE_WIDTH + c])
                                   : SurfaceColour(Rgb{src[0], src[1], src[2]});
      top[2 * c] = top[2 * c + 1] = colour;
      bottom[2 * c] = bottom[2 * c + 1] = colour;
    }
  }
}

void PaintMaskEditor(const SpriteRecord& sprite, uint32_t* surface) {
  for (int r = 0; r < SPRITE_SIZE; ++r) {
    for (int c = 0; c < SPRITE_SIZE; ++c) {
      const int i = r * SPRITE_SIZE + c;
      const uint32_t colour = sprite.mask[i] ? SurfaceColour(sprite.pixels[i]) : COLOUR_VIOLET;
      const int x0 = MASK_EDITOR_X + 1 + 16 * c;
      const int y0 = MASK_EDITOR_Y + 1 + 16 * r;
      for (int y = y0; y < y0 + 14; ++y)
        for (int x = x0; x < x0 + 14; ++x) PutPixel(surface, x, y, colour);
    }
  }
}

void PaintStripSprite(const SpriteRecord& sprite, int slot, uint32_t* surface) {
  // The strip shows the pixels whatever the mask says.
  for (int r = 0; r < SPRITE_SIZE; ++r) {
    for (int c = 0; c < SPRITE_SIZE; ++c) {
      const uint32_t colour = SurfaceColour(sprite.pixels[r * SPRITE_SIZE + c]);
      const int x = PANEL_LEFT + 32 * slot + 2 * c;
      const int y = STRIP_Y + 2 * r;
      PutPixel(surface, x, y, colour);
      PutPixel(surface, x + 1, y, colour);
      PutPixel(surface, x, y + 1, colour);
      PutPixel(surface, x + 1, y + 1, colour);
    }
  }
}

// Twice a sprite coordinate. The description reader keeps positions inside
// the picture; anything else set in a record is held far off the window, so
// it stays clipped without overflowing.
int BoxOrigin(int v) { return 2 * std::clamp(v, -(1 << 20), 1 << 20); }

// Four lines of 31 points; the far corner (X + 31, Y + 31) stays as it was.
void DrawBox(uint32_t* surface, int X, int Y) {
  DrawLine(surface, X, Y, 31, 0, COLOUR_GREEN);
  DrawLine(surface, X, Y, 0, 31, COLOUR_GREEN);
  DrawLine(surface, X, Y + 31, 31, 0, COLOUR_GREEN);
  DrawLine(surface, X + 31, Y, 0, 31, COLOUR_GREEN);
}

// One bar of 31 rows and the white rule below it.
void PaintBar(uint32_t* surface, int top, float value, bool blackBelowThreshold) {
  // trunc(v * 512) in float, at most 510. The bars only give values of 0 and
  // up; the comparisons keep any other float away from the integer conversion.
  const float scaled = value * 512.0f;
  const int a = scaled >= 510.0f ? 510 : (scaled > 0.0f ? static_cast<int>(scaled) : 0);
  const uint32_t fill =
      blackBelowThreshold && static_cast<double>(value) < 0.1 ? COLOUR_BLACK : COLOUR_GREY;
  for (int y = top; y < top + 31; ++y) {
    DrawLine(surface, PANEL_LEFT, y, a, 0, fill);
    DrawLine(surface, PANEL_LEFT + a, y, 511 - a, 0, COLOUR_BLACK);
  }
  DrawLine(surface, PANEL_LEFT, top + 31, 511, 0, COLOUR_WHITE);
}

// The detail mask over the picture: each level tints its 2 x 2 block
// towards magenta, up to 45 % at full importance.
void PaintDetailTint(const ConversionState& state, uint32_t* surface) {
  if (state.detailMask.size() != static_cast<size_t>(PICTURE_WIDTH * PICTURE_HEIGHT)) return;
  for (int r = 0; r < PICTURE_HEIGHT; ++r)
    for (int c = 0; c < PICTURE_WIDTH; ++c) {
      const int level = state.detailMask[r * PICTURE_WIDTH + c];
      if (level == 0) continue;
      const int a = level * 115 / 255;  // of 256
      for (int y = 2 * r; y < 2 * r + 2; ++y)
        for (int x = 2 * c; x < 2 * c + 2; ++x) {
          uint32_t& p = surface[y * WINDOW_WIDTH + x];
          const int red = (p >> 16) & 255, green = (p >> 8) & 255, blue = p & 255;
          p = 0xFF000000u | uint32_t(red + ((255 - red) * a >> 8)) << 16 | uint32_t(green - (green * a >> 8)) << 8 |
              uint32_t(blue + ((255 - blue) * a >> 8));
        }
    }
}

// The brush as a white circle around the pointer, inside the picture only.
void PaintBrushOutline(const EditorState& editor, uint32_t* surface) {
  const int cx = editor.pointerX, cy = editor.pointerY, radius = 2 * editor.brushRadius;
  if (cx < 0 || cy < 0 || cx >= PANEL_LEFT || cy >= 2 * PICTURE_HEIGHT) return;
  const int steps = 8 * radius;
  for (int k = 0; k < steps; ++k) {
    const double angle = 2 * M_PI * k / steps;
    const int x = cx + static_cast<int>(std::lround(radius * std::cos(angle)));
    const int y = cy + static_cast<int>(std::lround(radius * std::sin(angle)));
    if (x >= 0 && x < PANEL_LEFT && y >= 0 && y < 2 * PICTURE_HEIGHT) surface[y * WINDOW_WIDTH + x] = COLOUR_WHITE;
  }
}

}  // namespace

void PaintPreview(const ConversionState& state, const EditorState& editor, uint32_t* surface) {
  PaintPicture(state, editor, surface);
  if (editor.paintingDetail) PaintDetailTint(state, surface);

  const int count = std::clamp(state.spriteCount, 0, MAX_SPRITES);
  const int current = state.currentSprite;
  if (count > 0) {
    // With no current sprite (-1) there is no record to show in the editor.
    if (current >= 0 && current < MAX_SPRITES) PaintMaskEditor(state.sprites[current], surface);
    for (int k = 0; k < count; ++k) PaintStripSprite(state.sprites[k], k, surface);
    DrawBox(surface, PANEL_LEFT + 32 * current, STRIP_Y);
    if (editor.showSpriteBoxes) {
      for (int k = 0; k < count; ++k) DrawBox(surface, BoxOrigin(state.sprites[k].x), BoxOrigin(state.sprites[k].y));
    }
  }

  PaintBar(surface, 0, state.ditherStrength, false);
  PaintBar(surface, 32, state.sharpenAmount, true);
  PaintBar(surface, 64, state.contrastAmount, true);
  if (editor.paintingDetail) PaintBrushOutline(editor, surface);
}

void RenderPreview(const ConversionState& state, EditorState& editor, Platform& platform) {
  uint32_t* surface = platform.LockSurface();
  PaintPreview(state, editor, surface);
  if (TextPainter* text = platform.Text()) {
    const std::vector<StatusText> lines = StatusLines(state, editor);
    PaintStatusLine(lines, *text, surface);
    editor.shownStatus = StatusKey(lines);
  }
  platform.UnlockSurface();
  platform.Present();
  editor.redrawPending = false;
}
