// Where a loaded picture lands in the 384 x 270 working picture: which part
// of it is kept and at which place and size that part is resized, the rest
// black. The same geometry frames a detail mask exactly as its picture.
//
// The screen's ratio is 1.6 : 1 (a 768 x 480 picture maps onto the screen
// undistorted). A picture of exactly 384 x 270 is always taken as it is.
// Otherwise, by the fit (convert/framing.h):
//   Default  narrower than 1.6 : 1: its top w / 1.6 rows; wider: the whole,
//            squeezed;
//   Cut      narrower: w / 1.6 rows at the gravity (top, centre, bottom);
//            wider: h x 1.6 columns at the gravity (left, centre, right);
//   Pad      the whole picture at its ratio, as high (narrower) or as wide
//            (wider) as the screen, at the gravity along the other axis;
//            black bars in the rest;
//   Stretch  the whole, resized to the screen.
// The ratio test is done in single precision and the kept length truncated,
// as the default framing always did. Resizing is ImageResize's.
#pragma once
#include <cstdint>
#include <vector>

#include "convert/framing.h"

struct FrameGeometry {
  int sourceWidth = 0, sourceHeight = 0;  // the picture as decoded
  int cropX = 0, cropY = 0;               // top left of the part kept
  int cropWidth = 0, cropHeight = 0;      // its size (0: nothing can be kept)
  int placeX = 0, placeY = 0;             // where it goes in the working picture
  int placeWidth = 0, placeHeight = 0;    // and the size it is resized to
};

// The geometry of a width x height picture under `framing`. A picture too
// thin to keep a row or a column gets a crop of width or height 0.
FrameGeometry ComputeFrame(int width, int height, Framing framing);

// Whether the geometry changes anything: false for a picture taken as it is.
bool FrameResizes(const FrameGeometry& frame);

// The 384 x 270 packed RGB working picture of `pixels` (sourceWidth x
// sourceHeight, packed RGB, only read): the crop resized into its place, the
// rest black. Needs a geometry with a non-empty crop. Returns a new buffer.
std::vector<uint8_t> FramePixels(const uint8_t* pixels, const FrameGeometry& frame);
