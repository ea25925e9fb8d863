// The output paths formed from the input picture's path (the list of
// outputs is convert/output_files.h).
#pragma once
#include <string>

#include "convert/output_files.h"

// Every ".png" is overwritten by the new extension (case-sensitive, left to
// right); a path without ".png" has its last extension removed instead, so that
// no output can be the input picture.
OutputPaths DeriveOutputPaths(const std::string& inputPath);

// Stores the paths in the state after checking that none equals the input
// path and that none is too long for the file table. Logs an ERROR and ends
// the process with status 1 otherwise.
void SetOutputPaths(ConversionState& state, const std::string& inputPath, const OutputPaths& paths);

// Stores the input path and the output paths in the state as they are, without
// the checks of SetOutputPaths.
void StoreOutputPaths(ConversionState& state, const std::string& inputPath, const OutputPaths& paths);
