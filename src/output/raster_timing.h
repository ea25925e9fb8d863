// Timing check of the raster code: a small Z80 tracer follows the build
// script's main loop with the raster code spliced in and adds up the duration
// of every instruction, counted in NOP units (1 us), so that a change to the
// emitted text that breaks the one-scanline promise of a line block shows.
//
// Failure: nothing ends the process; an instruction that cannot be timed is
// reported in the result, and the check logs every broken promise as an ERROR.
#pragma once
#include <string>
#include <vector>

#include "convert/conversion_state.h"
#include "output/z80_timing.h"

// Timing of the raster code as the target runs it, counted in NOP units
// (1 us) from the instructions the texts really contain.
struct RasterTiming {
  int blockCount = 0;              // line blocks (each starts with LD IX,nn)
  std::vector<int> blockUnits;     // duration of each block
  int mainLoopUnits = -1;          // end of the last block to the first pen store of the next frame
  std::string fault;               // an instruction that could not be timed; empty if none
};
// Follows the build script's main loop from `startLabel` with the raster code
// spliced in at its "read" line; with `readPath` given, at the one that reads
// that path (a two-frame script reads one raster code per frame).
RasterTiming MeasureRasterTiming(const std::string& rasterCode, const std::string& buildScript,
                                 const std::string& readPath = "",
                                 const std::string& startLabel = "mainloopraster");
// Times the raster code and build script as G wrote them (their texts, kept
// in memory while writing) and logs an ERROR, naming asmPath, for every broken
// promise: 268 blocks, 64 units each, and at least 64 units before the next
// frame's first pen store.
void CheckRasterTiming(const ConversionState& state, const std::string& rasterCode,
                       const std::string& buildScript);
// The logging half of CheckRasterTiming, for a timing measured elsewhere (G
// measures on a thread of its own while the files are synced).
void ReportRasterTiming(const ConversionState& state, const RasterTiming& timing);

inline constexpr int LINE_BLOCKS = PICTURE_HEIGHT - 2;  // lines 2..269
// LINE_UNITS, one scanline in NOP units, comes with the timing table.
