// Runs a check in a child process whose new threads the system refuses (a
// process limit of 0, as a full system gives), for code that must go on on
// the calling thread. A child, since the limit cannot be undone; as root the
// child first drops to an unprivileged user, which the limit then binds.
#pragma once
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>
#include <thread>

namespace withoutthreads {

// Exit statuses of the child besides the body's own.
inline constexpr int kNoLimit = 3;   // threads still start: skip the test
inline constexpr int kEscaped = 5;   // an exception left the body

// In the child: refuses threads from here on; false when the limit does not
// hold here.
inline bool RefuseThreads() {
  const rlimit zero{0, 0};
  if ((::geteuid() == 0 && ::setuid(65534) != 0) || ::setrlimit(RLIMIT_NPROC, &zero) != 0) return false;
  try {
    std::thread([] {}).join();
    return false;
  } catch (const std::system_error&) {
    return true;
  }
}

// Forks, runs `body` (which calls RefuseThreads before the part under test
// and returns kNoLimit when it fails) and returns the child's exit status,
// or 128 + the signal that ended it; -1 when no child could be made.
template <typename Body>
int StatusInChild(Body body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    int status = kEscaped;
    try {
      status = body();
    } catch (...) {
    }
    ::_exit(status);  // never back into the test runner from the child
  }
  int raw = 0;
  if (::waitpid(child, &raw, 0) != child) return -1;
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

}  // namespace withoutthreads
