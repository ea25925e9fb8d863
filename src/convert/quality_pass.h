// The pixel rule of the quality pass on its own, for tests: which of a
// line's 16 pens a pixel takes. RunQualityPass (engine.h) applies the same
// rule inside its line loop and its scores; nothing else calls this.
#pragma once
#include <array>

#include "convert/records.h"

// The pen nearest `wanted` by squared RGB distance; where other pens are
// nearly as near (at most 256 more), the one of those with the least excess
// distance plus 0.45 times the squared score distance (in bytes) to `own`, the
// pixel's value before diffusion; the lowest index on equal costs. Pure;
// never fails.
int QualityPixelPen(const std::array<Rgb, PENS>& pens, Rgb wanted, Rgb own);
