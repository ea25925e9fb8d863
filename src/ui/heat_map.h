// The error heat map of the preview: each picture pixel's CIEDE2000
// difference between the working picture and the converted picture, shown on
// a perceptual colour scale (dark violet for no difference through blue and
// green to yellow at kHeatMapFullScale and above).
//
// Not modelled: a legend or figures on the map (the status line shows the
// scale and the figures), and
// any measure but CIEDE2000 of single pixels. The map is the editor's
// (EditorState::heatMap); the drawing code reads it.
#pragma once
#include <cstdint>

#include "convert/conversion_state.h"
#include "ui/editor_state.h"

// Difference at which the scale reaches its last colour.
inline constexpr double kHeatMapFullScale = 16.0;

// Surface colour of a difference (negative and non-finite values count as 0).
// Pure; never fails.
uint32_t HeatMapColour(double deltaE);

// Fills editor.heatMap from the state's last pass and marks it current.
// Needs a loaded picture and a result of the same size; never fails.
void UpdateHeatMap(const ConversionState& state, EditorState& editor);
