// One 8-bit RGB colour, three bytes, packable into arrays that match the
// library's packed pixel buffers (R, G, B per pixel, no padding).
#pragma once
#include <cstdint>

struct Rgb {
  uint8_t r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
static_assert(sizeof(Rgb) == 3, "Rgb must pack like the pixel buffers");
