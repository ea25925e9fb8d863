// Output paths: the input path with ".png" overwritten by each output's
// extension. Paths without ".png" lose their last extension instead, so an
// output can never replace the picture itself.
#include "app/core/output_paths.h"

#include <cstdlib>

#include "util/file_table.h"
#include "util/log.h"

namespace {

// Overwrites every occurrence of `from` by `to` (same length), left to right,
// resuming right after each replaced text.
std::string OverwriteAll(std::string text, const std::string& from, const std::string& to) {
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

// The path without the dot and what follows it in its last component.
std::string WithoutExtension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot < start) return path;
  return path.substr(0, dot);
}

}  // namespace

OutputPaths DeriveOutputPaths(const std::string& inputPath) {
  OutputPaths p;
  const bool hasPng = inputPath.empty() || inputPath.find(".png") != std::string::npos;
  const std::string base = hasPng ? std::string() : WithoutExtension(inputPath);
  for (const OutputFile& file : OUTPUT_FILES) {
    const std::string stem = file.stem;
    p.*file.derived = hasPng ? OverwriteAll(inputPath + stem, ".png" + stem, stem + file.extension)
                             : base + stem + file.extension;
  }
  return p;
}

void SetOutputPaths(ConversionState& state, const std::string& inputPath, const OutputPaths& paths) {
  for (const OutputFile& file : OUTPUT_FILES) {
    const std::string* path = &(paths.*file.derived);
    if (*path == inputPath) {
      LogMessage(LOG_ERROR, DRIVER_MODULE, 381, "Build",
                 "output path [%s] would replace the input picture", path->c_str());
      std::exit(1);
    }
    if (static_cast<int>(path->size()) >= LIB_PATH_MAX) {
      LogMessage(LOG_ERROR, DRIVER_MODULE, 382, "Build",
                 "output path [%s] is too long (%d characters or more)", path->c_str(), LIB_PATH_MAX);
      std::exit(1);
    }
  }
  StoreOutputPaths(state, inputPath, paths);
}

void StoreOutputPaths(ConversionState& state, const std::string& inputPath, const OutputPaths& paths) {
  state.inputPath = inputPath;
  for (const OutputFile& file : OUTPUT_FILES) state.*file.stored = paths.*file.derived;
}
