// The pixel rule of the quality pass on its own, for tests: which of a
// line's 16 pens a pixel takes. RunQualityPass (engine.h) applies the same
// rule inside its line loop and its scores; nothing else calls this.
#pragma once
#include <array>

#include "convert/records.h"

// The pen nearest `wanted` by squared RGB distance; among pens exactly as
// near, the one nearest `own` (the pixel's value before diffusion) in the
// pass's score space, the lowest index if still tied. Pure; never fails.
int QualityPixelPen(const std::array<Rgb, PENS>& pens, Rgb wanted, Rgb own);
