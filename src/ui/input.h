// Mouse and keyboard handling of the editor: one call per turn of the editing
// loop turns the polled state into edits and requests for the next turn.
#pragma once
#include "convert/conversion_state.h"
#include "ui/editor_state.h"
#include "ui/platform.h"

// Scancodes of the keys the editor reads (keyboard positions, not characters).
inline constexpr int SCANCODE_A = 4;
inline constexpr int SCANCODE_C = 6;
inline constexpr int SCANCODE_F = 9;
inline constexpr int SCANCODE_G = 10;
inline constexpr int SCANCODE_H = 11;
inline constexpr int SCANCODE_O = 18;
inline constexpr int SCANCODE_P = 19;
inline constexpr int SCANCODE_Q = 20;
inline constexpr int SCANCODE_R = 21;
inline constexpr int SCANCODE_T = 23;
inline constexpr int SCANCODE_ESCAPE = 41;
inline constexpr int SCANCODE_KP_MINUS = 86;
inline constexpr int SCANCODE_KP_PLUS = 87;

// Polls the platform once and applies the mouse, then at most one key, then
// the end of the turn: mouse mode, keysReleased and the 5 ms idle sleep.
// Raises adjustPending, recomputePending or redrawPending; never draws or
// converts. Key G writes the outputs from here.
void HandleInput(ConversionState& state, EditorState& editor, Platform& platform);
