// The editing loop: each turn runs the head, the adjustments, the conversion
// pass or a plain redraw, and the input, and only the phases whose request
// flag is up do any work. A turn that asked for no redraw sleeps 5 ms (in the
// input phase), so an idle editor does not spin.
#include "ui/editor.h"

#include <atomic>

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
      "controls: O / P dithering -/+ 0.1, R dithering 0.3, C convert again, T sprite boxes on/off, "
      "Q quality mode on/off",
      "controls: keypad + / - next / previous sprite, G write the files and the cartridge, Escape quit",
  };
  return lines;
}

namespace {

// Lock-free, so a signal handler may store into it.
std::atomic<int> stopRequest{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The pass sorts the sprites and keeps currentSprite on the same sprite. A
// drag moves the current sprite (a drag starts by making its sprite current,
// and a key that selects another sprite during a drag hands the drag over),
// so it follows the current sprite to its new index, when that is one of the
// records in use.
void FollowDraggedSprite(const ConversionState& state, EditorState& editor) {
  if (editor.dragSprite != 0 && state.currentSprite >= 0 && state.currentSprite < ActiveSpriteCount(state))
    editor.dragSprite = state.currentSprite + 1;
}

void LogControls() {
  int line = 470;
  for (const char* text : EditorControls()) LogMessage(LOG_INFO, DRIVER_MODULE, line++, "Build", "%s", text);
}

}  // namespace

void RequestStop(int signalNumber) { stopRequest.store(signalNumber); }

int StopRequest() { return stopRequest.load(); }

void RunEditingLoop(ConversionState& state, EditorState& editor, Platform& platform) {
  LogControls();
  do {
    if (editor.firstPass) {
      // The first turn converts from the loaded picture and the sliders,
      // exactly as the batch converter does, then draws.
      editor.firstPass = false;
      editor.adjustPending = editor.recomputePending = editor.adjustRecomputePending = false;
      RunFirstConversion(state);
      FollowDraggedSprite(state, editor);
      RenderPreview(state, editor, platform);
    } else {
      if (editor.adjustPending) {
        editor.adjustPending = false;
        AdjustPicture(state);
        editor.adjustRecomputePending = true;
      }
      // In quality mode a held button shows the quick default pass, so that
      // a drag stays smooth; the quality pass follows once it is released.
      const bool buttonHeld = editor.mouseMode != 0;
      if (editor.draftShown && !buttonHeld) editor.recomputePending = true;
      if (editor.recomputePending || editor.adjustRecomputePending) {
        editor.recomputePending = false;
        editor.adjustRecomputePending = false;
        if (state.qualityMode && !buttonHeld)
          RunQualityPass(state);
        else
          RunConversionPass(state);
        editor.draftShown = state.qualityMode && buttonHeld;
        FollowDraggedSprite(state, editor);
        RenderPreview(state, editor, platform);
      } else if (editor.redrawPending) {
        RenderPreview(state, editor, platform);
      }
    }
    // Input, then the tail of the turn: keysReleased and the idle sleep.
    HandleInput(state, editor, platform);
    if (StopRequest() != 0) editor.running = false;
  } while (editor.running);
}
