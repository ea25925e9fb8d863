// The detail mask file of G: the mask's levels as an 8-bit grey PNG, 384 x
// 270, staged like every output (docs/outputs.md).
#include <string>
#include <vector>

#include "gfx/png_write.h"
#include "output/writers.h"
#include "util/log.h"

bool WriteDetailMask(const ConversionState& state, StagedOutput& out) {
  if (!BeginOutput(out, state.detailPath)) return false;
  std::vector<uint8_t> png;
  std::string error;
  std::vector<uint8_t> levels = state.detailMask;
  levels.resize(static_cast<size_t>(PICTURE_WIDTH) * PICTURE_HEIGHT, 0);
  if (!EncodePng(levels.data(), PICTURE_WIDTH, PICTURE_HEIGHT, 1, png, error)) {
    LogMessage(LOG_ERROR, DRIVER_MODULE, 1773, "Build", "cannot encode the detail mask [%s]: %s",
               state.detailPath.c_str(), error.c_str());
    DropOutput(out);
    return false;
  }
  AppendBytes(out, png.data(), png.size());
  return CloseOutput(out);
}
