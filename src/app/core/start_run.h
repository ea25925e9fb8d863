// What every front end does before its first conversion pass: output paths,
// the sprite description with the picture's settings, the command line's
// settings over them, loading and checks of the picture, buffers.
#pragma once
#include <string>

#include "app/core/output_paths.h"
#include "convert/conversion_state.h"
#include "convert/picture_settings.h"

// Derives and checks the output paths, reads the description G writes
// (xmlPath), then loads the picture into the state. Fails with the status of
// the first step that fails (its message logged).
Status StartConversionRun(ConversionState& state, const char* inputPath);
// The same with the output paths given (the batch converter's --output-dir).
Status StartConversionRun(ConversionState& state, const char* inputPath, const OutputPaths& paths);
// The same reading the sprites and settings from `descriptionPath` (empty:
// xmlPath; the batch converter's --sprites), then applying the settings the
// command line gave over the stored ones, before the picture is loaded with
// the framing that results. The description's messages come after the
// loading's, as in a run that reads the picture first; a picture that fails
// to load ends the start before they are shown.
Status StartConversionRun(ConversionState& state, const char* inputPath, const OutputPaths& paths,
                          const std::string& descriptionPath, const SettingsOverride& given);

// After the start: the detail mask, `givenMask` (velmora-convert --detail)
// when not empty, else the one G saved beside the picture, if any
// (ReadDetailMask, convert/detail_mask.h). Fails only for a given mask that
// cannot be read, with the reader's status (its message logged).
Status ReadStartDetail(ConversionState& state, const char* inputPath, const std::string& givenMask = std::string());
