// What every front end does before its first conversion pass: output paths,
// loading and checks of the picture, buffers.
#pragma once
#include "convert/conversion_state.h"

// Derives and checks the output paths, then loads the picture into the state.
void StartConversionRun(ConversionState& state, const char* inputPath);
