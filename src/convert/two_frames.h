// Two-frame mode: the picture as two conversions shown on alternate frames,
// which the eye averages. Each frame keeps every limit of a single frame (16
// pens for lines 0 and 1, four pen writes a line, the quality pass's timing
// rules); the sprites are shared (positions, masks and the pens of their
// pixels), each frame with sprite palettes of its own.
//
// Frame A is the quality pass of the picture P; frame B the quality pass of
// 2P - A clipped to 0..255; then each is aimed again at what the other
// leaves while the mean gets closer to P. The mean of the two frames (per
// component the average of the two stored colours) is what the preview
// shows and what the figures measure.
//
// The flicker bound: where it is on (flickerLevels >= 0), a frame's target is
// kept within flickerLevels grid levels (16 each) of the other frame's
// colours, and a pair of frames is kept only when the two colours of at
// least FLICKER_SHARE of the mode-0 pixels (both picture pixels, sprites
// included) differ by at most that many levels per component; when no
// second frame meets it, frame B is frame A and nothing flickers.
//
// Not modelled: how long a frame is shown (50 Hz each) or how the eye mixes
// them beyond the plain mean. Deterministic; nothing fails beyond the
// quality pass's own guards.
#pragma once
#include <cstdint>
#include <vector>

#include "convert/conversion_state.h"
#include "util/status.h"

inline constexpr int DEFAULT_FLICKER_LEVELS = 1;
inline constexpr int FLICKER_OFF = -1;
inline constexpr int MAX_FLICKER_LEVELS = 15;
inline constexpr double FLICKER_SHARE = 0.95;

// Both frames into state.frameResults (frame A first), frame A's results in
// the state's own fields except resultPicture, which is the mean, and
// artefactCount, which counts both frames' lines. Needs a
// loaded picture. After a failure the results are partly written.
Status RunTwoFramePass(ConversionState& state);

// The mean of two result pictures, per sample (a + b) / 2 (exact: both are
// multiples of 16).
std::vector<uint8_t> MeanPicture(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// Mode-0 pixels (192 x 270) of two result pictures whose two picture pixels
// differ by at most `levels` grid levels in every component.
int PixelsWithinFlicker(const uint8_t* a, const uint8_t* b, int levels);

// A copy of the state as one frame's files see it: frame `frame`'s results
// in the state's own fields and, for frame 1, its raster code and screens at
// the second frame's paths. A state without two frames is copied as it is.
ConversionState FrameState(const ConversionState& state, int frame);
