// Staging of the output files: every output is written to a file beside it
// and renamed over it once complete, so a G that fails (a full disk, a close
// that loses buffered bytes) never leaves an output that is neither the old
// file nor the whole new one. The bytes written are those of the output; only
// the name they are written under changes until the rename. Every write
// failure ends the process (here or in the library); staging files not yet
// renamed then are removed by an exit handler, so nothing is left beside the
// outputs. Not handled: a crash or a kill, which leave a staging file that
// the next G removes before writing.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "output/staged_output.h"
#include "util/library_v046.h"

std::string StagingPathFor(const std::string& path, char tag) {
  if (path.size() + 4 < static_cast<size_t>(LIB_PATH_MAX)) return path + ".tmp";
  // No room to grow: keep the length and mark the end of the file name. The
  // tag differs per output, so two staging names never meet.
  const size_t slash = path.find_last_of("/\\");
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  if (path.size() - nameStart < 3) return std::string();
  std::string staging = path.substr(0, path.size() - 3);
  staging += '~';
  staging += tag;
  staging += '~';
  return staging;
}

StagedOutput StagedFor(const ConversionState& state, const std::string& path, char tag) {
  StagedOutput out{path, StagingPathFor(path, tag)};
  // A staging name that is the picture or another output would destroy it.
  bool usable = !out.writePath.empty() && out.writePath != state.inputPath;
  for (const std::string* other : {&state.sprPath, &state.xmlPath, &state.cprPath, &state.asmPath,
                                   &state.sc1Path, &state.sc2Path}) {
    if (out.writePath == *other) usable = false;
  }
  if (!usable) out.writePath = path;
  return out;
}

namespace {

// Staging files begun and not yet renamed. Every failure of a write ends the
// process (here or in the library), so the unfinished ones are removed at exit
// instead of being left beside the outputs.
std::vector<std::string>& PendingStaging() {
  static std::vector<std::string> pending;
  return pending;
}

void RemovePendingStaging() {
  for (const std::string& path : PendingStaging()) std::remove(path.c_str());
  PendingStaging().clear();
}

void Settle(const StagedOutput& out) {
  std::vector<std::string>& pending = PendingStaging();
  pending.erase(std::remove(pending.begin(), pending.end(), out.writePath), pending.end());
}

}  // namespace

void BeginOutput(const StagedOutput& out) {
  if (LookForFile(out.writePath.c_str(), nullptr)) _do_remove(out.writePath.c_str(), "file");
  if (out.writePath == out.path) return;
  std::vector<std::string>& pending = PendingStaging();
  // Registered after the list exists, so that it runs before the list goes.
  static const bool registered = std::atexit(RemovePendingStaging) == 0;
  (void)registered;
  pending.push_back(out.writePath);
}

void AppendText(const StagedOutput& out, const char* text) {
  FileWriteString(out.writePath.c_str(), text);
}

void AppendFormat(const StagedOutput& out, const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < static_cast<int>(sizeof small)) {
    va_end(again);
    AppendText(out, small);
    return;
  }
  std::string large(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(large.data(), large.size(), format, again);
  va_end(again);
  AppendText(out, large.c_str());
}

void FinishOutput(const StagedOutput& out, const char* mode) {
  // Opening first gives the file table's own stream (reopened if it was
  // suspended) and creates the file when nothing was written, as the
  // closing call of the library does.
  FILE* stream = FileOpen(out.writePath.c_str(), mode);
  // Everything must be on disk before the rename publishes the file: a full
  // disk shows here or in the close, not later.
  bool complete = std::fflush(stream) == 0;
  if (complete && ::fsync(fileno(stream)) != 0 && errno != EINVAL && errno != EROFS) {
    complete = false;
  }
  const int syncError = errno;
  const bool closed = FileClose(stream);  // logs its own failure
  // On every failure below the process ends; the staging file is still
  // pending then and goes with the exit handler.
  if (!complete || !closed) {
    if (!complete) {
      LogMessage(LOG_ERROR, DRIVER_MODULE, 1529, "Build", "cannot write %s (%s)",
                 out.writePath.c_str(), std::strerror(syncError));
    }
    if (out.writePath == out.path) {
      LogMessage(LOG_ERROR, DRIVER_MODULE, 1530, "Build", "[%s] may be incomplete",
                 out.path.c_str());
    } else {
      LogMessage(LOG_ERROR, DRIVER_MODULE, 1531, "Build",
                 "[%s] was not replaced: writing [%s] failed, the previous file is kept",
                 out.path.c_str(), out.writePath.c_str());
    }
    std::exit(1);
  }
  if (out.writePath == out.path) return;
  bool renamed = std::rename(out.writePath.c_str(), out.path.c_str()) == 0;
  if (!renamed && errno == EISDIR) {
    // A directory stands where the output goes. The library's removal takes
    // an empty one (as removing the old output would have done) and, for any
    // other, reports why and ends the process.
    _do_remove(out.path.c_str(), "file");
    renamed = std::rename(out.writePath.c_str(), out.path.c_str()) == 0;
  }
  if (renamed) {
    Settle(out);
    return;
  }
  const int renameError = errno;
  LogMessage(LOG_ERROR, DRIVER_MODULE, 1532, "Build",
             "cannot rename [%s] to [%s] (%s), the previous file is kept", out.writePath.c_str(),
             out.path.c_str(), std::strerror(renameError));
  std::exit(1);
}
