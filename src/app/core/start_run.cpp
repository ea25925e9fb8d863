// The start of a conversion run shared by the editor and the batch converter.
#include "app/core/start_run.h"

#include "app/core/output_paths.h"
#include "convert/engine.h"

Status StartConversionRun(ConversionState& state, const char* inputPath) {
  return StartConversionRun(state, inputPath, DeriveOutputPaths(inputPath));
}

Status StartConversionRun(ConversionState& state, const char* inputPath, const OutputPaths& paths) {
  if (Status s = SetOutputPaths(state, inputPath, paths); !s.ok()) return s;
  return LoadPicture(state, inputPath);
}
