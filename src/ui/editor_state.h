// The editing loop's own state: the requests a turn leaves for the next one
// and what the mouse and keyboard handling remember between turns. Only the
// editor (src/ui) reads or writes it; the conversion state holds what the
// user edits and what the engine computes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct EditorState {
  bool firstPass = true;                // the next turn is the first: adjust, convert, draw
  bool adjustPending = true;            // rebuild the working picture (a sharpen or contrast bar moved)
  bool recomputePending = false;        // convert again (raised by the input)
  bool adjustRecomputePending = false;  // convert again (raised after an adjustment)
  bool redrawPending = true;            // paint the window again
  bool running = true;                  // the loop goes on; Escape clears it
  bool keysReleased = false;            // no once-per-press key was held at the end of the last turn
  int repeatKey = 0;                    // O or P while it is held and acting, 0 none
  uint32_t repeatDue = 0;               // platform ticks of repeatKey's next step
  int showSpriteBoxes = 1;              // draw the sprite boxes over the picture; T toggles it
  int mouseMode = 0;                    // 0 none, 1 left action, 3 right action in progress
  int dragSprite = 0;                   // index + 1 of the sprite being dragged, 0 none
  int leftActionX = -1, leftActionY = -1;  // pointer at the last left action of this press
  int lastToggledColumn = -1;           // mask cell toggled last by a held button, -1 none
  int lastToggledRow = -1;             // and its row
  int lastFilledCell = -1;              // mask cell (16 row + column) filled by the held right button, -1 none
  int framesDrawn = 0;                  // windows painted, for the log line at the end
  int passesRun = 0;                    // conversion passes run
  bool draftShown = false;              // quality mode, but the last pass was the default one (button held)
  bool autoSpritesPending = false;      // key A: place sprites before the next pass
  bool showHeatMap = false;             // key H: the preview shows each pixel's colour error
  bool heatMapCurrent = false;          // heatMap belongs to the last pass
  std::vector<double> heatMap;          // CIEDE2000 per picture pixel, filled while shown
  bool figuresPending = false;          // a pass ran whose figures are not logged yet
  int idleTurns = 0;                    // turns that slept since the last request
  // What the status line shows besides the state (ui/status_line.h).
  bool figuresShown = false;            // the figures below belong to the last pass
  double shownPsnr = 0.0;               // its PSNR, dB
  double shownMeanDeltaE = 0.0;         // its mean CIEDE2000
  int lastWrite = 0;                    // G since the last pass: 1 written, -1 failed, 0 none
  std::string writeFailure;             // a failed G's first ERROR message ("" when none was caught)
  // Key D: the buttons paint the detail mask over the preview (left paints,
  // right erases) instead of editing sprites; the preview shows the mask
  // ("detail" in the status line).
  bool paintingDetail = false;
  int brushRadius = 8;                  // detail brush radius in picture pixels ([ and ] change it)
  int paintStroke = 0;                  // 0 none, 1 painting, 2 erasing: the stroke of the held button
  int paintX = -1, paintY = -1;         // picture point of the stroke's last stamp
  int pointerX = -1, pointerY = -1;     // window point of the brush outline while painting
  std::string shownStatus;              // the status line as last drawn (StatusKey)
};
