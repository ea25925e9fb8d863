// Output writers: what key G writes, and the sprite description read at start.
//
// G turns the state of the last conversion pass into six files: the cartridge
// build script, the raster code, two screen halves, the sprite pack and the
// sprite description (docs/outputs.md gives their contents). Each file is
// written to a staging file beside it and renamed over the output only once it
// is complete and closed (output/staged_output.h), so a G that fails half-way leaves
// the previous outputs as they were. The timing check of the raster code is
// output/raster_timing.h.
#pragma once
#include "convert/conversion_state.h"

// The whole G action on the state of the last conversion pass: build script,
// raster code, artefact warning, screens, colour count, sprite pack, sprite
// description, "done". Changes the state only by the raster code's fix-up
// swaps, artefactCount and distinctColours. A file error logs and ends the
// process with status 1; every output is then either its previous version or
// its complete new one. Writes nothing if an output path is the input path.
// Afterwards it reads the raster code back and logs an ERROR for any line
// block that does not last one scanline.
void WriteOutputs(ConversionState& state);

// The pieces of G, in its order; each ends the process on a file error.
void WriteBuildScript(const ConversionState& state);
void WriteRasterCode(ConversionState& state);   // leaves asmPath open
void WriteScreens(const ConversionState& state);
void CountColours(ConversionState& state);      // appends to asmPath and closes it
void WriteSpritePack(const ConversionState& state);
void WriteSpriteDescription(const ConversionState& state);

// Reads xmlPath into the sprite records when the file exists: positions and
// masks of at most 16 sprites (a WARN tells how many more were ignored),
// positions clamped into the picture (a WARN per clamped sprite), missing
// mask digits taken as '0'. A missing file, a file without
// a "sprites" element or one the XML reader rejects gives no sprite; a path
// that cannot be read at all ends the process through the file table.
void ReadSpriteDescription(ConversionState& state);
