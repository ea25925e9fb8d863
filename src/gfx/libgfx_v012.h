// Graphics library, module "libgfx_v012": PNG loading, resizing, luma
// sharpening and colour-space conversion, colour reduction to the 12-bit grid,
// nearest-colour lookup and the sprite mask flood fill.
//
// Pixel buffers are packed 8-bit RGB, rows top to bottom, no padding. Routines
// that produce pixels return a new buffer owned by the caller and never change
// their input.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "convert/records.h"
#include "gfx/rgb.h"

inline constexpr const char* GFX_MODULE = "libgfx_v012";

struct PNGImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;      // bits per sample of data (stored value for 1, 2, 4)
  int32_t colorType = 0;  // 2 RGB, 6 RGBA after a successful read
  std::vector<uint8_t> data;
};

// Never returns null: every failure is logged and ends the process (status 7,
// or the file table's status for an unreadable file).
std::unique_ptr<PNGImage> PNGRead(const char* path, int stripTo8, int alphaMode);

std::vector<uint8_t> ImageResize(const uint8_t* data, int srcW, int srcH, int dstW, int dstH);

std::vector<uint8_t> RGBToYCbCr(const uint8_t* rgb, int width, int height);
std::vector<uint8_t> YCbCrToRGB(const uint8_t* ycc, int width, int height);
std::vector<uint8_t> ImageSharpen(const uint8_t* rgb, int width, int height, int strength);

// Reduces pixels to at most 15 (presetCount -1) or 16 colours on the 12-bit
// grid; palette holds at least 16 entries, the first presetCount are presets.
int ColorReduce(const Rgb* pixels, int pixelCount, Rgb* palette, int presetCount);
int NearestColor(const Rgb* palette, int r, int g, int b, int count);

// Marks the sprite's mask from cell (x, y) over connected cells of its colour.
void MaskFloodFill(SpriteRecord& sprite, int x, int y);
