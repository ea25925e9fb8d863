// Seam between the editor and the window system: the off-screen surface, the
// mouse buttons and the keys as queued, the polled pointer, a millisecond
// sleep and clock, and the text painter of the status line. The SDL2 version
// lives in sdl_platform.cpp; tests drive the editor with a scripted stand-in.
#pragma once
#include <cstdint>

inline constexpr int WINDOW_WIDTH = 1280;
inline constexpr int WINDOW_HEIGHT = 541;

// Size of the array KeyboardState returns (SDL's scancode count).
inline constexpr int KEYBOARD_STATE_SIZE = 512;
inline constexpr uint32_t MOUSE_LEFT = 1;   // bit of the button mask
inline constexpr uint32_t MOUSE_RIGHT = 4;

class TextPainter;  // ui/text.h

class Platform {
 public:
  virtual ~Platform() = default;
  // Off-screen surface: WINDOW_WIDTH x WINDOW_HEIGHT 32-bit pixels, rows of 1280.
  virtual uint32_t* LockSurface() = 0;
  virtual void UnlockSurface() = 0;
  // Copies the off-screen surface to the window and shows it.
  virtual void Present() = 0;
  // Takes what the window system has sent since the last call.
  virtual void PumpEvents() = 0;
  // Button mask (left 1, right 4) and pointer position in window coordinates.
  // The mask steps through every press and release in the order they came,
  // one change per call, so that none is lost between two turns.
  virtual uint32_t MouseState(int* x, int* y) = 0;
  // Array of KEYBOARD_STATE_SIZE entries indexed by scancode, non-zero while
  // held. Like the buttons, it steps through every press and release in the
  // order they came, one change per call (see KeyQueue in input.h); the
  // window system's repeats of a held key are not changes.
  virtual const uint8_t* KeyboardState() = 0;
  virtual void Delay(uint32_t milliseconds) = 0;
  // Milliseconds since some fixed start.
  virtual uint32_t Ticks() = 0;
  // The painter of the status line's text, owned by the platform; null when
  // there is no font (the window then shows no text).
  virtual TextPainter* Text() { return nullptr; }
};
