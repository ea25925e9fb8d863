// Logger of the utility library.
//
// One routine, LogMessage, stamps every message with the local date and time,
// the module, a fixed line number and the operation, and sends it to standard
// output (INFO, WARN, MONITOR) or standard error (ERROR and any unknown level).
// DEBUG is swallowed. Standard output is flushed whenever the stream class
// changes away from it, so interleaved output stays in order.
//
// Line format: "YYYYMMDD|HH:MM:SS (module) L<line> - <function> - <message>\n"
#pragma once
#include <string>
#include <vector>

// The five level strings, matched byte for byte (trailing blanks included).
inline constexpr const char* LOG_INFO = "INFO  ";
inline constexpr const char* LOG_WARN = "WARN  ";
inline constexpr const char* LOG_MONITOR = "MONITOR ";
inline constexpr const char* LOG_DEBUG = "DEBUG ";
inline constexpr const char* LOG_ERROR = "ERROR ";

void LogMessage(const char* level, const char* module, int line, const char* function,
                const char* format, ...) __attribute__((format(printf, 5, 6)));

// Lines held back on one thread, in the order they were logged.
struct HeldLog {
  struct Line {
    bool toStdout;     // else standard error
    std::string text;  // empty for a swallowed DEBUG line
  };
  std::vector<Line> lines;
};

// From LogHold until LogTakeHeld, the calling thread's messages are kept
// (formatted and stamped when logged) instead of written, so that a line
// computed later can still go out before them; LogReplay then writes them
// as LogMessage would have. Other threads are not affected; holds do not nest.
void LogHold();
HeldLog LogTakeHeld();
void LogReplay(const HeldLog& held);

// The calling thread's first ERROR message since its last LogMarkErrors (the
// message alone: no stamp, module, line or function), or "" when none came.
// For a front end that tells what went wrong in words of its own.
void LogMarkErrors();
std::string LogFirstErrorSinceMark();
