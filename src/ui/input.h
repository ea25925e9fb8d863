// Mouse and keyboard handling of the editor: one call per turn of the editing
// loop turns the polled state into edits and requests for the next turn.
#pragma once
#include <array>
#include <cstdint>
#include <deque>

#include "convert/conversion_state.h"
#include "ui/editor_state.h"
#include "ui/platform.h"

// Scancodes of the keys the editor reads (keyboard positions, not characters).
inline constexpr int SCANCODE_A = 4;
inline constexpr int SCANCODE_C = 6;
inline constexpr int SCANCODE_D = 7;
inline constexpr int SCANCODE_F = 9;
inline constexpr int SCANCODE_G = 10;
inline constexpr int SCANCODE_H = 11;
inline constexpr int SCANCODE_O = 18;
inline constexpr int SCANCODE_P = 19;
inline constexpr int SCANCODE_Q = 20;
inline constexpr int SCANCODE_R = 21;
inline constexpr int SCANCODE_T = 23;
inline constexpr int SCANCODE_ESCAPE = 41;
inline constexpr int SCANCODE_LEFTBRACKET = 47;
inline constexpr int SCANCODE_RIGHTBRACKET = 48;
inline constexpr int SCANCODE_LSHIFT = 225;
inline constexpr int SCANCODE_RSHIFT = 229;
inline constexpr int SCANCODE_KP_MINUS = 86;
inline constexpr int SCANCODE_KP_PLUS = 87;

// O and P step the dithering once when pressed, then, held, once every
// KEY_REPEAT_INTERVAL_MS from KEY_REPEAT_DELAY_MS after the press on.
inline constexpr uint32_t KEY_REPEAT_DELAY_MS = 400;
inline constexpr uint32_t KEY_REPEAT_INTERVAL_MS = 100;

// The keyboard as the window system's presses and releases leave it, one
// change at a time: each press and each release gives the next state, and
// Next hands the states out one per call, so a key tapped between two turns
// of the editing loop is seen held by one turn and released by the next. The
// platform's own repeats of a held key are no change. Holds at most
// kMaxChanges states not handed out; a flood beyond that lands in the last.
class KeyQueue {
 public:
  // Scancodes outside 0..KEYBOARD_STATE_SIZE-1 are ignored.
  void Press(int scancode) { Change(scancode, 1); }
  void Release(int scancode) { Change(scancode, 0); }
  // The keys (KEYBOARD_STATE_SIZE entries, non-zero while held) as of the
  // oldest change not handed out yet, else as they are now. Valid until the
  // next call.
  const uint8_t* Next();
  size_t Waiting() const { return changes_.size(); }

 private:
  using Keys = std::array<uint8_t, KEYBOARD_STATE_SIZE>;
  static constexpr size_t kMaxChanges = 64;
  void Change(int scancode, uint8_t held);
  std::deque<Keys> changes_;  // the state after each change not handed out
  Keys current_{};            // the state last handed out
};

// Polls the platform once and applies the mouse, then at most one key, then
// the end of the turn: mouse mode, keysReleased and the 5 ms idle sleep.
// Raises adjustPending, recomputePending or redrawPending; never draws or
// converts. Key G writes the outputs from here.
void HandleInput(ConversionState& state, EditorState& editor, Platform& platform);
