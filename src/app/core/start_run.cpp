// The start of a conversion run shared by the editor and the batch converter.
#include "app/core/start_run.h"

#include "app/core/output_paths.h"
#include "convert/engine.h"

void StartConversionRun(ConversionState& state, const char* inputPath) {
  SetOutputPaths(state, inputPath, DeriveOutputPaths(inputPath));
  LoadPicture(state, inputPath);
}
