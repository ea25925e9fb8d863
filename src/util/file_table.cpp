// File table of the utility library: files are read and written by path, and
// the stream of each path stays open in a process-wide list between calls,
// most recently used first. When the process runs out of descriptors another
// open file is suspended (its position saved, its stream closed) and reopened
// where it was on its next use. Every failure is logged and returned, and its
// status kept for FileFailureStatus: 1 for argument and I/O errors, 7 for
// internal inconsistencies.
// Not modelled: running out of memory for a record.
#include "util/file_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#ifdef _WIN32
#include <io.h>
#endif

#include "util/library_v046.h"

namespace {

std::unique_ptr<FileRecord> tableHead;

// Shared by every call of the line reader; a line stays valid until the next.
constexpr int LINE_BUFFER_SIZE = 16384;
char lineBuffer[LINE_BUFFER_SIZE];

// Status of the last failure (see FileFailureStatus).
int lastFailure = 0;

// Records a failure whose message is out and gives the caller's failure value.
template <typename T>
T Failed(int status, T value) {
  lastFailure = status;
  return value;
}

// Unlinks the record after `prev` and puts it at the head of the list; a null
// `prev` means the record is the head already.
void MoveToFront(FileRecord* prev) {
  if (prev == nullptr) return;  // already at the head
  std::unique_ptr<FileRecord> node = std::move(prev->next);
  prev->next = std::move(node->next);
  node->next = std::move(tableHead);
  tableHead = std::move(node);
}

// Opens a stream for a record. A suspended "w" record must not be truncated
// when it comes back, so it is reopened for writing without O_TRUNC; every
// other mode reopens with its own mode ("a+" appends anyway, "rb" reads).
FILE* OpenStream(const FileRecord& rec) {
  if (!rec.suspended || rec.mode[0] != 'w') return std::fopen(rec.filename.c_str(), rec.mode);
  const int flags = (std::strchr(rec.mode, '+') != nullptr ? O_RDWR : O_WRONLY) | O_CREAT;
  const int fd = ::open(rec.filename.c_str(), flags, 0666);
  if (fd < 0) return nullptr;
  FILE* stream = ::fdopen(fd, rec.mode);  // fdopen never truncates
  if (stream == nullptr) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return stream;
}

void LogOpenFailure(const char* path, const char* mode) {
  LogMessage(LOG_ERROR, LIBRARY_MODULE, 3943, "FileOpen", "failed to open file [%s] with mode [%s]",
             path, mode);
  LogMessage(LOG_ERROR, LIBRARY_MODULE, 3944, "FileOpen", "check empty space and permissions");
}

// Checks a path argument; false after the message.
bool ValidPath(const char* path) {
  if (path == nullptr) {
    LogMessage(LOG_ERROR, LIBRARY_MODULE, 3816, "FileGetStructFromName", "filename must not be NULL");
    return Failed(1, false);
  }
  if (strnlen(path, LIB_PATH_MAX) >= static_cast<std::size_t>(LIB_PATH_MAX)) {
    LogMessage(LOG_ERROR, LIBRARY_MODULE, 3822, "FileGetStructFromName",
               "cannot open this file because the argument size is bigger than PATH_MAX (%d)",
               LIB_PATH_MAX);
    return Failed(1, false);
  }
  return true;
}

// Drops the record at the head of the table (one just made whose open failed).
void DropHead() {
  std::unique_ptr<FileRecord> gone = std::move(tableHead);
  tableHead = std::move(gone->next);
}

// No line-end translation for binary data. POSIX streams never translate.
bool SetBinaryMode(FILE* stream) {
#ifdef _WIN32
  return _setmode(_fileno(stream), _O_BINARY) != -1;
#else
  (void)stream;
  return true;
#endif
}

}  // namespace

FileRecord* FileTableHead() { return tableHead.get(); }

int FileFailureStatus() { return lastFailure; }

void FileClearFailure() { lastFailure = 0; }

void RecordFileFailure(int status) { lastFailure = status; }

FileRecord* FileGetStructFromName(const char* path) {
  if (!ValidPath(path)) return nullptr;
  FileRecord* prev = nullptr;
  for (FileRecord* rec = tableHead.get(); rec != nullptr; prev = rec, rec = rec->next.get()) {
    if (rec->filename == path) {
      MoveToFront(prev);
      return rec;
    }
  }
  return nullptr;
}

