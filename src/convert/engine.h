// The conversion engine: loading checks, image adjustments, line palettes,
// sprite overlay, dithering and screen encoding, and the whole pass.
//
// Everything works on the one ConversionState, headless: the editing loop,
// the writers, the tests and the benchmarks call the same functions. A pass
// depends only on the working picture, the sprites and ditherStrength: it
// starts by putting the line records and the sprite pixels back to zero.
// Where sprites overlap, the lowest index is in front, as the hardware draws
// them. Sprite records are taken as they are (a file may hold any position):
// a sprite is clipped to the picture, only its pixels inside it are read,
// covered and written, and spriteCount is bounded to the 16 records.
//
// Failure: loading ends the process with status 1 for a picture that is not
// RGB or that the ratio cut leaves without a row (the PNG reader ends it
// itself for an unreadable file); the pen step's guard ends it with -4.
// Nothing else fails.
#pragma once
#include <vector>

#include "convert/conversion_state.h"

// Loads the picture, checks it is RGB, cuts and resizes it to 384 x 270 and
// allocates the pictures and line records. Ends the process on failure.
void LoadPicture(ConversionState& state, const char* inputPath);
// The part of LoadPicture after decoding: logs the size, refuses a picture
// that is not RGB, cuts and resizes it and installs it.
void AcceptPicture(ConversionState& state, std::unique_ptr<PNGImage> image, const char* inputPath);

// Installs an already decoded 384 x 270 RGB picture as the working and
// pristine picture, with a zeroed result picture and zeroed line records
// (the end of loading; also how tests and benchmarks set up a state).
void InstallPicture(ConversionState& state, std::vector<uint8_t> picture);

// Rebuilds the working picture from the pristine one (sharpen, then contrast).
// Needs a loaded picture. Clears adjustPending, raises adjustRecomputePending.
void AdjustPicture(ConversionState& state);
// Fills contrastTable for an integer strength (slider value x 20).
void BuildContrastTable(ConversionState& state, int strength);

// Sprite overlay.
void SortAndGroupSprites(ConversionState& state);
void BuildSpriteGroups(ConversionState& state);
// Sprite pixels over mode-0 pixel Z of line X, inside the error diffusion:
// `current` is line X's error row, `next` line X + 1's (four floats a pixel).
void ConvertSpritePixels(ConversionState& state, int X, int Z, float* current, float* next);

// Line palettes: first pass over all lines, then the per-line pen step.
void ComputeLinePalettes(ConversionState& state);
void LinePaletteStep(ConversionState& state, int X);
// The pen step's guard: a free pen with no colour left to place breaks the
// one-to-one matching of pens and entries. Prints the guard's message on
// standard output and ends the process with status -4.
[[noreturn]] void FailPenPlacement();

// Line loop: pens, error diffusion, screen bytes and sprite pixels.
void ConvertLines(ConversionState& state);
// One mode-0 screen byte holding two pens (left pixel, right pixel).
uint8_t PackMode0Byte(int leftPen, int rightPen);

// Puts back what a pass reads before writing: all line records and the
// pixels of every sprite record to zero, so that a pass never depends on the
// passes before it.
void ResetPassRecords(ConversionState& state);

// The whole conversion pass on the current working picture, no window needed:
// reset, sort and group the sprites, sprite palettes and coverage, line
// palettes, then the line loop.
void RunConversionPass(ConversionState& state);

// Chooses the engine's vector kernels: true the AVX2 ones where the processor
// has them (the default), false the baseline ones. Results are the same to
// the bit either way; tests switch to compare. Returns whether the AVX2 ones
// are in use.
bool EngineUseWide(bool wide);

// Sprites the engine works on: spriteCount bounded to the 16 records.
inline int ActiveSpriteCount(const ConversionState& state) {
  return state.spriteCount < 0 ? 0 : (state.spriteCount > MAX_SPRITES ? MAX_SPRITES : state.spriteCount);
}

// Offset of the first byte of picture line L (0..269) in screenImage: eight
// 2048-byte blocks of 96-byte lines per half, the second half from line 136.
inline int ScreenLineOffset(int L) {
  if (L < 136) return (L % 8) * 2048 + (L / 8) * LINE_BYTES;
  return SCREEN_HALF_BYTES + ((L - 136) % 8) * 2048 + ((L - 136) / 8) * LINE_BYTES;
}

// A diffused channel value as a wanted colour: truncated toward zero and
// clamped to 0..255. Compares before converting, so a runaway or undefined
// value never reaches the integer conversion.
inline int TruncateToByte(float v) {
  if (v >= 255.0f) return 255;
  if (v > 0.0f) return static_cast<int>(v);
  return 0;
}
