// The steps of the conversion pass, for the engine's own files and its tests
// (front ends use convert/engine.h). Each step works on the state as the
// steps before it left it, in the order RunConversionPass calls them.
#pragma once
#include <array>
#include <memory>

#include "convert/engine.h"
#include "convert/pen_search.h"

// The part of LoadPicture after decoding: logs the size, refuses a picture
// that is not RGB, frames it as state.framing asks and installs it.
Status AcceptPicture(ConversionState& state, std::unique_ptr<PNGImage> image, const char* inputPath);

// The contrast lookup table for an integer strength (slider value x 20).
std::array<uint8_t, 256> BuildContrastTable(int strength);

// Puts back what a pass reads before writing: all line records and the
// pixels of every sprite record to zero, so that a pass never depends on the
// passes before it.
void ResetPassRecords(ConversionState& state);
// What every pass does first: the result picture sized, the records reset,
// the sprites sorted and grouped with their group palettes. Fails by the
// colour reduction's guard, with the message logged.
Status StartSpritePass(ConversionState& state);
// StartSpritePass, then the line palettes of the default pass; fails as it.
Status StartPass(ConversionState& state);

// Sprite overlay: sort and group, then group palettes, coverage and the
// sprite pen writes.
void SortAndGroupSprites(ConversionState& state);
Status BuildSpriteGroups(ConversionState& state);  // fails by the colour reduction's guard
// The pen tables of the sprites' palettes (pens 1..15 of each record in
// use), laid out once per pass for the line loop.
using SpritePens = std::array<PenTable, MAX_SPRITES>;
void PrepareSpritePens(const ConversionState& state, SpritePens& pens);
// Sprite pixels over mode-0 pixel Z of line X, inside the error diffusion:
// `current` is line X's error row, `next` line X + 1's (four floats a pixel).
void ConvertSpritePixels(ConversionState& state, const SpritePens& pens, int X, int Z, float* current,
                         float* next);

// Line palettes: first pass over all lines, then the per-line pen step.
Status ComputeLinePalettes(ConversionState& state);  // fails by the colour reduction's guard
Status LinePaletteStep(ConversionState& state, int X);  // fails by its own guard
// The pen step's guard: a free pen with no colour left to place breaks the
// one-to-one matching of pens and entries. Prints the guard's message on
// standard output and returns the failure (PEN_PLACEMENT_FAILURE_STATUS).
Status FailPenPlacement();
inline constexpr int PEN_PLACEMENT_FAILURE_STATUS = -4;

// Line loop: pens, error diffusion, screen bytes and sprite pixels.
Status ConvertLines(ConversionState& state);  // fails by the pen step's guard
// The same loop as written, one line and one pixel at a time with plain
// integer pen searches (literal_line_loop.cpp): the reference ConvertLines
// must equal to the bit. For tests and benchmarks; slower.
Status ConvertLinesLiterally(ConversionState& state);
// RunConversionPass with ConvertLinesLiterally as its line loop.
Status RunLiteralConversionPass(ConversionState& state);
// Mode-0 pixels at the end of a line whose screen pens the first-write
// fix-up keeps the next line's first write off.
inline constexpr int FIRST_WRITE_TAIL = 4;
// The pens those pixels of line X show on the screen (FixFirstWrites' rule).
void FirstWriteTailPens(const ConversionState& state, int X, std::array<bool, PENS>& pens);

// Records sprite group `group`'s pens from its palette: group 0's as the
// pens loaded before the picture, a later group's as the sprite pen writes
// of the eight lines from loadLine (lines outside the picture skipped).
void RecordGroupPens(ConversionState& state, int group, const std::array<Rgb, PENS>& palette, long long loadLine);

// One mode-0 screen byte holding two pens (left pixel, right pixel).
uint8_t PackMode0Byte(int leftPen, int rightPen);
// The pen of mode-0 pixel Z of a screen line, from its bytes (PackMode0Byte's
// inverse); lineBytes is the line's first byte.
int ScreenLinePen(const uint8_t* lineBytes, int Z);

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
