// The status line's texts and their drawing (status_line.h).
#include "ui/status_line.h"

#include <algorithm>
#include <cstdio>

#include "ui/heat_map.h"
#include "ui/platform.h"
#include "ui/preview.h"

namespace {

// snprintf ignores arguments the format does not use, so a format with one number can leave b and
// c at zero; a text longer than 159 characters is cut.
std::string Format(const char* format, double a, double b = 0.0, double c = 0.0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

std::string FileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr int kScaleWidth = 160;  // pixels of the heat map's colour scale
// That is 490 pixels from x 776, so a full line ends at 1266, inside the window.
constexpr size_t kLineCharacters = 70;  // what a line holds at 7 pixels a character

// A message on two lines, broken at the last blank that fits; what the
// second cannot hold is cut with "...".
void WrapFailure(const std::string& message, StatusText& first, StatusText& second) {
  if (message.size() <= kLineCharacters) {
    first.text = message;
    return;
  }
  // The blank may be at index 70 itself, which still leaves exactly 70 characters for the first
  // line.
  size_t cut = message.rfind(' ', kLineCharacters);
  // With no blank from index 35 on, breaking at a word would leave the first line mostly empty, so
  // the text is split at 70 even inside a word.
  if (cut == std::string::npos || cut < kLineCharacters / 2) cut = kLineCharacters;
  first.text = message.substr(0, cut);
  std::string rest = message.substr(cut < message.size() && message[cut] == ' ' ? cut + 1 : cut);
  // 67 characters and the dots make 70; the indent below brings the line to 72, or 504 pixels from
  // x 776, which ends exactly at the window's edge, 1280.
  if (rest.size() > kLineCharacters) rest = rest.substr(0, kLineCharacters - 3) + "...";
  second.text = "  " + rest;
}

}  // namespace

std::vector<StatusText> StatusLines(const ConversionState& state, const EditorState& editor) {
  std::vector<StatusText> lines(7);
  lines[0].text = Format("dither %.2f  sharpen %.2f  contrast %.2f", state.ditherStrength, state.sharpenAmount,
                         state.contrastAmount);

  std::string modes = state.qualityMode ? "quality pass" : "default pass";
  if (state.frames == 2) modes += ", two frames";
  if (editor.paintingDetail) modes += ", detail";
  lines[1].text = modes;

  if (editor.showHeatMap) {
    lines[2].text = "heat map 0";
    lines[2].scale = true;
    lines[2].afterScale = Format("%.0f+ CIEDE2000", kHeatMapFullScale);
  }

  // Clamped as in PaintPreview, so the index test below also keeps the access to sprites in
  // bounds.
  const int count = std::clamp(state.spriteCount, 0, MAX_SPRITES);
  if (count == 0) {
    lines[3].text = "no sprite";
  } else if (state.currentSprite >= 0 && state.currentSprite < count) {
    lines[3].text = "sprite " + std::to_string(state.currentSprite + 1) + "/" + std::to_string(count);
    // A placed sprite goes with the next A unless the user takes it over.
    if (state.sprites[state.currentSprite].automatic) lines[3].text += ", placed by A";
  } else {
    lines[3].text = "no sprite selected, " + std::to_string(count) + " in all";
  }

  if (editor.figuresShown)
    lines[4].text = Format("PSNR %.2f dB, mean dE2000 %.3f", editor.shownPsnr, editor.shownMeanDeltaE);

  // Positive means written, negative failed; zero leaves both lines empty.
  if (editor.lastWrite > 0)
    lines[5].text = "written: " + FileName(state.cartridgePath) + " and the other files beside it";
  else if (editor.lastWrite < 0 && editor.writeFailure.empty())
    lines[5].text = "G failed: the previous files are kept (see the console)";
  else if (editor.lastWrite < 0)
    WrapFailure("G failed: " + editor.writeFailure, lines[5], lines[6]);
  return lines;
}

std::string StatusKey(const std::vector<StatusText>& lines) {
  std::string key;
  // The \x01 lets the scale flag alone change the key, and the newline gives a text that moves to
  // another line a different key.
  for (const StatusText& line : lines) key += line.text + (line.scale ? "\x01" : "") + line.afterScale + "\n";
  return key;
}

void PaintStatusLine(const std::vector<StatusText>& lines, TextPainter& text, uint32_t* surface) {
  for (int y = STATUS_TOP; y < STATUS_BOTTOM; ++y)
    std::fill(surface + y * WINDOW_WIDTH + STATUS_LEFT, surface + (y + 1) * WINDOW_WIDTH, COLOUR_BLACK);
  const int height = std::max(1, text.LineHeight());
  int y = STATUS_TOP + 2;
  for (const StatusText& line : lines) {
    // At 15 pixels a line the seven lines end at 493; at 17 the seventh would reach 507, past the
    // area, and is dropped rather than drawn over the sprite strip.
    if (y + height > STATUS_BOTTOM) break;
    text.Draw(surface, STATUS_TEXT_X, y, WINDOW_WIDTH, line.text, COLOUR_WHITE);
    if (line.scale) {
      const int x0 = STATUS_TEXT_X + text.Width(line.text) + 6;
      for (int i = 0; i < kScaleWidth && x0 + i < WINDOW_WIDTH; ++i) {
        // Dividing by 159 gives 0 in the first column and the full scale in the last.
        const uint32_t colour = HeatMapColour(kHeatMapFullScale * i / (kScaleWidth - 1));
        for (int r = y + 2; r < y + height - 2; ++r) surface[r * WINDOW_WIDTH + x0 + i] = colour;
      }
      text.Draw(surface, x0 + kScaleWidth + 6, y, WINDOW_WIDTH, line.afterScale, COLOUR_WHITE);
    }
    y += height;
  }
}
