// Staging of the output files: every output is written to a file of its own
// beside it and renamed over it once complete, so a G that fails (a full
// disk, a close that loses buffered bytes, a directory in the way) never
// leaves an output that is neither the old file nor the whole new one, and
// two writers of one output at the same time (two processes, or two threads
// of one) each publish whole files only: the last rename wins.
//
// The staging name carries the process id and a counter shared by the
// threads, is created exclusively (an existing file or a link of that name
// is never opened) and is kept within the file-name length limit of its
// folder. An unfinished staging file is removed when its record goes. Not
// handled: a kill or a crash leaves the staging file (never the output) behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "convert/conversion_state.h"
#include "output/staged_output.h"
#include "util/log.h"
#include "util/run_beside.h"

namespace {

std::atomic<unsigned> stagingCounter{0};

// Longest file name the folder of `path` takes.
size_t NameLimit(const std::string& folder) {
  const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<size_t>(limit) : 255;
}

}  // namespace

std::string StagingPathFor(const std::string& path, unsigned long process, unsigned serial,
                           size_t nameLimit) {
  const size_t slash = path.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string suffix = "." + std::to_string(process) + "-" + std::to_string(serial) + ".tmp";
  // A hidden name: '.', as much of the output's name as fits, the suffix.
  const size_t room = nameLimit > suffix.size() + 1 ? nameLimit - suffix.size() - 1 : 0;
  return path.substr(0, nameStart) + "." + path.substr(nameStart, room) + suffix;
}

StagedOutput::~StagedOutput() { DropOutput(*this); }

bool BeginOutput(StagedOutput& out, const std::string& path) {
  DropOutput(out);
  out.path = path;
  out.direct = false;
  out.failed = false;
  out.error = 0;
  errno = 0;
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 &&
      (S_ISCHR(existing.st_mode) || S_ISBLK(existing.st_mode) || S_ISFIFO(existing.st_mode) ||
       S_ISSOCK(existing.st_mode))) {
    out.direct = true;
    out.writePath = path;
    out.stream = std::fopen(path.c_str(), "wb");
    if (out.stream != nullptr) return true;
    out.error = errno;
    LogMessage(LOG_ERROR, DRIVER_MODULE, 1762, "Build", "cannot open [%s] for writing (%s)",
               path.c_str(), std::strerror(out.error));
    out.writePath.clear();
    out.direct = false;
    return false;
  }
  const size_t slash = path.find_last_of('/');
  const size_t limit = NameLimit(slash == std::string::npos ? "." : path.substr(0, slash + 1));
  int fd = -1;
  // A name taken (left by a killed process of the same id) gives the next one.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    out.writePath = StagingPathFor(path, static_cast<unsigned long>(::getpid()),
                                   stagingCounter.fetch_add(1), limit);
    fd = ::open(out.writePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd >= 0) out.stream = ::fdopen(fd, "wb");
  if (out.stream == nullptr) {
    const int error = errno;
    out.error = error;
    if (fd >= 0) {
      ::close(fd);
      ::unlink(out.writePath.c_str());
    }
    LogMessage(LOG_ERROR, DRIVER_MODULE, 1750, "Build", "cannot create [%s] to write [%s] (%s)",
               out.writePath.c_str(), path.c_str(), std::strerror(error));
    out.writePath.clear();
    return false;
  }
  return true;
}

void AppendBytes(StagedOutput& out, const void* data, size_t size) {
  if (out.stream == nullptr || out.failed || size == 0) return;
  if (out.bytesCopy != nullptr) out.bytesCopy->append(static_cast<const char*>(data), size);
  if (std::fwrite(data, 1, size, out.stream) != size) {
    out.failed = true;
    out.error = errno != 0 ? errno : EIO;
  }
}

void AppendText(StagedOutput& out, const char* text) {
  if (out.textCopy != nullptr) out.textCopy->append(text);
  // Every line feed is stored as CR LF, so text outputs have the same bytes
  // on every platform.
  std::string translated;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n') translated += '\r';
    translated += *p;
  }
  AppendBytes(out, translated.data(), translated.size());
}

