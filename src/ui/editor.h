// The editor: window seam, preview rendering, input handling and the editing loop.
#pragma once
#include <array>
#include <memory>

#include "convert/conversion_state.h"
#include "ui/editor_state.h"
#include "ui/platform.h"
#include "util/status.h"

// Opens the 1280 x 541 window and its off-screen surface with SDL2 (video,
// events and timer only). On failure prints "SDL_Init error", "SDL_CreateWindow
// error" or "SDL_CreateRGBSurface error" on standard error, shuts SDL down
// again and returns null (the editor then ends with SDL_FAILURE_STATUS). The
// platform shuts SDL down when destroyed.
std::unique_ptr<Platform> CreateSdlPlatform();
inline constexpr int SDL_FAILURE_STATUS = 1;

// The mouse actions and keys, one short line each. The window shows only the
// status line (ui/status_line.h), so the loop logs them when it starts; the
// README carries the same lines.
const std::array<const char*, 6>& EditorControls();

// Asks the editing loop to end after its current turn, as Escape does; safe
// to call from a signal handler. The number is kept for StopRequest.
void RequestStop(int signalNumber);
// The signal number given to RequestStop, 0 while none came.
int StopRequest();

// Runs the editing loop until Escape clears `running` or RequestStop
// is called. The state must hold a
// loaded picture; `editor` starts as a fresh EditorState (a first turn to
// come). Every turn that changed nothing sleeps 5 ms.
// Returns the failure of a conversion pass (its guard's message printed),
// which ends the loop at once; a failed G is not one (it is logged and
// editing goes on).
Status RunEditingLoop(ConversionState& state, EditorState& editor, Platform& platform);
