// The quality pass, and its pixel rule on its own for tests.
#pragma once
#include <array>

#include "convert/conversion_state.h"
#include "convert/records.h"
#include "util/status.h"

// The quality pass: the same sprites, limits and six files as
// RunConversionPass, with line palettes found by a search (better figures,
// slower), serpentine diffusion, and pen writes that keep the end of each
// line safe whatever the machine's exact raster phase. Needs a loaded
// picture. Deterministic; reads and writes only `state`.
Status RunQualityPass(ConversionState& state);

// Which of a line's 16 pens a pixel takes (RunQualityPass applies the same
// rule inside its line loop and its scores; nothing else calls this): the
// pen nearest `wanted` by squared RGB distance; where other pens are nearly
// as near (at most 256 more), the one of those with the least excess
// distance plus 0.45 times the squared score distance (in bytes) to `own`,
// the pixel's value before diffusion; the lowest index on equal costs. Pure;
// never fails.
int QualityPixelPen(const std::array<Rgb, PENS>& pens, Rgb wanted, Rgb own);
