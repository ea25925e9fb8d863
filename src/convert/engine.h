// The conversion engine: loading checks, image adjustments, line palettes,
// sprite overlay, dithering and screen encoding, and the whole pass.
#pragma once
#include "convert/conversion_state.h"

// Loads the picture, checks it is RGB, cuts and resizes it to 384 x 270 and
// allocates the pictures and line records. Ends the process on failure.
void LoadPicture(ConversionState& state, const char* inputPath);

// Rebuilds the working picture from the pristine one (sharpen, then contrast).
void AdjustPicture(ConversionState& state);

// Sprite overlay.
void SortAndGroupSprites(ConversionState& state);
void BuildSpriteGroups(ConversionState& state);
void ConvertSpritePixels(ConversionState& state, int X, int Z);

// Line palettes: first pass over all lines, then the per-line pen step.
void ComputeLinePalettes(ConversionState& state);
void LinePaletteStep(ConversionState& state, int X);

// Line loop: pens, error diffusion, screen bytes and sprite pixels.
void ConvertLines(ConversionState& state);

// The whole conversion pass on the current working picture, no window needed.
void RunConversionPass(ConversionState& state);
