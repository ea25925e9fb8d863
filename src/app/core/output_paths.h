// The output paths formed from the input picture's path (the list of
// outputs is output/output_files.h).
#pragma once
#include <string>

#include "output/output_files.h"
#include "util/status.h"

// In the file name (never in the folders) every ".png" is overwritten by the
// new extension (case-sensitive, left to right); a name without ".png" has its
// last extension removed instead, so that no output can be the input picture.
OutputPaths DeriveOutputPaths(const std::string& inputPath);
// One output's path by the same rule, for a stem (may be empty) and an
// extension (with its dot): ("pics/a.png", "", ".sna") gives "pics/a.sna".
std::string DeriveOutputPath(const std::string& inputPath, const std::string& stem,
                             const std::string& extension);

// True when both paths name one file: same device and inode where both exist,
// the same resolved path otherwise (links followed).
bool IsSameFile(const std::string& a, const std::string& b);

// The checks SetOutputPaths makes of each path, for one output path: not the
// input, not too long, a file name its folder takes. Logs an ERROR and fails
// with status 1 otherwise.
Status CheckOutputPath(const std::string& inputPath, const std::string& path);

// Stores the paths in the state after checking that none is the input (as a
// path or as a file, through links), that none is too long for the file table
// and that no file name is longer than its folder takes. Otherwise logs an
// ERROR and fails with status 1, the state unchanged.
Status SetOutputPaths(ConversionState& state, const std::string& inputPath, const OutputPaths& paths);

// Stores the input path and the output paths in the state as they are, without
// the checks of SetOutputPaths.
void StoreOutputPaths(ConversionState& state, const std::string& inputPath, const OutputPaths& paths);
