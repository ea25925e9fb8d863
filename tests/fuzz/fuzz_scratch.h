// What the fuzz targets share: the readers take a path, so each target
// writes its inputs to one scratch file of its process, and reports a broken
// invariant on a copy of standard error (libFuzzer's -close_fd_mask closes
// the original to silence the readers' own error lines).
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "util/file_table.h"

// The scratch file's path once StartFuzzScratch made it; removed at exit.
inline std::string fuzzScratchPath;
// Where Broken writes: standard error, or the copy of it StartFuzzScratch made.
inline int fuzzReportFd = 2;

inline void RemoveFuzzScratch() {
  if (!fuzzScratchPath.empty()) ::unlink(fuzzScratchPath.c_str());
}

// For LLVMFuzzerInitialize: copies standard error and creates the scratch
// file "<TMPDIR>/<stem>_XXXXXX" (in /tmp when TMPDIR is unset, empty or too
// long for the file table's path limit). False when the file cannot be
// created; nothing is then left behind.
inline bool StartFuzzScratch(const char* stem) {
  const int copy = ::dup(2);
  if (copy >= 0) fuzzReportFd = copy;
  const char* dir = std::getenv("TMPDIR");
  const std::string tail = std::string("/") + stem + "_XXXXXX";
  std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + tail;
  if (pattern.size() >= static_cast<size_t>(LIB_PATH_MAX)) pattern = "/tmp" + tail;
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  ::close(fd);
  fuzzScratchPath = name.data();
  std::atexit(RemoveFuzzScratch);
  return true;
}
