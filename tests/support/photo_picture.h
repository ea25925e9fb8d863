// A deterministic photo-like 384 x 270 RGB picture for tests and benchmarks:
// a sky gradient, a tinted ground, soft round shapes, a hard-edged block,
// a striped texture and per-pixel noise, so that every line has many colours
// and neighbouring lines share most of them, as in a real photograph.
// Integer arithmetic only, so the bytes are the same on every platform.
#pragma once
#include <cstdint>
#include <vector>

namespace photo {

// Small integer hash giving noise in -amplitude..amplitude.
inline int Noise(uint32_t x, uint32_t y, uint32_t seed, int amplitude) {
  uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return static_cast<int>(h % static_cast<uint32_t>(2 * amplitude + 1)) - amplitude;
}

inline uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

inline std::vector<uint8_t> MakePhotoPicture(uint32_t seed = 1) {
  constexpr int W = 384, H = 270;
  std::vector<uint8_t> picture(W * H * 3);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      int r, g, b;
      if (y < 150) {  // sky: blue at the top, paler towards the horizon
        r = 40 + y * 120 / 150 + x / 16;
        g = 90 + y * 100 / 150;
        b = 220 - y / 5;
      } else {  // ground: green-brown, darker towards the bottom
        r = 90 + (x * 60) / W - (y - 150) / 3;
        g = 120 - (y - 150) / 2 + (x % 97) / 8;
        b = 40 + (y - 150) / 6;
      }
      // Sun: a bright soft disc.
      const int dx = x - 290, dy = y - 55;
      const int d2 = dx * dx + dy * dy;
      if (d2 < 40 * 40) {
        const int k = 255 - d2 * 255 / (40 * 40);
        r += k;
        g += k * 3 / 4;
        b -= k / 3;
      }
      // Tree crown: dark green blob with a darker core.
      const int tx = x - 80, ty = y - 140;
      if (tx * tx + 2 * ty * ty < 50 * 50) {
        r = r / 3;
        g = g / 2 + 20;
        b = b / 3;
        if (tx * tx + 2 * ty * ty < 25 * 25) g -= 30;
      }
      // House: a hard-edged red block with a window texture.
      if (x >= 170 && x < 250 && y >= 120 && y < 200) {
        r = 180;
        g = 50 + ((x / 4 + y / 4) % 2) * 30;
        b = 40;
        if (x >= 190 && x < 214 && y >= 140 && y < 170) {
          r = 230 - (y - 140) * 2;
          g = 220 - (y - 140) * 2;
          b = 120;
        }
      }
      // Fence: fine vertical stripes near the bottom.
      if (y >= 225 && y < 250 && (x % 6) < 2) {
        r = 235;
        g = 230;
        b = 210;
      }
      const int n = Noise(x, y, seed, 10);
      picture[(y * W + x) * 3 + 0] = Clamp(r + n);
      picture[(y * W + x) * 3 + 1] = Clamp(g + n + Noise(x, y, seed + 1, 4));
      picture[(y * W + x) * 3 + 2] = Clamp(b + n);
    }
  }
  return picture;
}

}  // namespace photo
