// Golden texts of the output writer tests: a small fixed state with known
// pen writes, a swap, an artefact and a sprite-pen line, and the files the
// writers must make of it, built from the prescribed texts rather than from
// the writers' code.
#pragma once
#include <array>
#include <memory>
#include <string>

#include "convert/conversion_state.h"

namespace outtest {

// Lines 2..5 carry the cases (2: plain example block, 3: first two writes
// exchanged, 4: an artefact, 5: sprite pens); two sprites, 368/254 with its
// top-left pixel opaque in palette entry 4, and 10/20 fully opaque in entry 0.
std::unique_ptr<ConversionState> FixedState();
// The raster code of FixedState after G (LF line ends; `colours` distinct
// colours reported at the end).
std::string FixedRasterCode(int colours);
// The build script for outputs named <base>.asm, <base>.spr, ... (LF line ends).
std::string BuildScriptFor(const std::string& base);

// Writes pen into mode-0 pixel z of picture line `line` of a 32 KB screen:
// 2048-byte blocks of 96-byte lines, the second half from line 136; the
// left pixel's pen bits 0..3 at bits 7, 3, 5, 1, the right pixel's one lower.
void PutPen(uint8_t* screen, int line, int z, int pen);

// The screen pens at the end of every line that the fixed state's fix-up
// cases need (pen 1 ending line 2, pens 8..11 ending line 3, pen 0 elsewhere).
void SetFixedTails(uint8_t* screen);

void SetWrites(LineRecord& r, std::array<int, 4> pens, std::array<int, 4> colours);

}  // namespace outtest
