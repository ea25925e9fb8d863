// Worker processes of a parallel batch. Processes rather than threads: the
// utility library keeps its file table and logger state process-wide and
// unguarded, and a picture that fails must end its own worker only. fork() is called with a single thread in the parent and with stdio
// flushed, so a worker starts with empty buffers and no lock held.
#include "app/core/batch_jobs.h"

#include <dirent.h>
#include <signal.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <type_traits>

#include "util/stop_signal.h"

// A worker sends its result as raw bytes through a pipe.
static_assert(std::is_trivially_copyable_v<PictureResult>, "PictureResult crosses a pipe as bytes");

namespace {

// The workers running, for SignalWorkers: a signal handler reads them.
constexpr int kMaxWorkers = 1024;
std::atomic<pid_t> runningWorkers[kMaxWorkers];
static_assert(std::atomic<pid_t>::is_always_lock_free);

void NoteWorker(pid_t pid) {
  for (std::atomic<pid_t>& entry : runningWorkers) {
    pid_t none = 0;
    if (entry.compare_exchange_strong(none, pid)) return;
  }
}

void ForgetWorker(pid_t pid) {
  for (std::atomic<pid_t>& entry : runningWorkers) {
    pid_t same = pid;
    if (entry.compare_exchange_strong(same, 0)) return;
  }
}

// One started picture: its worker and what it leaves behind. The captures
// are plain descriptors, never stdio streams, so that no worker's exit has a
// stream of them to flush; each worker closes those of the others at once.
struct Slot {
  pid_t pid = -1;
  int out = -1;          // unnamed file: the worker's standard output
  int err = -1;          // unnamed file: the worker's standard error
  int resultPipe = -1;   // read end; the worker writes one PictureResult
  bool finished = false;
  WorkerEnd end;
};

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void CloseSlot(Slot& slot) {
  CloseFd(slot.out);
  CloseFd(slot.err);
  CloseFd(slot.resultPipe);
}

// An unnamed temporary file, open for reading and writing; -1 on failure.
int TemporaryFile() {
  FILE* file = std::tmpfile();
  if (file == nullptr) return -1;
  const int fd = ::dup(fileno(file));
  std::fclose(file);
  return fd;
}

// Copies the whole of the file `from`, from its start, to `to`.
void PassOn(int from, FILE* to) {
  char chunk[65536];
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(from, chunk, sizeof chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::fwrite(chunk, 1, static_cast<size_t>(n), to);
    at += n;
  }
  std::fflush(to);
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Starts the worker of picture `index` (slots[index]). False (error set,
// nothing left open) when a temporary file, the pipe or the process cannot
// be had.
bool Start(std::vector<Slot>& slots, int index, PictureResult (*convert)(int, const void*),
           const void* context, std::string& error) {
  Slot& slot = slots[static_cast<size_t>(index)];
  slot.out = TemporaryFile();
  slot.err = slot.out < 0 ? -1 : TemporaryFile();
  int fds[2] = {-1, -1};
  if (slot.out < 0 || slot.err < 0 || ::pipe(fds) != 0) {
    error = std::string("cannot set up a worker: ") + std::strerror(errno);
    if (fds[0] >= 0) ::close(fds[0]), ::close(fds[1]);
    CloseSlot(slot);
    return false;
  }
  std::fflush(nullptr);  // every stream: a worker's exit must not write them again
  const pid_t pid = ::fork();
  if (pid < 0) {
    error = std::string("cannot start a worker: ") + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    CloseSlot(slot);
    return false;
  }
  if (pid == 0) {
    // The other pictures' captures and pipes are theirs alone, and so are
    // the other workers.
    for (Slot& other : slots)
      if (&other != &slot) CloseSlot(other);
    for (std::atomic<pid_t>& entry : runningWorkers) entry.store(0);
    // A stop signal only marks the stop here (the picture ends at its next
    // safe point): the calls it interrupts go on.
    for (int signalNumber : {SIGINT, SIGTERM}) {
      struct sigaction action {};
      if (::sigaction(signalNumber, nullptr, &action) == 0 && action.sa_handler != SIG_DFL &&
          action.sa_handler != SIG_IGN) {
        action.sa_flags |= SA_RESTART;
        ::sigaction(signalNumber, &action, nullptr);
      }
    }
    ::close(fds[0]);
    if (::dup2(slot.out, STDOUT_FILENO) < 0 || ::dup2(slot.err, STDERR_FILENO) < 0) ::_exit(1);
    ::close(slot.out);
    ::close(slot.err);
    const PictureResult result = convert(index, context);
    std::fflush(stdout);
    std::fflush(stderr);
    // The worker's own end: a failed picture ends it with its status.
    if (!result.status.ok()) ::_exit(result.status.exitStatus());
    ::_exit(WriteAll(fds[1], &result, sizeof result) ? 0 : 1);
  }
  ::close(fds[1]);
  slot.pid = pid;
  slot.resultPipe = fds[0];
  NoteWorker(pid);
  // A stop that came while it was started has not reached it.
  if (StopSignal() != 0) ::kill(pid, StopSignal());
  return true;
}

// Descriptors open in this process now.
int OpenDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return 16;  // no way to count: a generous guess
  int count = 0;
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(dir);
  return count - 1;  // the listing's own
}

// Records how the worker `pid` ended.
void Finish(Slot& slot, int rawStatus) {
  slot.finished = true;
  ForgetWorker(slot.pid);
  WorkerEnd& end = slot.end;
  if (WIFEXITED(rawStatus)) end.status = WEXITSTATUS(rawStatus);
  else if (WIFSIGNALED(rawStatus)) end.status = 128 + WTERMSIG(rawStatus);
  else end.status = 1;
  // The result is in the pipe only when the worker came to its end.
  end.converted = end.status == 0 && ReadAll(slot.resultPipe, &end.result, sizeof end.result);
  if (end.status == 0 && !end.converted) end.status = 1;
  CloseFd(slot.resultPipe);
}

}  // namespace

int AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

void SignalWorkers(int signalNumber) {
  for (std::atomic<pid_t>& entry : runningWorkers) {
    const pid_t pid = entry.load();
    if (pid > 0) ::kill(pid, signalNumber);
  }
}

int PicturesInProgressWithin(long long openFilesLimit, int open) {
  // Per picture: its two captures and, while it runs, its result pipe; the
  // margin covers the pipe's second end and the temporary file's stream
  // while a worker is set up.
  constexpr long long kPerPicture = 3, kMargin = 8;
  const long long room = (openFilesLimit - open - kMargin) / kPerPicture;
  return static_cast<int>(std::clamp<long long>(room, 1, 1 << 20));
}

WorkersRun RunInWorkers(int count, int jobs, PictureResult (*convert)(int, const void*),
                        const void* context, void (*report)(int, const WorkerEnd&, void*),
                        void* sink) {
  WorkersRun run;
  jobs = std::clamp(jobs, 1, kMaxWorkers);
  int window = 4 * jobs;
  rlimit files {};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    window = std::min(window, PicturesInProgressWithin(static_cast<long long>(files.rlim_cur),
                                                       OpenDescriptors()));
    if (window < jobs) {
      jobs = window;
      run.limited = "the open-files limit of " + std::to_string(files.rlim_cur) +
                    " leaves room for no more";
    }
  }
  std::vector<Slot> slots(static_cast<size_t>(count));
  int nextStart = 0, nextReport = 0, running = 0;
  auto passOnFinished = [&] {
    while (nextReport < nextStart && slots[nextReport].finished) {
      Slot& slot = slots[nextReport];
      PassOn(slot.out, stdout);
      PassOn(slot.err, stderr);
      CloseSlot(slot);
      report(nextReport, slot.end, sink);
      ++nextReport;
    }
  };
  while (nextReport < count) {
    // After a stop signal no picture is started; those running end.
    while (StopSignal() == 0 && running < jobs && nextStart < count &&
           nextStart < nextReport + window) {
      std::string why;
      if (Start(slots, nextStart, convert, context, why)) {
        ++nextStart;
        run.mostAtOnce = std::max(run.mostAtOnce, ++running);
        continue;
      }
      run.limited = why;
      if (running > 0) {
        // Go on with the workers that could be started, and no more
        // pictures in progress than there are now.
        jobs = running;
        window = std::max(jobs, nextStart - nextReport);
        break;
      }
      // None of this batch runs, so nothing here holds what is missing:
      // this picture goes without, the next one tries again.
      Slot& slot = slots[nextStart++];
      slot.finished = true;
      slot.end.status = 1;
      slot.end.notStarted = why;
    }
    passOnFinished();
    if (running == 0) {
      if (StopSignal() != 0) break;
      continue;
    }
    int raw = 0;
    const pid_t pid = ::waitpid(-1, &raw, 0);
    if (pid < 0) {
      if (errno == EINTR) continue;
      break;  // no child left to wait for: not reached while one runs
    }
    for (int i = nextReport; i < nextStart; ++i) {
      if (slots[i].pid == pid && !slots[i].finished) {
        Finish(slots[i], raw);
        --running;
        break;
      }
    }
    passOnFinished();
  }
  for (Slot& slot : slots) CloseSlot(slot);
  return run;
}
