// The start of a conversion run shared by the editor and the batch converter.
#include "app/core/start_run.h"

#include "app/core/output_paths.h"
#include "convert/engine.h"

void StartConversionRun(ConversionState& state, const char* inputPath) {
  StartConversionRun(state, inputPath, DeriveOutputPaths(inputPath));
}

void StartConversionRun(ConversionState& state, const char* inputPath, const OutputPaths& paths) {
  SetOutputPaths(state, inputPath, paths);
  LoadPicture(state, inputPath);
}
