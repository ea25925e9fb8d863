// Helpers for the utility library tests: a scratch directory per test, regular
// expressions for log lines, a forked child with its own standard streams, the
// check of a failure, and a way to leave the process with an exact number of
// free descriptors.
#pragma once
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <regex>

#include "util/file_table.h"

namespace util_test {

// Escapes text so that a regular expression (POSIX extended) matches it literally.
inline std::string Literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '.': case '[': case ']': case '(': case ')': case '*': case '+':
      case '?': case '{': case '}': case '|': case '$':
        out += '[';
        out += c;
        out += ']';
        break;
      case '^': case '\\':
        out += '\\';
        out += c;
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A whole log line of the utility library (POSIX extended).
inline std::string LogLineRe(int line, const std::string& function, const std::string& message,
                             const std::string& module = "library_v046") {
  return "[0-9]{8}[|][0-9]{2}:[0-9]{2}:[0-9]{2} [(]" + Literal(module) + "[)] L" +
         std::to_string(line) + " - " + Literal(function) + " - " + Literal(message) + "\n";
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A fresh directory for one test, removed with everything in it afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/velmora_util_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct ChildOutcome {
  int exitStatus = -1;  // -1 when the child did not exit normally
  std::string out;      // what the child wrote on standard output
  std::string err;      // ... and on standard error
  std::string report;   // what the body returned (empty when it did not return)
};

// Runs `body` in a forked child whose standard output and standard error are
// fresh files (so standard output is fully buffered, as on a redirect). The
// child ends with status 0 after writing the body's report, or with whatever
// status the body itself exits with.
inline void CloseFillerDescriptors();

inline ChildOutcome RunInChild(const std::function<std::string()>& body) {
  ScratchDir dir;
  const std::string outPath = dir / "out", errPath = dir / "err", reportPath = dir / "report";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen(outPath.c_str(), "w", stdout) == nullptr ||
        std::freopen(errPath.c_str(), "w", stderr) == nullptr) {
      _exit(120);
    }
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    const std::string report = body();
    std::fflush(nullptr);
    CloseFillerDescriptors();  // the report needs a descriptor
    {
      std::ofstream r(reportPath, std::ios::binary);
      r << report;
    }
    _exit(0);
  }
  ChildOutcome outcome;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    outcome.exitStatus = WEXITSTATUS(status);
  }
  outcome.out = ReadFile(outPath);
  outcome.err = ReadFile(errPath);
  outcome.report = ReadFile(reportPath);
  return outcome;
}

// One call that must fail without ending the process: the status it leaves
// in FileFailureStatus and a regular expression (POSIX extended) that its
// standard error must contain.
struct FailureCase {
  const char* name;
  std::function<void()> call;
  int status;
  std::string stderrRe;
};

// Runs the call in a child of its own (a fresh file table).
inline void ExpectFailure(const std::function<void()>& call, int status, const std::string& stderrRe) {
  const ChildOutcome child = RunInChild([&] {
    call();
    return std::to_string(FileFailureStatus());
  });
  EXPECT_EQ(child.exitStatus, 0) << "the call ended the process: " << child.err;
  EXPECT_EQ(child.report, std::to_string(status));
  EXPECT_TRUE(std::regex_search(child.err, std::regex(stderrRe, std::regex::extended))) << child.err;
}

template <size_t N>
void ExpectFailures(const FailureCase (&cases)[N]) {
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFailure(c.call, c.status, c.stderrRe);
  }
}

// Size of a file on disk right now (what has really been written to it).
inline long SizeOnDisk(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<long>(size);
}

// Descriptors that fill the table; closed again before the process exits so
// that the sanitizers' exit-time checks can still open what they need.
inline std::vector<int>& FillerDescriptors() {
  static std::vector<int> fds;
  return fds;
}

inline void CloseFillerDescriptors() {
  for (int fd : FillerDescriptors()) ::close(fd);
  FillerDescriptors().clear();
}

// Lowers the descriptor limit and uses up descriptors until exactly `spare`
// are left. Only for a child process: the parent keeps its descriptors.
inline void LeaveSpareDescriptors(int spare) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max < 64 ? limit.rlim_max : 64;
  setrlimit(RLIMIT_NOFILE, &limit);
  // The list must exist before the handler is registered: statics die in the
  // reverse order of their making, so the handler then still finds it.
  FillerDescriptors().reserve(64);
  std::atexit(CloseFillerDescriptors);
  for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) FillerDescriptors().push_back(fd);
  for (int i = 0; i < spare && !FillerDescriptors().empty(); ++i) {
    ::close(FillerDescriptors().back());
    FillerDescriptors().pop_back();
  }
}

}  // namespace util_test