FileRecord* FileGetStructFromID(FILE* stream) {
  FileRecord* prev = nullptr;
  // A suspended record has no stream, so a null handle never matches.
  for (FileRecord* rec = tableHead.get(); stream != nullptr && rec != nullptr;
       prev = rec, rec = rec->next.get()) {
    if (rec->stream == stream) {
      MoveToFront(prev);
      return rec;
    }
  }
  LogMessage(LOG_ERROR, LIBRARY_MODULE, 4008, "FileGetStructFromID",
             "ID requested for an unknown file! (was supposed to be opened)");
  return Failed(7, static_cast<FileRecord*>(nullptr));
}

FILE* FileOpen(const char* path, const char* mode) {
  if (mode == nullptr || strnlen(mode, 4) > 3) {
    LogMessage(LOG_ERROR, LIBRARY_MODULE, 3867, "FileOpen", "illegal opening type (too long)");
    return Failed(1, static_cast<FILE*>(nullptr));
  }
  if (!ValidPath(path)) return nullptr;
  FileRecord* rec = FileGetStructFromName(path);
  const bool fresh = rec == nullptr;
  if (rec != nullptr) {
    if (std::strcmp(rec->mode, mode) != 0) {
      LogMessage(LOG_ERROR, LIBRARY_MODULE, 3905, "FileOpen",
                 "You can't open the file [%s] in [%s] mode cause it's already open in [%s] mode",
                 path, mode, rec->mode);
      return Failed(1, static_cast<FILE*>(nullptr));
    }
    if (!rec->suspended) return rec->stream;  // same stream, position untouched
  } else {
    auto made = std::make_unique<FileRecord>();
    made->filename = path;
    std::strncpy(made->mode, mode, sizeof made->mode - 1);
    made->next = std::move(tableHead);
    tableHead = std::move(made);
    rec = tableHead.get();
  }
  // A record made here goes again when its open fails; a suspended one
  // stays suspended.
  auto openFailed = [&](int status) {
    if (fresh) DropHead();
    return Failed(status, static_cast<FILE*>(nullptr));
  };

  FILE* stream = OpenStream(*rec);
  if (stream == nullptr) {
    if (errno != EMFILE && errno != ENFILE) {
      LogOpenFailure(path, mode);
      return openFailed(1);
    }
    // Out of descriptors: the victim is the last record of the run of open
    // records that starts at the head (the record being opened).
    FileRecord* victim = tableHead.get();
    while (victim->next != nullptr && !victim->next->suspended) victim = victim->next.get();
    if (victim == rec) {
      LogMessage(LOG_ERROR, LIBRARY_MODULE, 3922, "FileOpen", "cannot open a single file!");
      return openFailed(7);
    }
    const long position = std::ftell(victim->stream);
    victim->resume_offset = position > 0 ? static_cast<int32_t>(position) : 0;
    // A failed close loses the victim's buffered bytes; the file would later
    // be reported as written with a hole in it, so its final close says so.
    if (std::fclose(victim->stream) != 0) {
      LogMessage(LOG_ERROR, LIBRARY_MODULE, 3931, "FileOpen", "error while closing file [%s]",
                 victim->filename.c_str());
      victim->lost_bytes = true;
    }
    victim->stream = nullptr;
    victim->suspended = true;
    stream = OpenStream(*rec);
    if (stream == nullptr) {
      LogOpenFailure(path, mode);
      return openFailed(1);
    }
  }

  rec->stream = stream;
  rec->suspended = false;
  if (rec->resume_offset != 0) {
    std::fseek(stream, rec->resume_offset, SEEK_SET);
    rec->resume_offset = 0;
  }
  return stream;
}

bool FileClose(FILE* stream) {
  FileRecord* rec = FileGetStructFromID(stream);  // now at the head
  if (rec == nullptr) return false;
  bool closed = true;
  if (!rec->suspended && std::fclose(rec->stream) != 0) {
    LogMessage(LOG_ERROR, LIBRARY_MODULE, 4039, "FileClose", "error while closing file [%s]",
               rec->filename.c_str());
    closed = false;
  }
  if (rec->lost_bytes) closed = false;
  std::unique_ptr<FileRecord> gone = std::move(tableHead);
  tableHead = std::move(gone->next);
  return closed;
}

