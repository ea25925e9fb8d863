// The font search and the SDL2_ttf painter of text.h. Glyphs are rendered
// by SDL2_ttf as an ARGB surface of one line, then blended by hand into the
// off-screen surface, so that no SDL surface of the window is needed (the
// painter also works headless, in tests).
#include <SDL2/SDL_ttf.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ui/platform.h"
#include "ui/text.h"

namespace {

// fontconfig's file for a family name, "" when it offers none. A private
// configuration, released before returning.
std::string FontconfigMatch(const char* family) {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return "";
  std::string path;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  if (pattern != nullptr) {
    // FcFontMatch expects both substitutions to have been made on the pattern: first the
    // configuration's rules, then the defaults for what is still unset.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    // This will point into the match, so the path is copied into a string before the match is
    // destroyed.
    FcChar8* file = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr)
      path = reinterpret_cast<const char*>(file);
    if (match != nullptr) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
  }
  FcConfigDestroy(config);
  return path;
}

// Keeps SDL2_ttf started while any painter lives (TTF_Init counts its calls).
class TtfTextPainter final : public TextPainter {
 public:
  // Takes over the font and one successful TTF_Init; the destructor gives both back.
  explicit TtfTextPainter(TTF_Font* font) : font_(font) {}
  ~TtfTextPainter() override {
    // The font must be closed while the library still runs, so this comes before TTF_Quit.
    TTF_CloseFont(font_);
    TTF_Quit();
  }

  int LineHeight() const override { return TTF_FontLineSkip(font_); }

  int Width(const std::string& text) const override {
    int w = 0, h = 0;
    // A text that cannot be measured counts as 0 wide, so what follows it moves left instead of
    // using an undefined width.
    return TTF_SizeUTF8(font_, text.c_str(), &w, &h) == 0 ? w : 0;
  }

  void Draw(uint32_t* surface, int x, int y, int right, const std::string& text, uint32_t colour) override {
    if (text.empty()) return;
    // The casts keep the low byte of each shift, giving red, green and blue; the alpha of the
    // colour is ignored and the text is drawn at full strength.
    const SDL_Color fg{static_cast<Uint8>(colour >> 16), static_cast<Uint8>(colour >> 8), static_cast<Uint8>(colour),
                       255};
    SDL_Surface* line = TTF_RenderUTF8_Blended(font_, text.c_str(), fg);
    if (line == nullptr) return;  // nothing drawable (SDL2_ttf says why to no one; the line stays empty)
    // A surface already in ARGB is used as it is, so argb and line may be the same pointer; the
    // clean-up below depends on telling the two cases apart.
    SDL_Surface* argb = line->format->format == SDL_PIXELFORMAT_ARGB8888
                            ? line
                            : SDL_ConvertSurfaceFormat(line, SDL_PIXELFORMAT_ARGB8888, 0);
    if (argb != nullptr && SDL_LockSurface(argb) == 0) {
      const int last = std::min(right, WINDOW_WIDTH);
      for (int r = 0; r < argb->h; ++r) {
        const int sy = y + r;
        if (sy < 0 || sy >= WINDOW_HEIGHT) continue;
        // The pitch is in bytes and may include padding, so the row is found through a byte
        // pointer before it is read as pixels.
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) + r * argb->pitch);
        for (int c = 0; c < argb->w; ++c) {
          const int sx = x + c;
          if (sx < 0 || sx >= last) continue;
          // The alpha is the glyph's coverage at this pixel; 0 leaves the background untouched.
          const uint32_t a = row[c] >> 24;
          if (a == 0) continue;
          uint32_t& out = surface[sy * WINDOW_WIDTH + sx];
          uint32_t blended = 0xFF000000u;
          for (int shift = 0; shift <= 16; shift += 8) {
            const uint32_t front = (row[c] >> shift) & 0xFF, back = (out >> shift) & 0xFF;
            // Adding 127 rounds to the nearest value: front 255 over back 100 at alpha 128 is
            // 45340 / 255 = 177.8, stored as 178 and not 177.
            blended |= ((front * a + back * (255 - a) + 127) / 255) << shift;
          }
          out = blended;
        }
      }
      SDL_UnlockSurface(argb);
    }
    // Only a converted copy is freed here; freeing an unconverted line here as well would release
    // it twice.
    if (argb != nullptr && argb != line) SDL_FreeSurface(argb);
    SDL_FreeSurface(line);
  }

 private:
  TTF_Font* font_;
};

}  // namespace

