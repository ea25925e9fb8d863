// The status line: what the editor is doing, as a few lines of text in the
// panel's free area below the mask grid (x 768..1279, y 386..505; nothing
// else is drawn there and no click there does anything, so every control
// keeps its place). Drawn only when the platform has a text painter.
//
// The lines, in fixed places so that none moves when another empties:
//   1. the three bars, with one decimal more than the keys step
//      ("dither 0.30  sharpen 0.00  contrast 0.25");
//   2. the pass and the modes that are on ("quality pass", "two frames",
//      "detail" while the detail mask is painted);
//   3. with the heat map shown, "heat map 0" and its colour scale up to
//      "16+ CIEDE2000";
//   4. the current sprite ("sprite 3/5": the third of five; ", placed by
//      A" while it carries the automatic mark) or "no sprite";
//   5. once the editor is idle after a pass, that pass's figures
//      ("PSNR 32.41 dB, mean dE2000 3.215");
//   6. after G, until the next pass: "written: pic.cpr and the other files
//      beside it", or "G failed: " and the first ERROR it logged, on this
//      line and the next.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "convert/conversion_state.h"
#include "ui/editor_state.h"
#include "ui/text.h"

inline constexpr int STATUS_LEFT = 768;
inline constexpr int STATUS_TOP = 386;
inline constexpr int STATUS_BOTTOM = 506;  // first row below the area
inline constexpr int STATUS_TEXT_X = 776;  // where each line starts

struct StatusText {
  std::string text;
  bool scale = false;       // followed by the heat map's colour scale
  std::string afterScale;   // drawn after the scale
  bool operator==(const StatusText&) const = default;
};

// The seven lines for the state and the editor as they are. Pure.
std::vector<StatusText> StatusLines(const ConversionState& state, const EditorState& editor);

// The texts as one string, to tell whether the line must be drawn again.
std::string StatusKey(const std::vector<StatusText>& lines);

// Clears the area and draws `lines` in it with `text`.
void PaintStatusLine(const std::vector<StatusText>& lines, TextPainter& text, uint32_t* surface);
