// The G action: the six outputs in their fixed order, on the state of the
// last conversion pass as it stands (no recompute first). The only change to
// the state is the raster code's first-write fix-up.
#include <cstdio>

#include "convert/quality.h"
#include "output/writers.h"
#include "util/library_v046.h"

void WriteOutputs(ConversionState& state) {
  WriteBuildScript(state);
  WriteRasterCode(state);  // asmPath stays open for the colour report
  if (state.artefactCount > 0) {
    std::printf("WARNING: %d artefact%s detected\n", state.artefactCount,
                state.artefactCount > 1 ? "s" : "");
  }
  WriteScreens(state);
  CountColours(state);  // closes asmPath
  LogQualityFigures(state);  // PSNR and mean dE2000, beside the colour count
  CheckRasterTiming(state);
  WriteSpritePack(state);
  WriteSpriteDescription(state);
  LogMessage(LOG_INFO, DRIVER_MODULE, 1520, "Build", "done");
}
