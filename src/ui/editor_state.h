// The editing loop's own state: the requests a turn leaves for the next one
// and what the mouse and keyboard handling remember between turns. Only the
// editor (src/ui) reads or writes it; the conversion state holds what the
// user edits and what the engine computes.
#pragma once

struct EditorState {
  bool firstPass = true;                // the next turn is the first: adjust, convert, draw
  bool adjustPending = true;            // rebuild the working picture (a sharpen or contrast bar moved)
  bool recomputePending = false;        // convert again (raised by the input)
  bool adjustRecomputePending = false;  // convert again (raised after an adjustment)
  bool redrawPending = true;            // paint the window again
  bool running = true;                  // the loop goes on; Escape clears it
  bool keysReleased = false;            // no once-per-press key was held at the end of the last turn
  int showSpriteBoxes = 1;              // draw the sprite boxes over the picture; T toggles it
  int mouseMode = 0;                    // 0 none, 1 left action, 3 right action in progress
  int dragSprite = 0;                   // index + 1 of the sprite being dragged, 0 none
  int lastToggledColumn = -1;           // mask cell toggled last by a held button, -1 none
  int lastToggledRow = -1;
  bool draftShown = false;              // quality mode, but the last pass was the default one (button held)
};
