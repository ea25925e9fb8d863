// Output writers: what key G writes, and the sprite description read at start.
//
// G turns the state of the last conversion pass into six files: the cartridge
// build script, the raster code, two screen halves, the sprite pack and the
// sprite description. Each file is written to a staging file beside it and
// renamed over the output only once it is complete and closed, so a G that
// fails half-way leaves the previous outputs as they were.
#pragma once
#include <string>
#include <vector>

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

// --- pieces shared by the writers and their tests ---------------------------

// One output and the path its bytes go to while it is being written.
struct StagedOutput {
  std::string path;       // the output itself
  std::string writePath;  // its staging file, or the output when no staging name fits
};

// Staging name beside `path`: "<path>.tmp" when that stays below the file
// table's limit, else the path with its last three characters replaced by
// '~', `tag`, '~' (same length). Empty when neither fits (a file name of
// fewer than three characters at the limit).
std::string StagingPathFor(const std::string& path, char tag);
// The staging of one output of this state; tag tells the six outputs apart.
// Falls back to writing in place when the staging name is unusable or would
// be the input picture or another output.
StagedOutput StagedFor(const ConversionState& state, const std::string& path, char tag);
// Removes a leftover staging file (or, writing in place, the old output) and
// marks the staging file as pending until FinishOutput renames it.
void BeginOutput(const StagedOutput& out);
// Appends text through the file table (line feeds stored as CR LF).
void AppendText(const StagedOutput& out, const char* text);
void AppendFormat(const StagedOutput& out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Closes the file (opened with `mode` if nothing was written yet), makes sure
// its bytes reached the disk and renames it over the output. When any of that
// fails the staging file is dropped, the previous output is kept, the failure
// is logged and the process ends with status 1, like every write failure.
void FinishOutput(const StagedOutput& out, const char* mode);

// Staging tags of the six outputs.
inline constexpr char TAG_CPR = 'c', TAG_ASM = 'a', TAG_SC1 = '1', TAG_SC2 = '2', TAG_SPR = 's',
                      TAG_XML = 'x';

// Timing of the raster code as the target runs it, counted in NOP units
// (1 us) from the instructions the texts really contain.
struct RasterTiming {
  int blockCount = 0;              // line blocks (each starts with LD IX,nn)
  std::vector<int> blockUnits;     // duration of each block
  int mainLoopUnits = -1;          // end of the last block to the first pen store of the next frame
  std::string fault;               // an instruction that could not be timed; empty if none
};
// Follows the build script's main loop with the raster code spliced in at its
// "read" line.
RasterTiming MeasureRasterTiming(const std::string& rasterCode, const std::string& buildScript);
// Reads asmPath and cprPath back and logs an ERROR for every broken promise:
// 268 blocks, 64 units each, and at least 64 units before the next frame's
// first pen store.
void CheckRasterTiming(const ConversionState& state);

inline constexpr int LINE_BLOCKS = PICTURE_HEIGHT - 2;  // lines 2..269
inline constexpr int LINE_UNITS = 64;                   // one scanline in NOP units