int FileReadBinary(const char* path, void* buffer, int size) {
  FILE* stream = FileOpen(path, "rb");
  if (stream == nullptr) return -1;
  if (buffer == nullptr) {
    FileClose(stream);
    return 0;
  }
  const int n = static_cast<int>(std::fread(buffer, 1, size > 0 ? size : 0, stream));
  FileGetStructFromID(stream)->count += n;
  if (n == size) return n;  // stays open even when nothing more is left
  if (std::feof(stream)) {
    FileClose(stream);  // a later read starts again from the beginning
    return n;
  }
  if (std::ferror(stream)) {
    if (n == 0) {
      LogMessage(LOG_ERROR, LIBRARY_MODULE, 4331, "FileReadBinary", "cannot read %s", path);
    } else {
      LogMessage(LOG_ERROR, LIBRARY_MODULE, 4333, "FileReadBinary",
                 "error %d bytes were read during reading of %d bytes of %s", n, size, path);
    }
    return Failed(1, -1);
  }
  LogMessage(LOG_ERROR, LIBRARY_MODULE, 4338, "FileReadBinary",
             "error during read of %s (but no error neither eof flag set)", path);
  return Failed(7, -1);
}

int FileWriteBinary(const char* path, const void* data, int size) {
  FILE* stream = FileOpen(path, "w");
  if (stream == nullptr) return -1;
  if (data == nullptr) {
    FileClose(stream);
    return 0;
  }
  if (!SetBinaryMode(stream)) {
    LogMessage(LOG_ERROR, LIBRARY_MODULE, 4369, "FileWriteBinary",
               "FATAL: cannot set binary mode for writing");
    return Failed(1, -1);
  }
  const int n = static_cast<int>(std::fwrite(data, 1, size > 0 ? size : 0, stream));
  FileRecord* rec = FileGetStructFromID(stream);
  rec->count += n;
  if (n == size) return n;
  if (!std::ferror(stream)) {
    LogMessage(LOG_ERROR, LIBRARY_MODULE, 4388, "FileWriteBinary",
               "error during write of %s (but no error neither eof flag set) %d byte(s) written",
               path, rec->count);
    return Failed(7, -1);
  }
  if (n == 0) {
    LogMessage(LOG_ERROR, LIBRARY_MODULE, 4381, "FileWriteBinary", "cannot write %s", path);
  } else {
    LogMessage(LOG_ERROR, LIBRARY_MODULE, 4383, "FileWriteBinary",
               "error during write of %s (%d byte(s))", path, rec->count);
  }
  return Failed(1, -1);
}

bool FileWriteString(const char* path, const char* text) {
  FILE* stream = FileOpen(path, "a+");
  if (stream == nullptr) return false;
  if (text == nullptr) return FileClose(stream);
#ifdef _WIN32
  const char* out = text;  // the text-mode stream adds the CR itself
#else
  // These streams do not translate line ends: store CR LF for every LF here,
  // so text outputs have the same bytes on every platform.
  std::string translated;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n') translated += '\r';
    translated += *p;
  }
  const char* out = translated.c_str();
#endif
  // A lost string would leave a text output cut short and reported as written.
  if (std::fputs(out, stream) == EOF) {
    LogMessage(LOG_ERROR, LIBRARY_MODULE, 4404, "FileWriteString", "cannot write %s", path);
    return Failed(1, false);
  }
  FileGetStructFromID(stream)->count += 1;
  return true;
}

char* _internal_fgetsmulti(const char* path, int readmode) {
  FILE* stream = FileOpen(path, "rb");
  if (stream == nullptr) return nullptr;
  char* line = nullptr;
  if (readmode == 0) {
    // A line longer than the buffer comes back in pieces over several calls.
    line = std::fgets(lineBuffer, LINE_BUFFER_SIZE, stream);
  } else if (readmode != 1) {
    // Only 0 and 1 exist; anything else is a caller's fault.
    LogMessage(LOG_ERROR, LIBRARY_MODULE, 4159, "_internal_fgetsmulti", "Unknown read mode! (%d)",
               readmode);
    return Failed(7, static_cast<char*>(nullptr));
  }
  if (line == nullptr) {
    FileClose(stream);
    return nullptr;
  }
  FileGetStructFromID(stream)->count += 1;
  return line;
}

int FileGetCount(FILE* stream) {
  const FileRecord* rec = FileGetStructFromID(stream);
  return rec != nullptr ? rec->count : -1;
}
