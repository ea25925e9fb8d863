// Drawing of the editor window: the converted picture at twice its size, the
// three bars, the mask editor and the sprite strip, all painted pixel by pixel
// into the 1280 x 541 off-screen surface.
#pragma once
#include <cstdint>

#include "convert/conversion_state.h"
#include "ui/editor_state.h"
#include "ui/platform.h"

inline constexpr uint32_t COLOUR_GREY = 0xFF777777;
inline constexpr uint32_t COLOUR_BLACK = 0xFF000000;
inline constexpr uint32_t COLOUR_WHITE = 0xFFFFFFFF;
inline constexpr uint32_t COLOUR_GREEN = 0xFF00FF00;
inline constexpr uint32_t COLOUR_VIOLET = 0xFF8010FF;

// Panel geometry shared with the input handling.
inline constexpr int PANEL_LEFT = 768;       // first panel column; x 768 still counts as preview for the mouse
inline constexpr int MASK_EDITOR_X = 896;    // cell c spans 897 + 16c .. 910 + 16c
inline constexpr int MASK_EDITOR_Y = 128;    // cell r spans 129 + 16r .. 142 + 16r
inline constexpr int STRIP_Y = 508;

inline uint32_t SurfaceColour(Rgb c) {
  return 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
}

// Stores one pixel; a point outside the window prints "clip! x/y" and is skipped.
void PutPixel(uint32_t* surface, int x, int y, uint32_t colour);

// Plots trunc(len) points from (x0, y0) towards (x0 + dx, y0 + dy); the end
// point itself is never plotted.
void DrawLine(uint32_t* surface, int x0, int y0, int dx, int dy, uint32_t colour);

// Paints the whole window content into `surface` (1280 x 541, rows of 1280).
void PaintPreview(const ConversionState& state, const EditorState& editor, uint32_t* surface);

// Locks the platform's surface, paints it (the status line too when the
// platform has a text painter), shows it and clears redrawPending.
void RenderPreview(const ConversionState& state, EditorState& editor, Platform& platform);
