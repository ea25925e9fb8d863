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

#include "gfx/rgb.h"

inline constexpr const char* GFX_MODULE = "libgfx_v012";

struct PNGImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;      // bits per sample of data (stored value for 1, 2, 4)
  int32_t colorType = 0;  // 2 RGB, 6 RGBA after a successful read
  std::vector<uint8_t> data;
};

// Loads a PNG of any colour type and depth. stripTo8 != 0 gives 8-bit samples
// (16-bit ones keep their high byte), 0 gives 16-bit samples, low byte first;
// alphaMode 0 gives RGB (colorType 2) with any transparency dropped, 1 gives
// RGBA (colorType 6), PNG_ALPHA_OVER_BLACK gives RGB composited over black:
// a colour sample c with alpha a (from the alpha channel or the tRNS chunk,
// at the result's depth) becomes (c * a + max / 2) / max, integer division,
// max 255 or 65535, after one WARN line naming the path when any pixel's alpha
// is below max; a picture without transparency reads as with 0. The
// signature is read through the file table, whose entry is closed again.
// Returns null after a logged ERROR for every failure of the reader itself,
// libpng's own errors included; the program then ends with
// PNG_FAILURE_STATUS, or with FileFailureStatus() (file_table.h) when that
// is non-zero after the call: the file table could not open or read the file. A header
// claiming more than MAX_PICTURE_PIXELS is one of libpng's errors ("PngLib
// error: ..."). The record and its data belong to the caller.
inline constexpr uint64_t MAX_PICTURE_PIXELS = 64'000'000;  // 64 megapixels
inline constexpr int PNG_ALPHA_OVER_BLACK = 2;
std::unique_ptr<PNGImage> PNGRead(const char* path, int stripTo8, int alphaMode);
inline constexpr int PNG_FAILURE_STATUS = 7;

// Scales packed RGB to dstW x dstH (reducing or enlarging mode, chosen from
// the steps). Returns a new buffer of exactly dstW * dstH * 3 bytes, empty when
// either is 0 or less; reads only inside the source, black for an empty one.
std::vector<uint8_t> ImageResize(const uint8_t* data, int srcW, int srcH, int dstW, int dstH);

// BT.601 studio-range conversions, each result truncated and clamped. Return a
// new buffer of width * height * 3 bytes (empty when either is 0 or less).
std::vector<uint8_t> RGBToYCbCr(const uint8_t* rgb, int width, int height);
std::vector<uint8_t> YCbCrToRGB(const uint8_t* ycc, int width, int height);
// Unsharp masking of the luma of interior pixels by strength / 10 of its
// difference to the mean of the four neighbours; border pixels and chroma
// only make the round trip through YCbCr. Returns a new RGB buffer.
std::vector<uint8_t> ImageSharpen(const uint8_t* rgb, int width, int height, int strength);

// Reduces pixels to at most 15 (presetCount -1) or 16 colours on the 12-bit
// grid; palette holds at least 16 entries, the first presetCount are presets.
// Returns the number of colours, or -1 after the guard "internal error: imax
// MUST find a color" on standard output (no candidate left while the palette
// is short, which valid arguments never give); the program then ends with
// COLOR_REDUCE_FAILURE_STATUS.
int ColorReduce(const Rgb* pixels, int pixelCount, Rgb* palette, int presetCount);
inline constexpr int COLOR_REDUCE_FAILURE_STATUS = -1;
// The distance sweep runs eight lanes wide or four, by the kernel switch of
// gfx/wide_kernels.h; both give the same results.
int NearestColor(const Rgb* palette, int r, int g, int b, int count);

// Side of the square grid of cells the mask flood fill works on (a sprite).
inline constexpr int MASK_GRID_SIZE = 16;

// On a MASK_GRID_SIZE x MASK_GRID_SIZE grid, row-major (`pixels` the colours,
// `mask` the opacity of each cell): sets the mask of cell (x, y) to 1 and of
// every cell connected to it by horizontal and vertical steps over unmarked
// cells of exactly its colour. Cells outside the grid are ignored. Pixels are
// only read; both arrays stay the caller's.
void MaskFloodFill(const Rgb* pixels, uint8_t* mask, int x, int y);
