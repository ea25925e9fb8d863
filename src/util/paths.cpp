// Path tests and removal of the utility library: an existence test that does
// not open the path, and a file removal that explains each failure in words
// of its own and returns it. Paths are passed to the platform as
// given; they must be shorter than LIB_PATH_MAX.
#include "util/paths.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/library_v046.h"

namespace {

// Records a failure of the path routines (its message is out).
int FileFailed(int status) {
  // The status is stored on the side while the caller sees only -1, so one return statement can
  // both record the failure and end the routine.
  RecordFileFailure(status);
  return -1;
}

}  // namespace

// The answer comes from access with F_OK, which follows symbolic links. A 0 therefore covers more
// than a missing entry: a dangling link or a directory that may not be searched gives 0 too,
// without a log line or a recorded status.
int LookForFile(const char* filename, const char* dirname) {
  if (filename == nullptr) {
    LogMessage(LOG_ERROR, LIBRARY_MODULE, 7484, "LookForFile",
               "You must specify at least a filename with the path, or a filename and a dirname. "
               "Filename cannot be NULL!");
    return FileFailed(7);
  }
  // The bounded count stops after 260 bytes, however long the argument is; 259 is the longest
  // length accepted.
  const std::size_t fileLength = strnlen(filename, LIB_PATH_MAX);
  if (fileLength >= static_cast<std::size_t>(LIB_PATH_MAX)) {
    LogMessage(LOG_ERROR, LIBRARY_MODULE, 7490, "LookForFile",
               "cannot look for this file or directory because the argument size is bigger than "
               "PATH_MAX (%d)",
               LIB_PATH_MAX);
    return FileFailed(1);
  }
  // Only a null dirname means that filename is the whole path. An empty dirname still goes through
  // the join below, so "" and "a" test "/a".
  if (dirname == nullptr) return ::access(filename, F_OK) == 0 ? 1 : 0;

  // The directory, the '/' and the file name together must stay below the limit.
  const std::size_t dirLength = strnlen(dirname, LIB_PATH_MAX - fileLength);
  // One place is for the '/' and one for the final NUL. With a 100-byte filename the count above
  // stops at 160: a dirname of 158 passes (258, or 259 with the slash), while 159 or more is
  // refused.
  if (fileLength + dirLength >= static_cast<std::size_t>(LIB_PATH_MAX - 1)) {
    LogMessage(LOG_ERROR, LIBRARY_MODULE, 7504, "LookForFile",
               "cannot look for this file or directory because the full path size is bigger than "
               "PATH_MAX (%d)",
               LIB_PATH_MAX);
    return FileFailed(1);
  }
  char fullPath[LIB_PATH_MAX];
  // The check above guarantees that the joined path fits, so it is never cut to a different name.
  std::snprintf(fullPath, sizeof fullPath, "%s/%s", dirname, filename);
  return ::access(fullPath, F_OK) == 0 ? 1 : 0;
}

// The kind is used only as a word in the messages and does not restrict what is removed:
// std::remove also takes an empty directory.
int _do_remove(const char* path, const char* kind) {
  if (path == nullptr) {
    LogMessage(LOG_ERROR, LIBRARY_MODULE, 7531, "_do_remove", "the argument cannot be NULL");
    return FileFailed(7);
  }
  if (strnlen(path, LIB_PATH_MAX) >= static_cast<std::size_t>(LIB_PATH_MAX)) {
    LogMessage(LOG_ERROR, LIBRARY_MODULE, 7536, "_do_remove",
               "cannot remove this file or directory because the argument size is bigger than "
               "PATH_MAX (%d)",
               LIB_PATH_MAX);
    return FileFailed(1);
  }
  if (std::remove(path) == 0) return 0;

  // Saved at once, because the library calls made while logging may change errno.
  const int err = errno;
  // The cases differ only in their message; all of them leave through the same status 1 below.
  switch (err) {
    case EACCES:
      LogMessage(LOG_ERROR, LIBRARY_MODULE, 7544, "_do_remove",
                 "Write permission is denied for the directory from which the %s [%s] is to be "
                 "removed, or the directory has the sticky bit set and you do not own the file.",
                 kind, path);
      break;
    case EBUSY:
      LogMessage(LOG_ERROR, LIBRARY_MODULE, 7545, "_do_remove",
                 "This error indicates that the %s [%s] is being used by the system in such a way "
                 "that it can't be unlinked. For example, you might see this error if the file "
                 "name specifies the root directory or a mount point for a file system.",
                 kind, path);
      break;
    // A path that is already gone counts as a failure, so a second removal of the same path
    // returns -1.
    case ENOENT:
      LogMessage(LOG_ERROR, LIBRARY_MODULE, 7546, "_do_remove",
                 "The %s named [%s] to be deleted doesn't exist.", kind, path);
      break;
    case EPERM:
      LogMessage(LOG_ERROR, LIBRARY_MODULE, 7547, "_do_remove",
                 "On some systems unlink cannot be used to delete the name of a directory [%s], or "
                 "at least can only be used this way by a privileged user. To avoid such "
                 "problems, use rmdir to delete directories.",
                 path);
      break;
    case EROFS:
      LogMessage(LOG_ERROR, LIBRARY_MODULE, 7548, "_do_remove",
                 "The directory containing the %s named [%s] to be deleted is on a read-only file "
                 "system and can't be modified.",
                 kind, path);
      break;
    case ENOTEMPTY:
      LogMessage(LOG_ERROR, LIBRARY_MODULE, 7549, "_do_remove",
                 "The directory [%s] to be deleted is not empty.", path);
      break;
    default:
      LogMessage(LOG_ERROR, LIBRARY_MODULE, 7550, "_do_remove",
                 "Unknown error %d during remove [%s]: %s", err, path, std::strerror(err));
      break;
  }
  return FileFailed(1);
}
