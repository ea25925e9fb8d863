// Small builders shared by the engine tests: states over made-up pictures,
// sprites, and readers of what a pass left behind.
#pragma once
#include <memory>
#include <ostream>
#include <vector>

#include "convert/engine.h"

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

}  // namespace enginetest

// Lets GoogleTest print colours in failure messages.
inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}
