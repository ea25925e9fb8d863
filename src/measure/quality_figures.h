// The picture-quality figures of a conversion (measured by figures.h), a
// plain record that G keeps among its results.
#pragma once

struct QualityFigures {
  double psnr = 0.0;          // dB; +infinity when the pictures are identical
  double meanDeltaE = 0.0;    // mean CIEDE2000 over all pixels
};
