// Small builders shared by the engine tests: states over made-up pictures,
// sprites, and readers of what a pass left behind.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "convert/engine_internal.h"

namespace enginetest {

inline std::vector<uint8_t> SolidPicture(Rgb colour) {
  std::vector<uint8_t> picture(PICTURE_BYTES);
  for (int i = 0; i < PICTURE_WIDTH * PICTURE_HEIGHT; ++i) {
    picture[i * 3 + 0] = colour.r;
    picture[i * 3 + 1] = colour.g;
    picture[i * 3 + 2] = colour.b;
  }
  return picture;
}

inline void SetPixel(std::vector<uint8_t>& picture, int x, int y, Rgb colour) {
  uint8_t* p = picture.data() + (y * PICTURE_WIDTH + x) * 3;
  p[0] = colour.r;
  p[1] = colour.g;
  p[2] = colour.b;
}

inline Rgb PixelAt(const std::vector<uint8_t>& picture, int x, int y) {
  const uint8_t* p = picture.data() + (y * PICTURE_WIDTH + x) * 3;
  return Rgb{p[0], p[1], p[2]};
}

// A state as it stands after loading: the picture installed, sliders at their
// start values.
inline std::unique_ptr<ConversionState> MakeState(std::vector<uint8_t> picture) {
  auto state = std::make_unique<ConversionState>();
  InstallPicture(*state, std::move(picture));
  return state;
}

// Appends a sprite with a fully opaque mask; returns its index.
inline int AddSprite(ConversionState& state, int x, int y) {
  SpriteRecord& sprite = state.sprites[state.spriteCount];
  sprite.x = x;
  sprite.y = y;
  sprite.mask.fill(1);
  return state.spriteCount++;
}

// Start of line L in screenImage, written out from the layout: eight
// 2048-byte blocks of 96-byte lines per 16 KB half, the second half from 136.
inline int ExpectedLineStart(int L) {
  const int half = L < 136 ? 0 : 1;
  const int l = L - 136 * half;
  return 16384 * half + (l % 8) * 2048 + (l / 8) * 96;
}

// Pen of mode-0 pixel Z of line L read back from screenImage.
inline int ScreenPen(const ConversionState& state, int L, int Z) {
  const uint8_t byte = state.screenImage[ExpectedLineStart(L) + Z / 2];
  const int shift = (Z & 1) ? 0 : 1;  // the right pixel uses the lower bit of each pair
  return ((byte >> (6 + shift)) & 1) | (((byte >> (2 + shift)) & 1) << 1) |
         (((byte >> (4 + shift)) & 1) << 2) | (((byte >> (0 + shift)) & 1) << 3);
}

// What every pass must leave behind, sprites or not:
// - lines 0 and 1 have no pen writes; every later line has four writes to
//   pen registers, and applying them to the line above gives the line's pens;
// - initialPens are line 0's pens;
// - screenImage decodes through each line's pens to resultPicture wherever
//   no sprite covers a picture pixel, and every such pen is below the line's
//   colour count (or 0 when it has none);
// - every covered pixel shows the covering sprite's pixel, a colour of its
//   palette's pens.
// A photo of tests/data/photos loaded as the program loads it, its log
// swallowed; a failed load fails the test (the state is then empty).
inline std::unique_ptr<ConversionState> LoadPhoto(const std::string& name) {
  auto state = std::make_unique<ConversionState>();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(LoadPicture(*state, (std::string(VELMORA_SOURCE_DIR) + "/tests/data/photos/" + name).c_str()).ok());
  testing::internal::GetCapturedStdout();
  return state;
}

inline ::testing::AssertionResult PassInvariantsHold(const ConversionState& state) {
  const auto& lines = state.lineRecords;
  for (int p = 0; p < PENS; ++p)
    if (state.initialPens[p] != colourWord(lines[0].palette[p]))
      return ::testing::AssertionFailure() << "initial pen " << p;
  for (int L = 0; L < 2; ++L)
    for (int w = 0; w < 4; ++w)
      if (lines[L].rasterAddress[w] != 0 || lines[L].rasterColour[w] != 0)
        return ::testing::AssertionFailure() << "line " << L << " has a pen write";
  if (lines[1].palette != lines[0].palette) return ::testing::AssertionFailure() << "line 1 pens";
  for (int L = 2; L < PICTURE_HEIGHT; ++L) {
    std::array<Rgb, PENS> pens = lines[L - 1].palette;
    std::array<int32_t, PENS> words{};
    for (int p = 0; p < PENS; ++p) words[p] = colourWord(pens[p]);
    for (int w = 0; w < 4; ++w) {
      const int address = lines[L].rasterAddress[w];
      if (address < PEN_REGISTER || address > PEN_REGISTER + 30 || (address & 1))
        return ::testing::AssertionFailure() << "line " << L << " write " << w << " address " << address;
      words[(address - PEN_REGISTER) / 2] = lines[L].rasterColour[w];
    }
    for (int p = 0; p < PENS; ++p)
      if (words[p] != colourWord(lines[L].palette[p]))
        return ::testing::AssertionFailure() << "line " << L << " pen " << p << " not reached by the writes";
    int changed = 0;
    for (int p = 0; p < PENS; ++p) changed += pens[p] == lines[L].palette[p] ? 0 : 1;
    if (changed > 4) return ::testing::AssertionFailure() << "line " << L << " changes " << changed << " pens";
  }
  for (int L = 0; L < PICTURE_HEIGHT; ++L) {
    const LineRecord& line = lines[L];
    for (int Z = 0; Z < MODE0_PIXELS; ++Z) {
      const int pen = ScreenPen(state, L, Z);
      const bool full = line.coverage[2 * Z] && line.coverage[2 * Z + 1];
      if (full && pen != 0) return ::testing::AssertionFailure() << "covered pixel " << Z << " of line " << L;
      for (int x = 2 * Z; x < 2 * Z + 2; ++x) {
        const Rgb shown = PixelAt(state.resultPicture, x, L);
        const int s = line.coverage[x];
        if (s == 0) {
          if (shown != line.palette[pen])
            return ::testing::AssertionFailure() << "pixel " << x << "," << L << " is not its pen";
          continue;
        }
        const SpriteRecord& sprite = state.sprites[s - 1];
        const long long r = static_cast<long long>(L) - sprite.y, c = static_cast<long long>(x) - sprite.x;
        if (r < 0 || r >= SPRITE_SIZE || c < 0 || c >= SPRITE_SIZE || !sprite.mask[r * SPRITE_SIZE + c])
          return ::testing::AssertionFailure() << "coverage " << s << " outside its sprite at " << x << "," << L;
        if (shown != sprite.pixels[r * SPRITE_SIZE + c])
          return ::testing::AssertionFailure() << "pixel " << x << "," << L << " is not its sprite's pixel";
        bool inPalette = false;
        for (int k = 0; k < PENS - 1; ++k) inPalette |= sprite.palette[k] == shown;
        if (!inPalette) return ::testing::AssertionFailure() << "sprite colour not a pen at " << x << "," << L;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace enginetest

// Lets GoogleTest print colours in failure messages.
inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}
