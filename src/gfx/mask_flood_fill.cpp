// Flood fill of a sprite's opacity mask over one colour.
//
// From the start cell (always marked), the fill spreads by horizontal and
// vertical steps to cells whose mask is 0 and whose colour equals the start
// cell's in all three bytes; marked cells, old or new, stop it. The set of
// marked cells does not depend on the visiting order, so an explicit stack
// replaces the recursion: a cell is marked when it is pushed, so each of the
// 256 cells is pushed at most once and the stack never outgrows the grid.
#include <array>
#include <cstdint>

#include "gfx/libgfx_v012.h"

void MaskFloodFill(const Rgb* pixels, uint8_t* mask, int x, int y) {
  constexpr int kSize = MASK_GRID_SIZE;
  constexpr int kCells = kSize * kSize;
  if (x < 0 || y < 0 || x >= kSize || y >= kSize) return;
  const int start = y * kSize + x;
  const Rgb colour = pixels[size_t(start)];
  mask[size_t(start)] = 1;

  std::array<int16_t, kCells> stack;
  int top = 0;
  stack[size_t(top++)] = int16_t(start);
  while (top > 0) {
    const int cell = stack[size_t(--top)];
    const int cx = cell % kSize;
    const int cy = cell / kSize;
    // Right, left, below, above.
    const int nx[4] = {cx + 1, cx - 1, cx, cx};
    const int ny[4] = {cy, cy, cy + 1, cy - 1};
    for (int d = 0; d < 4; ++d) {
      if (nx[d] < 0 || ny[d] < 0 || nx[d] >= kSize || ny[d] >= kSize) continue;
      const int n = ny[d] * kSize + nx[d];
      if (mask[size_t(n)] != 0 || !(pixels[size_t(n)] == colour)) continue;
      mask[size_t(n)] = 1;
      stack[size_t(top++)] = int16_t(n);
    }
  }
}
