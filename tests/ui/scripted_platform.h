// A stand-in for the window: an in-memory surface and a script of input
// frames. Each PumpEvents makes the next frame the polled state, so code that
// forgets to pump sees stale input. When the script runs out the stand-in
// releases everything and then holds Escape on alternate frames, which ends
// any editing loop.
#pragma once
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "ui/platform.h"

struct InputFrame {
  uint32_t buttons = 0;
  int x = 0;
  int y = 0;
  std::vector<int> keys;  // scancodes held
  uint32_t after = 0;     // milliseconds that pass before this frame (besides the sleeps)
};

// The frame, taken `milliseconds` after the previous one.
inline InputFrame Later(InputFrame frame, uint32_t milliseconds) {
  frame.after = milliseconds;
  return frame;
}

inline InputFrame Mouse(uint32_t buttons, int x, int y) { return InputFrame{buttons, x, y, {}}; }
inline InputFrame Keys(std::initializer_list<int> keys) { return InputFrame{0, 0, 0, keys}; }
inline InputFrame Idle() { return InputFrame{}; }

class ScriptedPlatform final : public Platform {
 public:
  std::vector<uint32_t> surface = std::vector<uint32_t>(WINDOW_WIDTH * WINDOW_HEIGHT, 0);
  std::deque<InputFrame> script;
  std::string calls;     // one letter per surface call: L lock, U unlock, P present
  int pumps = 0;
  int presents = 0;
  std::vector<uint32_t> delays;
  std::vector<int> presentsAtPump;  // presents seen when each frame was pumped
  int snapshotAtPump = 0;           // when set, the surface as that pump found it goes to `snapshot`
  std::vector<uint32_t> snapshot;

  void Push(const InputFrame& frame) { script.push_back(frame); }
  void Push(const InputFrame& frame, int times) {
    for (int i = 0; i < times; ++i) script.push_back(frame);
  }

  uint32_t* LockSurface() override {
    calls += 'L';
    return surface.data();
  }
  void UnlockSurface() override { calls += 'U'; }
  void Present() override {
    calls += 'P';
    ++presents;
  }
  void PumpEvents() override {
    ++pumps;
    presentsAtPump.push_back(presents);
    if (pumps == snapshotAtPump) snapshot = surface;
    if (!script.empty()) {
      current_ = script.front();
      script.pop_front();
      elapsed_ += current_.after;
    } else {
      current_ = (++afterScript_ % 2 == 0) ? InputFrame{0, 0, 0, {41}} : InputFrame{};
    }
    keys_.assign(KEYBOARD_STATE_SIZE, 0);
    for (int k : current_.keys) keys_[k] = 1;
  }
  uint32_t MouseState(int* x, int* y) override {
    *x = current_.x;
    *y = current_.y;
    return current_.buttons;
  }
  const uint8_t* KeyboardState() override { return keys_.data(); }
  void Delay(uint32_t milliseconds) override { delays.push_back(milliseconds); }
  // The script's clock: only its sleeps and the frames' `after` pass time.
  uint32_t Ticks() override {
    uint32_t sum = elapsed_;
    for (uint32_t d : delays) sum += d;
    return sum;
  }

  // The status line's painter; none unless a test sets one (not owned).
  TextPainter* text = nullptr;
  TextPainter* Text() override { return text; }

  uint32_t At(int x, int y) const { return surface[y * WINDOW_WIDTH + x]; }

 private:
  InputFrame current_;
  std::vector<uint8_t> keys_ = std::vector<uint8_t>(KEYBOARD_STATE_SIZE, 0);
  int afterScript_ = 0;
  uint32_t elapsed_ = 0;  // the `after` of the frames pumped so far
};
