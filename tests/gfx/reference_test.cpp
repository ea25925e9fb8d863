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
#include <regex>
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

// Triples "[r,g,b]" from text starting at a '[' that opens a list of them.
std::vector<Rgb> Triples(const std::string& text, size_t at, int count) {
  std::vector<Rgb> out;
  static const std::regex triple("\\[(\\d+),(\\d+),(\\d+)\\]");
  auto it = std::sregex_iterator(text.begin() + long(at), text.end(), triple);
  for (; it != std::sregex_iterator() && int(out.size()) < count; ++it) {
    out.push_back({uint8_t(std::stoi((*it)[1])), uint8_t(std::stoi((*it)[2])), uint8_t(std::stoi((*it)[3]))});
  }
  return out;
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
  static const std::regex entry("\\{\"x\":(\\d+),\"y\":(\\d+),\"group\":(\\d+),\"palette\":");
  for (auto it = std::sregex_iterator(state.begin(), state.end(), entry); it != std::sregex_iterator(); ++it) {
    Sprite s;
    s.x = std::stoi((*it)[1]);
    s.y = std::stoi((*it)[2]);
    s.group = std::stoi((*it)[3]);
    s.palette = Triples(state, size_t(it->position() + it->length()), 15);
    const std::regex mask("<sprite x=\"" + std::to_string(s.x) + "\" y=\"" + std::to_string(s.y) +
                          "\">\\s*<mask>([0-9A-Fa-f]{512})</mask>");
    std::smatch m;
    if (std::regex_search(xml, m, mask)) s.mask = m[1];
    sprites.push_back(s);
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
  static const std::regex line0("\"line\":0,\"paletteCount\":(\\d+),");
  std::smatch m;
  if (!std::regex_search(state, m, line0)) return {};
  const size_t first = state.find("\"firstPassPalette\":", size_t(m.position() + m.length()));
  return Triples(state, first, std::stoi(m[1]));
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
