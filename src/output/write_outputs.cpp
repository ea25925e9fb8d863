// The G action: the six outputs in their fixed order, on the state of the
// last conversion pass as it stands (no recompute first). The only change to
// the state is the raster code's first-write fix-up.
#include <cstdio>
#include <string>

#include "convert/quality.h"
#include "output/writers.h"
#include "output/raster_timing.h"
#include "util/library_v046.h"

namespace {

// The start refuses such paths; this keeps G from ever replacing the picture
// even for a state set up some other way.
bool ReplacesInput(const ConversionState& state) {
  for (const std::string* path : {&state.sprPath, &state.xmlPath, &state.cprPath, &state.asmPath,
                                  &state.sc1Path, &state.sc2Path}) {
    if (*path == state.inputPath) {
      LogMessage(LOG_ERROR, DRIVER_MODULE, 1455, "Build",
                 "output [%s] would replace the input picture, nothing written", path->c_str());
      return true;
    }
  }
  return false;
}

}  // namespace

void WriteOutputs(ConversionState& state) {
  if (ReplacesInput(state)) return;
  WriteBuildScript(state);
  WriteRasterCode(state);  // asmPath stays open for the colour report
  if (state.artefactCount > 0) {
    std::printf("WARNING: %d artefact%s detected\n", state.artefactCount,
                state.artefactCount > 1 ? "s" : "");
  }
  WriteScreens(state);
  CountColours(state);  // closes asmPath
  LogQualityFigures(state);  // PSNR and mean dE2000, beside the colour count
  WriteSpritePack(state);
  WriteSpriteDescription(state);
  // Last, so that the user's sprite work is saved before anything optional.
  CheckRasterTiming(state);
  LogMessage(LOG_INFO, DRIVER_MODULE, 1520, "Build", "done");
}
