// The editing loop: each turn runs the head, the adjustments, the conversion
// pass or a plain redraw, and the input, and only the phases whose request
// flag is up do any work. A turn that asked for no redraw sleeps 5 ms (in the
// input phase), so an idle editor does not spin.
#include "ui/editor.h"

#include "convert/engine.h"
#include "ui/input.h"
#include "ui/preview.h"
#include "util/log.h"

namespace {

// The window has no text, so the controls are listed on the console once.
void LogControls() {
  const char* lines[] = {
      "controls: left click or drag on the picture places or moves a sprite, right click selects one",
      "controls: left click on the three bars at the top right sets dithering, sharpening, contrast",
      "controls: left click in the 16x16 grid toggles a mask cell, right click makes a region of one colour opaque",
      "controls: O and P lower and raise the dithering by 0.1, R resets it to 0.3, C recomputes",
      "controls: keypad + and - select the next and previous sprite, T shows or hides the sprite boxes",
      "controls: G writes the six output files, Escape quits",
  };
  int line = 470;
  for (const char* text : lines) LogMessage(LOG_INFO, DRIVER_MODULE, line++, "Build", "%s", text);
}

}  // namespace

void RunEditingLoop(ConversionState& state, Platform& platform) {
  LogControls();
  do {
    if (state.firstPass) {
      state.redrawPending = true;
      state.adjustPending = true;
      state.recomputePending = true;
      state.adjustRecomputePending = true;
      state.firstPass = false;
    }
    if (state.adjustPending) {
      state.adjustPending = false;
      AdjustPicture(state);  // raises adjustRecomputePending
    }
    if (state.recomputePending || state.adjustRecomputePending) {
      state.recomputePending = false;
      state.adjustRecomputePending = false;
      RunConversionPass(state);
      RenderPreview(state, platform);
    } else if (state.redrawPending) {
      RenderPreview(state, platform);
    }
    // Input, then the tail of the turn: keysReleased and the idle sleep.
    HandleInput(state, platform);
  } while (state.running);
}
