// The conversion engine as the front ends, the writers and the editor see it:
//
//   LoadPicture        read, check and frame the picture into a state
//   InstallPicture     install an already decoded 384 x 270 picture instead
//   AdjustPicture      rebuild the working picture from the sliders
//   RunConversionPass  the whole pass: sprites, line palettes, the line loop
//   RunFirstConversion AdjustPicture then the pass qualityMode asks for: the first turn
//   RunQualityPass     the same with searched line palettes (quality_pass.h)
//   FixFirstWrites     the last step of every pass: the first-write fix-up
//   ActiveSpriteCount  how many sprite records the engine works on
//   UseWideKernels     the one switch of the vector kernels (gfx/wide_kernels.h)
//
// and, after a pass, the results in the state (conversion_state.h): the line
// records, initialPens, initialSpritePens, screenImage, resultPicture and the
// sprites' pixels and palettes.
//
// Modelled: the target picture, pens and raster writes exactly as the target
// shows them, computed headless from the working picture, the sprites and
// ditherStrength; every pass starts from the same records, so it never depends
// on the passes before it. Where sprites overlap, the lowest index is in
// front, as the hardware draws them. Sprite records are taken as they are (a
// file may hold any position): a sprite is clipped to the picture and
// spriteCount is bounded to the 16 records. Not modelled: the window, the
// outputs (src/output) and the editing loop (src/ui).
//
// Failure: nothing here ends the process. Loading fails with the file
// table's status (1) for a picture that cannot be opened or read, 7 for a
// file the PNG reader rejects and 1 for a picture that is not RGB or that the
// framing leaves without a row or column; a pass fails only by one of the two guards
// that valid records never reach (status -1 from the colour reduction, -4
// from the pen step). The message is out before the failure is returned; the
// front end ends the program with the status.
#pragma once
#include <vector>

#include "convert/conversion_state.h"
#include "convert/quality_pass.h"
#include "gfx/wide_kernels.h"
#include "util/status.h"

// Loads the picture, checks it is RGB, frames it into 384 x 270 as
// state.framing asks (convert/frame_geometry.h; the default framing cuts a
// narrower picture's bottom and squeezes a wider one), records the geometry
// in pictureFrame and allocates the pictures and line records. On failure the
// state is as before.
Status LoadPicture(ConversionState& state, const char* inputPath);

// Installs an already decoded 384 x 270 RGB picture as the working and
// pristine picture, with a zeroed result picture and zeroed line records
// (the end of loading; also how tests and benchmarks set up a state).
void InstallPicture(ConversionState& state, std::vector<uint8_t> picture);

// Rebuilds the working picture from the pristine one (sharpen, then contrast).
// Needs a loaded picture.
void AdjustPicture(ConversionState& state);

// The whole conversion pass on the current working picture, no window needed:
// reset, sort and group the sprites, sprite palettes and coverage, line
// palettes, then the line loop. Needs a loaded picture.
// After a failure the pass results are partly written.
Status RunConversionPass(ConversionState& state);

// What the editor's first turn computes, shared with the batch converter:
// the adjustments of the slider values, then RunSelectedPass.
Status RunFirstConversion(ConversionState& state);
// RunTwoFramePass (convert/two_frames.h) when frames is 2, else
// RunQualityPass when qualityMode is set, else RunConversionPass.
Status RunSelectedPass(ConversionState& state);
// Whether RunSelectedPass runs quality passes (the quality mode, or the two
// frames, each of which is one) instead of the default pass.
inline bool SelectsQualityPass(const ConversionState& state) { return state.qualityMode || state.frames == 2; }

// The screen pen of mode-0 pixel Z (0..191) of picture line X, read from
// screenImage (which must hold a pass's screen); -1 where sprites cover
// both of its picture pixels, since the line then shows no screen pen there.
int ShownScreenPen(const ConversionState& state, int X, int Z);

// The first-write fix-up (first_write_fixup.cpp), the last step of every
// pass: on lines 2..269, a first write to a pen that the last
// FIRST_WRITE_TAIL mode-0 pixels of the line above show on the screen
// trades places with the first later write to a pen they do not show; a
// line where there is none keeps its writes and counts in artefactCount.
// Reads the pass's screen and coverage; for a state set up by hand, call it
// once the screen and the writes are in place.
void FixFirstWrites(ConversionState& state);

// Sprites the engine works on: spriteCount bounded to the 16 records.
inline int ActiveSpriteCount(const ConversionState& state) {
  return state.spriteCount < 0 ? 0 : (state.spriteCount > MAX_SPRITES ? MAX_SPRITES : state.spriteCount);
}
