// The window seam on SDL2: one 1280 x 541 window titled "Velmora+ v4" at
// (30, 30), its surface, and a 32-bit off-screen surface that the preview
// paints and that is copied unscaled onto the window. Only
// the video, events and timer subsystems are started, so that a machine
// without a sound device can still open the window. The buttons and keys come
// from the event queue (see PumpEvents); the pointer position is polled.
// The status line's font is opened with the window (ui/text.h); without one
// a WARN says why and the window shows no text.
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "convert/conversion_state.h"
#include "ui/editor.h"
#include "ui/input.h"
#include "ui/text.h"
#include "util/log.h"

namespace {

class SdlPlatform final : public Platform {
 public:
  // Sets SDL up; false after printing which step failed (what was made is
  // released by the destructor).
  bool Open() {
    // SIGINT and SIGTERM are the front end's: SDL would turn them into a
    // quit event the editor does not read.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) return Fail("SDL_Init error\n");
    // Without a display SDL falls back to a driver that shows nothing; the
    // editor would then run with no window. Only asked for by name (tests) is
    // such a driver used.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (SDL_getenv("SDL_VIDEODRIVER") == nullptr && driver != nullptr &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
      LogMessage(LOG_ERROR, DRIVER_MODULE, 1758, "Build",
                 "no display to open the window on (SDL chose its '%s' video driver): set "
                 "DISPLAY, or use velmora-convert without a window",
                 driver);
      return Fail("");
    }
    // The window surface as a plain shared-memory image rather than a texture
    // of an SDL renderer: with a software display (Xvfb, a remote X server) the
    // renderer is a software OpenGL that costs several times the CPU of a
    // drag and tens of megabytes. Set with normal priority, so the
    // SDL_FRAMEBUFFER_ACCELERATION environment variable still decides.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    window_ = SDL_CreateWindow("Velmora+ v4", 30, 30, WINDOW_WIDTH, WINDOW_HEIGHT, SDL_WINDOW_SHOWN);
    if (!window_) return Fail("SDL_CreateWindow error\n");
    windowSurface_ = SDL_GetWindowSurface(window_);
    if (!windowSurface_) return Fail("SDL_CreateWindow error\n");
    // All masks zero: SDL's default 32-bit layout, red in bits 16-23.
    offscreen_ = SDL_CreateRGBSurface(0, WINDOW_WIDTH, WINDOW_HEIGHT, 32, 0, 0, 0, 0);
    if (!offscreen_ || offscreen_->pitch != WINDOW_WIDTH * 4) return Fail("SDL_CreateRGBSurface error\n");
    std::string report;
    text_ = OpenEditorFont(kFontPoints, report);
    if (!text_) {
      LogMessage(LOG_WARN, DRIVER_MODULE, 1771, "Build", "no font for the status line (%s): the window shows no text",
                 report.c_str());
    }
    return true;
  }

  ~SdlPlatform() override {
    text_.reset();
    if (offscreen_) SDL_FreeSurface(offscreen_);
    if (window_) SDL_DestroyWindow(window_);
    // SDL_Quit also after a failed SDL_Init, as the set-up always ended.
    SDL_Quit();
  }

  uint32_t* LockSurface() override {
    SDL_LockSurface(offscreen_);
    return static_cast<uint32_t*>(offscreen_->pixels);
  }
  void UnlockSurface() override { SDL_UnlockSurface(offscreen_); }
  void Present() override {
    SDL_UpperBlit(offscreen_, nullptr, windowSurface_, nullptr);
    SDL_UpdateWindowSurface(window_);
  }
  // Drains the queue (the editor reads no other event; the close button is
  // not looked at) and keeps every change of the button mask and of the keys
  // in order; the repeats of a held key are left out.
  void PumpEvents() override {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      if ((event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) && event.key.repeat == 0) {
        if (event.type == SDL_KEYDOWN) keys_.Press(event.key.keysym.scancode);
        else keys_.Release(event.key.keysym.scancode);
        continue;
      }
      if (event.type != SDL_MOUSEBUTTONDOWN && event.type != SDL_MOUSEBUTTONUP) continue;
      const uint32_t bit = SDL_BUTTON(event.button.button);
      uint32_t next = changes_.empty() ? buttons_ : changes_.back();
      next = event.type == SDL_MOUSEBUTTONDOWN ? next | bit : next & ~bit;
      if (changes_.size() < kMaxChanges) changes_.push_back(next);
      else changes_.back() = next;  // a flood: keep the latest mask
    }
  }
  // The buttons as of the oldest change not yet reported, else as they are:
  // each press and each release is seen by one turn at least, even when both
  // came between two turns, and a release is never lost to a poll.
  uint32_t MouseState(int* x, int* y) override {
    SDL_GetMouseState(x, y);
    if (!changes_.empty()) {
      buttons_ = changes_.front();
      changes_.pop_front();
    }
    return buttons_;
  }
  // The keys as of the oldest change not yet reported, else as they are.
  const uint8_t* KeyboardState() override { return keys_.Next(); }
  void Delay(uint32_t milliseconds) override { SDL_Delay(milliseconds); }
  uint32_t Ticks() override { return SDL_GetTicks(); }
  TextPainter* Text() override { return text_.get(); }

 private:
  bool Fail(const char* message) {
    std::fputs(message, stderr);
    return false;
  }

  static constexpr size_t kMaxChanges = 64;
  static constexpr int kFontPoints = 12;  // DejaVu Sans Mono: 7 pixels a character, 15 a line
  std::unique_ptr<TextPainter> text_;    // null without a font
  std::deque<uint32_t> changes_;  // button masks after each queued press or release
  uint32_t buttons_ = 0;          // the mask last reported
  KeyQueue keys_;                 // presses and releases not yet reported
  SDL_Window* window_ = nullptr;
  SDL_Surface* windowSurface_ = nullptr;
  SDL_Surface* offscreen_ = nullptr;
};

static_assert(KEYBOARD_STATE_SIZE == SDL_NUM_SCANCODES);
static_assert(MOUSE_LEFT == SDL_BUTTON_LMASK && MOUSE_RIGHT == SDL_BUTTON_RMASK);

}  // namespace

std::unique_ptr<Platform> CreateSdlPlatform() {
  auto platform = std::make_unique<SdlPlatform>();
  if (!platform->Open()) return nullptr;  // destroyed here: SDL is shut down again
  return platform;
}
