// Output paths: the input's file name with ".png" overwritten by each
// output's extension, in the picture's folder. Names without ".png" lose
// their last extension instead, so an output can never replace the picture
// itself.
#include "app/core/output_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "util/file_table.h"
#include "util/log.h"

namespace fs = std::filesystem;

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

std::string DeriveOutputPath(const std::string& inputPath, const std::string& stem,
                             const std::string& extension) {
  // Only the file name changes, so that every output lands beside the picture
  // whatever its folders are called.
  const size_t slash = inputPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : inputPath.substr(0, slash + 1);
  const std::string name = inputPath.substr(folder.size());
  const bool hasPng = name.empty() || name.find(".png") != std::string::npos;
  return hasPng ? folder + OverwriteAll(name + stem, ".png" + stem, stem + extension)
                : folder + WithoutExtension(name) + stem + extension;
}

OutputPaths DeriveOutputPaths(const std::string& inputPath) {
  OutputPaths p;
  for (const OutputFile& file : OUTPUT_FILES) p.*file.derived = DeriveOutputPath(inputPath, file.stem, file.extension);
  return p;
}

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat first {}, second {};
  if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }
  std::error_code ec1, ec2;
  const fs::path resolvedA = fs::weakly_canonical(a, ec1);
  const fs::path resolvedB = fs::weakly_canonical(b, ec2);
  if (ec1 || ec2) return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
  return resolvedA == resolvedB;
}

Status CheckOutputPath(const std::string& inputPath, const std::string& path) {
  if (path == inputPath) {
    LogMessage(LOG_ERROR, DRIVER_MODULE, 381, "Build",
               "output path [%s] would replace the input picture", path.c_str());
    return Status::Failure(1);
  }
  if (IsSameFile(path, inputPath)) {
    LogMessage(LOG_ERROR, DRIVER_MODULE, 1759, "Build",
               "output [%s] is the same file as the input picture [%s] (a link?); nothing is "
               "converted",
               path.c_str(), inputPath.c_str());
    return Status::Failure(1);
  }
  if (static_cast<int>(path.size()) >= LIB_PATH_MAX) {
    LogMessage(LOG_ERROR, DRIVER_MODULE, 382, "Build",
               "output path [%s] is too long (%d characters or more)", path.c_str(), LIB_PATH_MAX);
    return Status::Failure(1);
  }
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  const size_t limit = nameMax > 0 ? static_cast<size_t>(nameMax) : 255;
  const size_t nameLength = path.size() - (slash == std::string::npos ? 0 : slash + 1);
  if (nameLength > limit) {
    LogMessage(LOG_ERROR, DRIVER_MODULE, 1760, "Build",
               "the file name of output [%s] is %zu characters long, more than the %zu its "
               "folder takes; give the picture a shorter name",
               path.c_str(), nameLength, limit);
    return Status::Failure(1);
  }
  return Status();
}

Status SetOutputPaths(ConversionState& state, const std::string& inputPath, const OutputPaths& paths) {
  // The picture's name and the outputs' are written into the build script
  // and the raster code, one per line: a line break would cut those lines.
  if (inputPath.find('\n') != std::string::npos) {
    LogMessage(LOG_ERROR, DRIVER_MODULE, 1763, "Build",
               "the picture path [%s] holds a line break, which the outputs cannot name; "
               "rename the picture",
               inputPath.c_str());
    return Status::Failure(1);
  }
  for (const OutputFile& file : OUTPUT_FILES) {
    if ((paths.*file.derived).find('\n') != std::string::npos) {
      LogMessage(LOG_ERROR, DRIVER_MODULE, 1763, "Build",
                 "output path [%s] holds a line break, which the build script cannot name",
                 (paths.*file.derived).c_str());
      return Status::Failure(1);
    }
  }
  for (const OutputFile& file : OUTPUT_FILES) {
    if (Status s = CheckOutputPath(inputPath, paths.*file.derived); !s.ok()) return s;
  }
  StoreOutputPaths(state, inputPath, paths);
  return Status();
}

void StoreOutputPaths(ConversionState& state, const std::string& inputPath, const OutputPaths& paths) {
  state.inputPath = inputPath;
  for (const OutputFile& file : OUTPUT_FILES) state.*file.stored = paths.*file.derived;
}
