// The editor: window seam, preview rendering, input handling and the editing loop.
#pragma once
#include <memory>

#include "convert/conversion_state.h"
#include "ui/platform.h"

// Opens the 1280 x 541 window and its off-screen surface with SDL2. On failure
// prints the SDL error line on standard error and ends the process with status 1.
std::unique_ptr<Platform> CreateSdlPlatform();

// Runs the editing loop until Escape clears `running`.
void RunEditingLoop(ConversionState& state, Platform& platform);
