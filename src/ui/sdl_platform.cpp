// The window seam on SDL2: one 1280 x 541 window titled "Velmora+ v4" at
// (30, 30), its surface, and a 32-bit off-screen surface that the preview
// paints and that is copied unscaled onto the window. Input is polled. Only
// the video, events and timer subsystems are started, so that a machine
// without a sound device can still open the window.
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>

#include "convert/conversion_state.h"
#include "ui/editor.h"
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
    window_ = SDL_CreateWindow("Velmora+ v4", 30, 30, WINDOW_WIDTH, WINDOW_HEIGHT, SDL_WINDOW_SHOWN);
    if (!window_) return Fail("SDL_CreateWindow error\n");
    windowSurface_ = SDL_GetWindowSurface(window_);
    if (!windowSurface_) return Fail("SDL_CreateWindow error\n");
    // All masks zero: SDL's default 32-bit layout, red in bits 16-23.
    offscreen_ = SDL_CreateRGBSurface(0, WINDOW_WIDTH, WINDOW_HEIGHT, 32, 0, 0, 0, 0);
    if (!offscreen_ || offscreen_->pitch != WINDOW_WIDTH * 4) return Fail("SDL_CreateRGBSurface error\n");
    return true;
  }

  ~SdlPlatform() override {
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
  void PumpEvents() override { SDL_PumpEvents(); }
  uint32_t MouseState(int* x, int* y) override { return SDL_GetMouseState(x, y); }
  const uint8_t* KeyboardState() override { return SDL_GetKeyboardState(nullptr); }
  void Delay(uint32_t milliseconds) override { SDL_Delay(milliseconds); }

 private:
  bool Fail(const char* message) {
    std::fputs(message, stderr);
    return false;
  }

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
