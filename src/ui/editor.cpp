// The editing loop: each turn runs the head, the adjustments, the conversion
// pass or a plain redraw, and the input, and only the phases whose request
// flag is up do any work. A turn that asked for no redraw sleeps 5 ms (in the
// input phase), so an idle editor does not spin. Key A's placement runs
// after the adjustments, on the current working picture; the heat map is
// refreshed only while it is shown; the figures of a pass are logged once
// the editor has stayed idle for a quarter of a second after it.
#include "ui/editor.h"

#include <atomic>
#include <chrono>

#include "convert/auto_sprites.h"
#include "convert/engine.h"
#include "measure/figures.h"
#include "ui/status_line.h"
#include "ui/heat_map.h"
#include "ui/input.h"
#include "ui/preview.h"
#include "util/log.h"
#include "util/test_pause.h"

const std::array<const char*, 6>& EditorControls() {
  static const std::array<const char*, 6> lines = {
      "controls: picture: left click adds a sprite or picks one (its mask made opaque), drag moves it; "
      "right click selects",
      "controls: bars at the top right: left click sets dithering, sharpening, contrast",
      "controls: mask grid: left click toggles a cell; right click makes the touching cells of that colour opaque",
      "controls: O / P dithering -/+ 0.1, R dithering 0.3, C convert again, T sprite boxes on/off, "
      "Q quality mode on/off, F two frames on/off, H colour error heat map on/off",
      "controls: keypad + / - next / previous sprite, A place sprites automatically in the free records (re-placing those it placed), "
      "G write the files and the cartridge, Escape quit",
      "controls: D paint the detail mask on/off (left paints, right erases over the picture; brush radius 8, "
      "[ / ] smaller / larger), Shift+D clear the mask",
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

// Key A: sprites in every free record, before this turn's pass.
Status PlaceSprites(ConversionState& state, EditorState& editor) {
  const auto start = std::chrono::steady_clock::now();
  const AutoSpritesReport report = PlaceAutoSprites(state, MAX_SPRITES, 0);
  if (!report.status.ok()) return report.status;
  TestPause("auto-sprites");
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  LogAutoSprites(report, took.count());
  editor.recomputePending = true;
  return Status();
}

// After a pass: the heat map follows it while shown, and its figures wait
// for the editor to be idle.
void AfterPass(const ConversionState& state, EditorState& editor) {
  editor.heatMapCurrent = false;
  editor.figuresPending = true;
  editor.figuresShown = false;
  editor.lastWrite = 0;
  editor.idleTurns = 0;
  if (editor.showHeatMap) UpdateHeatMap(state, editor);
}

// The figures of the last pass, once the editor has slept kIdleTurns turns
// of 5 ms (a quarter of a second) without a request since that pass.
constexpr int kIdleTurns = 50;

void NoteIdleTurn(const ConversionState& state, EditorState& editor) {
  if (!editor.running) return;  // the last turn logs nothing more
  if (editor.adjustPending || editor.recomputePending || editor.redrawPending || editor.autoSpritesPending) {
    editor.idleTurns = 0;
    return;
  }
  if (!editor.figuresPending || ++editor.idleTurns < kIdleTurns) return;
  const QualityFigures figures = ComputeQuality(state);
  LogMessage(LOG_INFO, DRIVER_MODULE, 1701, "Build", "figures: PSNR %.2f dB, mean dE2000 %.3f", figures.psnr,
             figures.meanDeltaE);
  editor.figuresPending = false;
  editor.figuresShown = true;
  editor.shownPsnr = figures.psnr;
  editor.shownMeanDeltaE = figures.meanDeltaE;
}

}  // namespace

void RequestStop(int signalNumber) { stopRequest.store(signalNumber); }

int StopRequest() { return stopRequest.load(); }

Status RunEditingLoop(ConversionState& state, EditorState& editor, Platform& platform) {
  LogControls();
  const uint32_t startTicks = platform.Ticks();
  do {
    if (editor.firstPass) {
      // The first turn converts from the loaded picture and the sliders,
      // exactly as the batch converter does, then draws.
      editor.firstPass = false;
      editor.adjustPending = editor.recomputePending = editor.adjustRecomputePending = false;
      if (Status s = RunFirstConversion(state); !s.ok()) return s;
      FollowDraggedSprite(state, editor);
      AfterPass(state, editor);
      RenderPreview(state, editor, platform);
      ++editor.passesRun;
      ++editor.framesDrawn;
    } else {
      if (editor.adjustPending) {
        editor.adjustPending = false;
        AdjustPicture(state);
        editor.adjustRecomputePending = true;
      }
      // In quality mode and with two frames a held button shows the quick
      // default pass, so that a drag stays smooth; the slow pass follows
      // once it is released.
      const bool buttonHeld = editor.mouseMode != 0;
      if (editor.draftShown && !buttonHeld) editor.recomputePending = true;
      if (editor.autoSpritesPending) {
        editor.autoSpritesPending = false;
        if (Status s = PlaceSprites(state, editor); !s.ok()) return s;  // raises recomputePending
      }
      if (editor.recomputePending || editor.adjustRecomputePending) {
        editor.recomputePending = false;
        editor.adjustRecomputePending = false;
        const bool slow = SelectsQualityPass(state);
        const Status pass = slow && !buttonHeld ? RunSelectedPass(state) : RunConversionPass(state);
        if (!pass.ok()) return pass;
        editor.draftShown = slow && buttonHeld;
        FollowDraggedSprite(state, editor);
        AfterPass(state, editor);
        RenderPreview(state, editor, platform);
        ++editor.passesRun;
        ++editor.framesDrawn;
      } else if (editor.redrawPending) {
        if (editor.showHeatMap && !editor.heatMapCurrent) UpdateHeatMap(state, editor);
        RenderPreview(state, editor, platform);
        ++editor.framesDrawn;
      }
    }
    // Input, then the tail of the turn: keysReleased and the idle sleep.
    HandleInput(state, editor, platform);
    if (StopRequest() != 0) editor.running = false;
    NoteIdleTurn(state, editor);
    // A status line that no longer says what it shows is drawn again.
    if (platform.Text() != nullptr && editor.running && !editor.redrawPending &&
        StatusKey(StatusLines(state, editor)) != editor.shownStatus)
      editor.redrawPending = true;
  } while (editor.running);
  // What the session cost, for the measures of the editor's load.
  LogMessage(LOG_INFO, DRIVER_MODULE, 1800, "Build", "%d frames drawn, %d conversion passes in %.1f s",
             editor.framesDrawn, editor.passesRun, (platform.Ticks() - startTicks) / 1000.0);
  return Status();
}
