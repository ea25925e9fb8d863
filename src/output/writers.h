// Output writers: what key G writes, and the sprite description read at start.
//
// G turns the state of the last conversion pass into six files: the cartridge
// build script, the raster code, two screen halves, the sprite pack and the
// sprite description (docs/outputs.md gives their contents), and a seventh,
// the detail mask, when the state holds one. Each file is
// written to a staging file beside it and renamed over the output only once it
// is complete and closed (output/staged_output.h), so a G that fails half-way leaves
// the previous outputs as they were. The timing check of the raster code is
// output/raster_timing.h.
#pragma once
#include <string>

#include "convert/conversion_state.h"
#include "output/cartridge.h"
#include "convert/picture_settings.h"
#include "util/status.h"
#include "output/staged_output.h"

// The whole G action on the state of the last conversion pass: build script,
// raster code, artefact warning, screens, colour count, sprite pack, sprite
// description, detail mask (when the state holds one), "done". Changes the
// state only by distinctColours and, once a damaged description has been kept
// as "<xml>.bak", damagedDescription. The files are staged
// first and renamed over the outputs only when all are complete. Returns
// false (every failure logged as an ERROR) when an output could not be
// written or replaced: the outputs not yet renamed then keep their previous
// version, and the process goes on. Writes nothing if an output path is the
// input path. Afterwards it reads the raster code back and logs an ERROR for
// any line block that does not last one scanline. When `kept` is given, a
// successful G leaves there the bytes of the six files it wrote, by path (as
// the cartridge was assembled from them), for the outputs made from them.
[[nodiscard]] bool WriteOutputs(ConversionState& state, WrittenFiles* kept = nullptr);

// The pieces of G, in its order; each stages its file and leaves it closed,
// not renamed (false: the failure is logged, the staging file removed).
[[nodiscard]] bool WriteBuildScript(const ConversionState& state, StagedOutput& out);
// Leaves the raster code open for CountColours. The labels HSP_coordinates
// and RastaLoop carry `labelSuffix` (a two-frame build script reads two
// raster codes).
[[nodiscard]] bool WriteRasterCode(const ConversionState& state, StagedOutput& out, const char* labelSuffix = "");
[[nodiscard]] bool WriteScreens(const ConversionState& state, StagedOutput& sc1, StagedOutput& sc2);
// Counts the colours into `count` and appends the count to the raster code,
// which it closes.
[[nodiscard]] bool CountColours(const ConversionState& state, StagedOutput& asmOut, int& count);
// Distinct colours of the mode-0 pixels (even columns) of a 384 x 270 packed
// RGB picture, as CountColours reports them.
int DistinctColourCount(const std::vector<uint8_t>& resultPicture);
[[nodiscard]] bool WriteSpritePack(const ConversionState& state, StagedOutput& out);
[[nodiscard]] bool WriteSpriteDescription(const ConversionState& state, StagedOutput& out);
// The detail mask as an 8-bit grey PNG of its levels, 384 x 270
// (convert/detail_mask.h); for a state whose mask is sized.
[[nodiscard]] bool WriteDetailMask(const ConversionState& state, StagedOutput& out);
// The settings line of the description, tab first, line feed last.
std::string SettingsElement(const PictureSettings& settings);

// Largest sprite description read; a larger one is not parsed.
inline constexpr long MAX_DESCRIPTION_BYTES = 1 << 20;

// Reads xmlPath into the sprite records when the file exists: positions,
// masks and automatic marks of at most 16 sprites (a WARN tells how many
// more were ignored),
// positions clamped into the picture (a WARN per clamped sprite), missing
// mask digits taken as '0'. A missing file gives no sprite. A file that
// cannot be read, is larger than MAX_DESCRIPTION_BYTES, is rejected by the
// XML reader or has no "sprites" element gives no sprite either, with a WARN,
// and its path is kept in damagedDescription so that the next G saves it as
// "<path>.bak" before replacing it. A settings element sets the state's
// settings (PictureSettings) to the values it holds; a value not understood
// is left as the state had it, with a WARN. Fails (with the file table's status) only
// when the file table cannot read a file that was readable a moment before.
Status ReadSpriteDescription(ConversionState& state);
// The same from another description (the batch converter's --sprites).
Status ReadSpriteDescription(ConversionState& state, const std::string& path);
