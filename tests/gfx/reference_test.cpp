// Cross-check of loading, resize, sharpening and colour reduction against the
// reference conversions in ../shared/reference (skipped when absent): the
// sprite group palettes depend only on the resized picture under the sprite
// masks, and the palette of lines 0 and 1 only on the resized (and, for the
// sliders case, sharpened and contrast-stretched) top two lines. Any drift
// of a resized or sharpened channel by one shows up in these palettes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/libgfx_v012.h"

namespace {

namespace fs = std::filesystem;

const fs::path kReference = fs::path(VELMORA_SOURCE_DIR) / ".." / "shared" / "reference";

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Up to count triples "[r,g,b]" from the text at a '[' that opens a list of them.
std::vector<Rgb> Triples(const std::string& text, size_t at, int count) {
  std::vector<Rgb> out;
  at = text.find('[', at);
  if (at == std::string::npos) return out;
  ++at;  // inside the list
  while (int(out.size()) < count) {
    int r = 0, g = 0, b = 0, used = 0;
    if (std::sscanf(text.c_str() + at, "[%d,%d,%d]%n", &r, &g, &b, &used) != 3 || used == 0) break;
    out.push_back({uint8_t(r), uint8_t(g), uint8_t(b)});
    at += size_t(used);
    if (at < text.size() && text[at] == ',') ++at;
  }
  return out;
}

// The integer after "key": at or after position at, or -1.
int IntAfter(const std::string& text, const std::string& key, size_t at, size_t* end = nullptr) {
  const size_t k = text.find("\"" + key + "\":", at);
  if (k == std::string::npos) return -1;
  size_t p = k + key.size() + 3;
  int v = 0;
  while (p < text.size() && text[p] >= '0' && text[p] <= '9') v = v * 10 + (text[p++] - '0');
  if (end != nullptr) *end = p;
  return v;
}

// The picture as the conversion holds it: 640 x 400 is not below 1.6 : 1, so
// it is resized whole.
std::vector<uint8_t> ResizedReference() {
  const std::string path = (kReference / "ref.png").string();
  const auto img = PNGRead(path.c_str(), 1, 0);
  EXPECT_EQ(img->width, 640);
  EXPECT_EQ(img->height, 400);
  return ImageResize(img->data.data(), img->width, img->height, 384, 270);
}

struct Sprite {
  int x = 0, y = 0, group = 0;
  std::string mask;             // 512 hex digits from the starting description
  std::vector<Rgb> palette;     // group palette of the reference pass
};

std::vector<Sprite> ReferenceSprites(const std::string& name) {
  const std::string xml = Slurp(kReference / name / "start.xml");
  const std::string state = Slurp(kReference / name / "state.json");
  std::vector<Sprite> sprites;
  size_t at = state.find("\"sprites\":[");
  while (at != std::string::npos) {
    at = state.find("{\"x\":", at);
    if (at == std::string::npos) break;
    Sprite s;
    s.x = IntAfter(state, "x", at);
    s.y = IntAfter(state, "y", at);
    s.group = IntAfter(state, "group", at);
    at = state.find("\"palette\":", at);
    s.palette = Triples(state, at, 15);
    // The mask of the same position in the starting description.
    const std::string open = "<sprite x=\"" + std::to_string(s.x) + "\" y=\"" + std::to_string(s.y) + "\">";
    const size_t m = xml.find(open);
    const size_t digits = m == std::string::npos ? m : xml.find("<mask>", m);
    if (digits != std::string::npos) s.mask = xml.substr(digits + 6, 512);
    sprites.push_back(s);
    at = state.find("\"opaque\":", at);
  }
  return sprites;
}

TEST(Reference, SpriteGroupPalettesOfTheResizedPicture) {
  if (!fs::exists(kReference / "ref.png")) GTEST_SKIP() << "no reference conversions";
  const std::vector<uint8_t> picture = ResizedReference();
  for (const char* name : {"sprites", "overlap"}) {
    SCOPED_TRACE(name);
    const std::vector<Sprite> sprites = ReferenceSprites(name);
    ASSERT_FALSE(sprites.empty());
    for (int group = 0; group <= sprites.back().group; ++group) {
      // Colours under the opaque mask cells, sprite by sprite in sorted order.
      std::vector<Rgb> colours;
      const Sprite* any = nullptr;
      for (const Sprite& s : sprites) {
        if (s.group != group) continue;
        ASSERT_EQ(s.mask.size(), 512u) << "mask of sprite at " << s.x << "," << s.y;
        any = &s;
        for (int cell = 0; cell < 256; ++cell) {
          if (std::stoi(s.mask.substr(size_t(cell) * 2, 2), nullptr, 16) == 0) continue;
          const uint8_t* p = &picture[size_t(((s.y + cell / 16) * 384 + s.x + cell % 16) * 3)];
          colours.push_back({p[0], p[1], p[2]});
        }
      }
      ASSERT_NE(any, nullptr);
      std::vector<Rgb> palette(16, Rgb{0, 0, 0});
      const int n = ColorReduce(colours.data(), int(colours.size()), palette.data(), -1);
      for (int i = n; i < 15; ++i) palette[size_t(i)] = {0, 0, 0};
      palette.resize(15);
      EXPECT_EQ(palette, any->palette) << "group " << group;
    }
  }
}

// Lines 0 and 1 downsampled to mode-0 pixels (the mean of each pair, truncated)
// and interleaved, reduced to 16 colours.
std::vector<Rgb> TopPalette(const std::vector<uint8_t>& picture) {
  std::vector<Rgb> colours;
  for (int z = 0; z < 192; ++z) {
    for (int line = 0; line < 2; ++line) {
      const uint8_t* a = &picture[size_t((line * 384 + 2 * z) * 3)];
      colours.push_back({uint8_t(int((a[0] + a[3]) * 0.5)), uint8_t(int((a[1] + a[4]) * 0.5)),
                         uint8_t(int((a[2] + a[5]) * 0.5))});
    }
  }
  std::vector<Rgb> palette(16, Rgb{0, 0, 0});
  palette.resize(size_t(ColorReduce(colours.data(), int(colours.size()), palette.data(), 0)));
  return palette;
}

std::vector<Rgb> ReferenceTopPalette(const std::string& name) {
  const std::string state = Slurp(kReference / name / "state.json");
  const size_t line0 = state.find("{\"line\":0,");
  if (line0 == std::string::npos) return {};
  const int count = IntAfter(state, "paletteCount", line0);
  return Triples(state, state.find("\"firstPassPalette\":", line0), count);
}

TEST(Reference, TopLinesPaletteWithAndWithoutSharpening) {
  if (!fs::exists(kReference / "ref.png")) GTEST_SKIP() << "no reference conversions";
  const std::vector<uint8_t> picture = ResizedReference();
  EXPECT_EQ(TopPalette(picture), ReferenceTopPalette("sprites"));

  // Sliders case: sharpening 0.5 gives strength 10, contrast 0.25 gives 5,
  // a factor of 1.05 applied through a table built by repeated addition.
  std::vector<uint8_t> adjusted = ImageSharpen(picture.data(), 384, 270, 10);
  const double f = 5 / 100.0 + 1;
  double v = 128 - 128 * f;
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) {
    table[i] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : int(v)));
    v += f;
  }
  for (uint8_t& b : adjusted) b = table[b];
  EXPECT_EQ(TopPalette(adjusted), ReferenceTopPalette("sliders"));
}

}  // namespace
