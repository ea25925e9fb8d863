// What every front end does before its first conversion pass: output paths,
// loading and checks of the picture, buffers.
#pragma once
#include "app/core/output_paths.h"
#include "convert/conversion_state.h"

// Derives and checks the output paths, then loads the picture into the state.
// Fails with the status of the first step that fails (its message logged).
Status StartConversionRun(ConversionState& state, const char* inputPath);
// The same with the output paths given (the batch converter's --output-dir).
Status StartConversionRun(ConversionState& state, const char* inputPath, const OutputPaths& paths);
