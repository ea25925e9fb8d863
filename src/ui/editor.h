// The editor: window seam, preview rendering, input handling and the editing loop.
#pragma once
#include <array>
#include <memory>

#include "convert/conversion_state.h"
#include "ui/editor_state.h"
#include "ui/platform.h"

// Opens the 1280 x 541 window and its off-screen surface with SDL2 (video,
// events and timer only). On failure prints "SDL_Init error", "SDL_CreateWindow
// error" or "SDL_CreateRGBSurface error" on standard error and ends the process
// with status 1. The platform shuts SDL down when destroyed.
std::unique_ptr<Platform> CreateSdlPlatform();

// The mouse actions and keys, one short line each. The window has no text, so
// the loop logs them when it starts; the README carries the same lines.
const std::array<const char*, 5>& EditorControls();

// Asks the editing loop to end after its current turn, as Escape does; safe
// to call from a signal handler. The number is kept for StopRequest.
void RequestStop(int signalNumber);
// The signal number given to RequestStop, 0 while none came.
int StopRequest();

// Runs the editing loop until Escape clears `running` or RequestStop
// is called. The state must hold a
// loaded picture; `editor` starts as a fresh EditorState (a first turn to
// come). Every turn that changed nothing sleeps 5 ms.
void RunEditingLoop(ConversionState& state, EditorState& editor, Platform& platform);