void AppendFormat(StagedOutput& out, const char* format, ...) {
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

namespace {

// A write, close or sync of `out` failed: logged, staging file removed.
void FailWrite(StagedOutput& out) {
  out.failed = true;
  LogMessage(LOG_ERROR, DRIVER_MODULE, 1529, "Build", "cannot write %s (%s)",
             out.writePath.c_str(), std::strerror(out.error != 0 ? out.error : EIO));
  LogMessage(LOG_ERROR, DRIVER_MODULE, 1531, "Build",
             "[%s] was not replaced: writing [%s] failed, the previous file is kept",
             out.path.c_str(), out.writePath.c_str());
  DropOutput(out);
}

}  // namespace

bool CloseOutput(StagedOutput& out) {
  if (out.stream == nullptr) return !out.writePath.empty() && !out.failed;
  // Everything must be on disk before the rename publishes the file: a full
  // disk shows here or in the close, not later.
  bool complete = !out.failed;
  if (complete && std::fflush(out.stream) != 0) {
    complete = false;
    out.error = errno;
  }
  if (complete && !out.syncLater && ::fsync(fileno(out.stream)) != 0 && errno != EINVAL &&
      errno != EROFS) {
    complete = false;
    out.error = errno;
  }
  if (std::fclose(out.stream) != 0 && complete) {
    complete = false;
    out.error = errno;
  }
  out.stream = nullptr;
  if (!complete) FailWrite(out);
  return complete;
}

bool SyncOutputs(StagedOutput* outs, size_t count) {
  // First every file's writeback is started, then each is waited for: the
  // first sync's journal commit then carries the others' metadata too, so
  // the later syncs find little left to do.
  std::vector<int> errors(count, 0), fds(count, -1);
  for (size_t i = 0; i < count; ++i) {
    const StagedOutput& out = outs[i];
    if (!out.syncLater || out.direct || out.writePath.empty() || out.stream != nullptr) continue;
    fds[i] = ::open(out.writePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fds[i] < 0) {
      errors[i] = errno;
      continue;
    }
#if defined(__linux__)
    ::sync_file_range(fds[i], 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint: its failure shows in fsync
#endif
  }
#if defined(__linux__)
  // Then all their data waited for, so that the blocks they were given and
  // the extents converted once written are all in the running transaction:
  // the first fsync commits it for all, instead of one commit per file as
  // each file's writes complete after the previous commit.
  for (size_t i = 0; i < count; ++i) {
    if (fds[i] >= 0)
      ::sync_file_range(fds[i], 0, 0,
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                            SYNC_FILE_RANGE_WAIT_AFTER);
  }
#endif
  for (size_t i = 0; i < count; ++i) {
    if (fds[i] < 0) continue;
    if (::fsync(fds[i]) != 0 && errno != EINVAL && errno != EROFS) errors[i] = errno;
    ::close(fds[i]);
  }
  bool synced = true;
  for (size_t i = 0; i < count; ++i) {
    if (errors[i] == 0) continue;
    outs[i].error = errors[i];
    FailWrite(outs[i]);
    synced = false;
  }
  return synced;
}

bool PublishOutput(StagedOutput& out) {
  if (out.writePath.empty()) return false;
  if (out.direct) {
    out.writePath.clear();
    return true;
  }
  bool renamed = std::rename(out.writePath.c_str(), out.path.c_str()) == 0;
  // An empty directory where the output goes is taken away, as removing
  // the old output would have done; any other stays and is reported.
  if (!renamed && (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST) &&
      ::rmdir(out.path.c_str()) == 0) {
    renamed = std::rename(out.writePath.c_str(), out.path.c_str()) == 0;
  }
  if (renamed) {
    out.writePath.clear();
    return true;
  }
  const int error = errno;
  LogMessage(LOG_ERROR, DRIVER_MODULE, 1532, "Build",
             "cannot rename [%s] to [%s] (%s), the previous file is kept", out.writePath.c_str(),
             out.path.c_str(), std::strerror(error));
  DropOutput(out);
  return false;
}

bool FinishOutput(StagedOutput& out) { return CloseOutput(out) && PublishOutput(out); }

bool WriteWholeOutput(const std::string& path, const std::vector<uint8_t>& bytes) {
  StagedOutput out;
  if (!BeginOutput(out, path)) return false;
  AppendBytes(out, bytes.data(), bytes.size());
  return FinishOutput(out);
}

void DropOutput(StagedOutput& out) {
  if (out.stream != nullptr) {
    std::fclose(out.stream);
    out.stream = nullptr;
  }
  if (!out.writePath.empty() && !out.direct) ::unlink(out.writePath.c_str());
  out.writePath.clear();
  out.direct = false;
}

void HoldReplaced(ReplacedFiles& files, const std::string& path) {
#if defined(O_PATH)
  const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
#else
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
#endif
  if (fd >= 0) files.held.push_back(fd);
}

void ReleaseReplaced(ReplacedFiles& files) {
  for (const int fd : files.held) {
    std::jthread release = RunOnThreadIfAny([fd] { ::close(fd); });  // without a thread: here
    if (release.joinable()) files.releasing.push_back(std::move(release));
  }
  files.held.clear();
}

ReplacedFiles::~ReplacedFiles() {
  ReleaseReplaced(*this);
  for (std::jthread& thread : releasing) thread.join();
}
