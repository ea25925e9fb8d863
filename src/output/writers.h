// Output writers: what key G writes, and the sprite description read at start.
#pragma once
#include "convert/conversion_state.h"

// The whole G action on the state of the last conversion pass.
void WriteOutputs(ConversionState& state);

void WriteBuildScript(const ConversionState& state);
void WriteRasterCode(ConversionState& state);   // leaves asmPath open
void WriteScreens(const ConversionState& state);
void CountColours(ConversionState& state);      // appends to asmPath and closes it
void WriteSpritePack(const ConversionState& state);
void WriteSpriteDescription(const ConversionState& state);

// Reads xmlPath into the sprite records when the file exists.
void ReadSpriteDescription(ConversionState& state);
