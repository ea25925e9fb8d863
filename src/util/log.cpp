// Logger of the utility library: one line per message, stamped with the local
// date and time, the module, the call site's line number and the operation,
// on standard output or standard error by level. It never stops the program
// and ignores the results of its own writes and flushes.
#include "util/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

namespace {

enum class StreamClass { None, Out, Err };

// Class of the previous message, suppressed DEBUG calls included.
StreamClass lastClass = StreamClass::None;

StreamClass ClassOfLevel(const char* level) {
  if (level != nullptr &&
      (std::strcmp(level, LOG_INFO) == 0 || std::strcmp(level, LOG_WARN) == 0 ||
       std::strcmp(level, LOG_MONITOR) == 0 || std::strcmp(level, LOG_DEBUG) == 0)) {
    return StreamClass::Out;
  }
  // "ERROR " and every unknown text (such as "WARN" without its blanks).
  return StreamClass::Err;
}

thread_local HeldLog* held = nullptr;  // set while this thread holds its lines
thread_local HeldLog heldLines;
thread_local bool errorMarked = false;  // LogMarkErrors called, no ERROR since
thread_local std::string firstError;    // the first ERROR message since the mark

// Writes one formatted line (empty: nothing but the change of class).
void Emit(StreamClass cls, const std::string& text) {
  // Standard output is buffered and standard error is not: flush the buffered
  // side when the class changes, so the two streams stay in order on a console.
  if (cls != lastClass) {
    if (lastClass == StreamClass::Out) {
      std::fflush(stdout);
    } else if (lastClass == StreamClass::None) {
      std::fflush(stderr);
    }
    lastClass = cls;
  }
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), cls == StreamClass::Out ? stdout : stderr);
}

}  // namespace

void LogMarkErrors() {
  errorMarked = true;
  firstError.clear();
}

std::string LogFirstErrorSinceMark() { return firstError; }

void LogHold() {
  heldLines.lines.clear();
  held = &heldLines;
}

HeldLog LogTakeHeld() {
  held = nullptr;
  HeldLog taken = std::move(heldLines);
  heldLines.lines.clear();
  return taken;
}

void LogReplay(const HeldLog& lines) {
  for (const HeldLog::Line& line : lines.lines)
    Emit(line.toStdout ? StreamClass::Out : StreamClass::Err, line.text);
}

void LogMessage(const char* level, const char* module, int line, const char* function,
                const char* format, ...) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%d%02d%02d|%02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);

  const StreamClass cls = ClassOfLevel(level);
  if (level != nullptr && std::strcmp(level, LOG_DEBUG) == 0) {
    if (held != nullptr) {
      held->lines.push_back({true, std::string()});
    } else {
      Emit(cls, std::string());
    }
    return;
  }

  // Build the whole line first so it reaches the stream in one write.
  std::string text = stamp;
  text += " (";
  text += module != nullptr ? module : "(null)";
  text += ") L";
  text += std::to_string(line);
  text += " - ";
  text += function != nullptr ? function : "(null)";
  text += " - ";

  va_list args;
  va_start(args, format);
  va_list sizing;
  va_copy(sizing, args);
  const int needed = std::vsnprintf(nullptr, 0, format, sizing);
  va_end(sizing);
  if (needed > 0) {
    const std::size_t start = text.size();
    text.resize(start + static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(text.data() + start, static_cast<std::size_t>(needed) + 1, format, args);
    text.resize(start + static_cast<std::size_t>(needed));
  }
  va_end(args);
  if (errorMarked && level != nullptr && std::strcmp(level, LOG_ERROR) == 0) {
    firstError = text.substr(text.size() - static_cast<std::size_t>(needed > 0 ? needed : 0));
    errorMarked = false;
  }
  text += '\n';

  if (held != nullptr) {
    held->lines.push_back({cls == StreamClass::Out, std::move(text)});
    return;
  }
  Emit(cls, text);
}