const std::vector<std::string>& DebianFontPaths() {
  static const std::vector<std::string> paths = {
      "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",         // fonts-dejavu-core
      "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf",  // fonts-liberation
      "/usr/share/fonts/truetype/freefont/FreeMono.ttf",             // fonts-freefont-ttf
      "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf",     // fonts-noto-mono
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
  };
  return paths;
}

std::string FirstReadableFile(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    struct stat info {};
    // The regular-file test is needed because fopen can succeed on a directory when opened for
    // reading; stat follows symbolic links, so a link to a font passes.
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) continue;
    std::fclose(file);
    return path;
  }
  return "";
}

std::string FindFontFile(std::string& why) {
  // Set but empty also ends the search: the empty path is skipped, nothing is found and the window
  // has no text.
  if (const char* chosen = std::getenv("VELMORA_FONT")) {
    const std::string path = FirstReadableFile({chosen});
    why = path.empty() ? std::string("VELMORA_FONT names no readable file: '") + chosen + "'"
                       : std::string("VELMORA_FONT");
    return path;
  }
  // When fontconfig offers nothing, the list holds one empty string, which FirstReadableFile
  // passes over.
  const std::string matched = FirstReadableFile({FontconfigMatch("DejaVu Sans Mono")});
  if (!matched.empty()) {
    why = "fontconfig";
    return matched;
  }
  const std::string listed = FirstReadableFile(DebianFontPaths());
  why = listed.empty() ? "fontconfig offers no font and none of the Debian paths holds one (install fonts-dejavu-core)"
                       : "the Debian paths";
  return listed;
}

std::unique_ptr<TextPainter> CreateTtfTextPainter(const std::string& fontPath, int pointSize, std::string& error) {
  if (TTF_Init() != 0) {
    error = std::string("SDL2_ttf does not start: ") + TTF_GetError();
    return nullptr;
  }
  TTF_Font* font = TTF_OpenFont(fontPath.c_str(), pointSize);
  if (font == nullptr) {
    error = "cannot open the font " + fontPath + ": " + TTF_GetError();
    // No painter exists yet to balance the TTF_Init above, so it is undone here, after
    // TTF_GetError has been copied into the message.
    TTF_Quit();
    return nullptr;
  }
  return std::make_unique<TtfTextPainter>(font);
}

std::unique_ptr<TextPainter> OpenEditorFont(int pointSize, std::string& report) {
  std::string why;
  const std::string path = FindFontFile(why);
  if (path.empty()) {
    report = why;
    return nullptr;
  }
  std::string used = path;
  std::unique_ptr<TextPainter> painter = CreateTtfTextPainter(path, pointSize, report);
  // This compares with the exact word FindFontFile stores, so the two must change together. A file
  // named by VELMORA_FONT gets no second try, and one from the Debian paths has already had its
  // turn.
  if (painter == nullptr && why == "fontconfig") {
    // fontconfig may offer a file SDL2_ttf cannot read (a bitmap font).
    used = FirstReadableFile(DebianFontPaths());
    // If no other file is found, report keeps the error of the first attempt; if a second one
    // fails too, its error replaces that.
    if (!used.empty() && used != path) painter = CreateTtfTextPainter(used, pointSize, report);
  }
  // After a successful second try report still holds the first error, so it is overwritten with
  // the file in use.
  if (painter != nullptr) report = used;
  return painter;
}
