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

void SetWrites(LineRecord& r, std::array<int, 4> pens, std::array<int, 4> colours);

}  // namespace outtest
