// Text in the editor window: where the font comes from, and a painter that
// draws one line of text into the off-screen surface. The SDL2_ttf painter
// lives in ttf_text.cpp; tests of the status line use a stand-in.
//
// The font is looked for at run time, in this order: the file VELMORA_FONT
// names (when set, nothing else is tried, so that a run without a font can
// be asked for), fontconfig's match for "DejaVu Sans Mono" (a monospaced
// face; any font fontconfig offers for it), then a fixed list of Debian
// paths. No font found: no text, the editor runs on.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TextPainter {
 public:
  virtual ~TextPainter() = default;
  // Distance from one line's top to the next one's.
  virtual int LineHeight() const = 0;
  // Width in pixels of `text` as Draw would draw it.
  virtual int Width(const std::string& text) const = 0;
  // Draws `text` (UTF-8) with its top left corner at (x, y) in `colour`,
  // blended over what the 1280 x 541 surface holds; nothing at or right of
  // column `right`, nothing outside the surface.
  virtual void Draw(uint32_t* surface, int x, int y, int right, const std::string& text, uint32_t colour) = 0;
};

// The fixed Debian paths tried last (fonts-dejavu-core first).
const std::vector<std::string>& DebianFontPaths();

// The first of `paths` that names a regular file that can be opened for
// reading, or "" when none does.
std::string FirstReadableFile(const std::vector<std::string>& paths);

// The font file the editor uses, by the order above; `why` says where it
// came from, or why there is none (then "" is returned).
std::string FindFontFile(std::string& why);

// A painter on the font file at `pointSize`, or null when SDL2_ttf cannot
// start or open the file (`error` then says why). Owns the library's start:
// the last painter destroyed shuts it down.
std::unique_ptr<TextPainter> CreateTtfTextPainter(const std::string& fontPath, int pointSize, std::string& error);

// The editor's painter: FindFontFile's font at `pointSize` (after a file
// from fontconfig that does not open, the Debian paths). Null when there is
// none; `report` then says why, else names the font file.
std::unique_ptr<TextPainter> OpenEditorFont(int pointSize, std::string& report);
