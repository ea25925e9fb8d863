// The editing loop: each turn runs the head, the adjustments, the conversion
// pass or a plain redraw, and the input, and only the phases whose request
// flag is up do any work. A turn that asked for no redraw sleeps 5 ms (in the
// input phase), so an idle editor does not spin.
#include "ui/editor.h"

#include "convert/engine.h"
#include "ui/input.h"
#include "ui/preview.h"
#include "util/log.h"

const std::array<const char*, 5>& EditorControls() {
  static const std::array<const char*, 5> lines = {
      "controls: picture: left click adds a sprite or picks one (its mask made opaque), drag moves it; "
      "right click selects",
      "controls: bars at the top right: left click sets dithering, sharpening, contrast",
      "controls: mask grid: left click toggles a cell; right click makes the touching cells of that colour opaque",
      "controls: O / P dithering -/+ 0.1, R dithering 0.3, C convert again, T sprite boxes on/off",
      "controls: keypad + / - next / previous sprite, G write the six files, Escape quit",
  };
  return lines;
}

namespace {

void LogControls() {
  int line = 470;
  for (const char* text : EditorControls()) LogMessage(LOG_INFO, DRIVER_MODULE, line++, "Build", "%s", text);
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
