// Per-line and per-sprite records of a conversion run, and the fixed geometry
// of the target picture.
#pragma once
#include <array>
#include <cstdint>

#include "gfx/rgb.h"

inline constexpr int PICTURE_WIDTH = 384;
inline constexpr int PICTURE_HEIGHT = 270;
inline constexpr int PICTURE_BYTES = PICTURE_WIDTH * PICTURE_HEIGHT * 3;  // 311040
inline constexpr int MODE0_PIXELS = 192;       // one mode-0 pixel = picture pixels 2Z, 2Z+1
inline constexpr int LINE_BYTES = 96;          // screen bytes per line
inline constexpr int PENS = 16;
inline constexpr int MAX_SPRITES = 16;
inline constexpr int SPRITE_SIZE = 16;
inline constexpr int SPRITE_PIXELS = SPRITE_SIZE * SPRITE_SIZE;
inline constexpr int SPRITE_MAX_X = PICTURE_WIDTH - SPRITE_SIZE;   // 368
inline constexpr int SPRITE_MAX_Y = PICTURE_HEIGHT - SPRITE_SIZE;  // 254
inline constexpr int SCREEN_HALF_BYTES = 16384;
inline constexpr int SCREEN_BYTES = 2 * SCREEN_HALF_BYTES;
inline constexpr int PEN_REGISTER = 0x6400;         // pen p at #6400 + 2p
inline constexpr int SPRITE_PEN_REGISTER = 0x6422;  // sprite pen q at #6422 + 2(q-1)

// One picture line.
struct LineRecord {
  std::array<int32_t, 4> rasterAddress{};   // the four pen writes (lines 2..269): #6400 + 2 * pen
  std::array<int32_t, 4> rasterColour{};    // colour word of each write
  int32_t spritePenAddress = 0;             // #6422 + 4k on the k-th palette-load line, else 0
  std::array<int32_t, 2> spritePenColour{}; // sprite palette entries 2k and 2k+1
  std::array<Rgb, PENS> palette{};          // pen colours (pen order after the second pass)
  int32_t paletteCount = 0;                 // colours the reduction returned (0..16)
  std::array<uint8_t, PICTURE_WIDTH> coverage{};  // 0, or index + 1 of the covering sprite
};

// One hardware sprite.
struct SpriteRecord {
  std::array<Rgb, SPRITE_PIXELS> pixels{};  // converted pixels, row-major
  std::array<uint8_t, SPRITE_PIXELS> mask{};// 1 opaque, 0 transparent, row-major
  std::array<Rgb, PENS> palette{};          // group palette: entries 0..14 are sprite pens 1..15
  int32_t x = 0;                            // left column in the picture (0..368)
  int32_t y = 0;                            // top line in the picture (0..254)
  int32_t group = 0;                        // sprite group, ascending with y after sorting
  int32_t marker = 0;                       // marks the current sprite across the sort
  bool automatic = false;                   // placed by the automatic placement and not
                                            // moved or edited since; re-placed, not kept
};

// 12-bit target colour: green in bits 8-11, red in 4-7, blue in 0-3.
inline int32_t colourWord(Rgb c) {
  return ((c.g & 0xF0) << 4) | (c.r & 0xF0) | (c.b >> 4);
}
