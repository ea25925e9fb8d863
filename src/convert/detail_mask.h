// The detail mask: where in the picture colours matter most (faces, eyes,
// logos). One importance level per pixel of the 384 x 270 working picture,
// 0 (an ordinary pixel) to 255 (fully important), in state.detailMask; an
// empty vector is no mask at all.
//
// The quality pass and the automatic sprites weigh a pixel's colour error by
// 1 + (DETAIL_WEIGHT - 1) x level / 255, so important pixels get the line
// pens and the sprites first; the default pass does not read the mask.
//
// Saved by G beside the picture as <base>-detail.png: an 8-bit grey PNG of
// the levels, 384 x 270, read back at the next start to the same levels. A
// mask picture (velmora-convert --detail FILE, or a <base>-detail.png of
// another size) gives each pixel the largest of its R, G and B as its level
// (black: not important; any other colour is, white fully; a soft edge stays
// soft) and is framed exactly as the picture was (FrameMaskPicture).
//
// Nothing here keeps process-wide state; reading is the only part that can
// fail, with the PNG reader's or the file table's status.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "convert/conversion_state.h"
#include "util/status.h"

// Error weight of a fully important pixel against an ordinary one. Measured
// on two photographs with a face (docs/detail_mask.md), with the quality pass
// and sixteen automatic sprites: 4 lowers the error inside the mask by 14 %
// on one and 6 % on the other; 8 by 20 % and 12 %, while the rest of the
// picture pays under 4 %; 16 gains one point more inside and doubles that
// cost. 8 is the smallest weight that reaches a tenth on both.
inline constexpr float DETAIL_WEIGHT = 8.0f;

// The brush of the editor: a round stamp of full importance out to half its
// radius, fading to nothing at the radius (picture pixels).
inline constexpr int DETAIL_BRUSH_RADIUS = 8;
inline constexpr int DETAIL_BRUSH_MIN = 2;
inline constexpr int DETAIL_BRUSH_MAX = 32;

// Whether the state holds a mask with at least one important pixel.
bool HasDetail(const ConversionState& state);

// The weight of a level.
inline float DetailWeight(uint8_t level) { return 1.0f + (DETAIL_WEIGHT - 1.0f) * (level / 255.0f); }

// Weight of every picture pixel; empty when HasDetail is false.
std::vector<float> DetailPixelWeights(const ConversionState& state);

// Weight of each of the 192 mode-0 pixels of picture line L (the mean of its
// two picture pixels' weights) into `out`; all 1 without a mask.
void DetailLineWeights(const ConversionState& state, int L, float* out);

// Stamps the brush at picture point (cx, cy): painting raises each pixel to
// the brush's level there, erasing lowers it to 255 minus that. Sizes the
// mask (all 0) first when it is empty. Points outside the picture are skipped.
void StampDetail(std::vector<uint8_t>& mask, int cx, int cy, int radius, bool erase);
// Stamps along the segment from (x0, y0) to (x1, y1), every quarter radius
// and at both ends, so a quick drag leaves no gaps.
void StrokeDetail(std::vector<uint8_t>& mask, int x0, int y0, int x1, int y1, int radius, bool erase);

// Levels of a mask picture (packed RGB): the largest channel of each pixel.
std::vector<uint8_t> MaskLevels(const uint8_t* rgb, size_t pixels);

// The 384 x 270 levels of a mask picture of width x height (packed RGB),
// framed as the picture of `pictureFrame`: with the picture's own size by
// that very geometry, with another size by the same geometry scaled to it.
std::vector<uint8_t> FrameMaskPicture(const uint8_t* rgb, int width, int height, const FrameGeometry& pictureFrame);

enum class DetailSource {
  Saved,  // <base>-detail.png beside the picture: missing is no mask, unusable a WARN and no mask
  Given,  // a mask the user named: it must be readable
};

// Reads a mask file into state.detailMask (the picture must be loaded). A
// saved mask of 384 x 270 is taken as it is; any other, and every given
// mask, is framed as the picture. Fails (after the reader's ERROR) only for
// a given mask that cannot be read, with the file table's status or the PNG
// reader's (7); the state's mask is then unchanged.
Status ReadDetailMask(ConversionState& state, const std::string& path, DetailSource source);
