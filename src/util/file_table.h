// File table of the utility library: path-based reading and writing.
//
// Every read or write names a path; the stream stays open in a process-wide
// table (most recently used first) between calls. A closing call (no data)
// ends a file. When descriptors run out, another open file is suspended
// (closed, its position saved) and reopened on demand. Failures are logged and
// end the process with status 1 (I/O) or 7 (internal inconsistency).
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// Every path handled by the utility library must be shorter than this.
inline constexpr int LIB_PATH_MAX = 260;

struct FileRecord {
  FILE* stream = nullptr;         // open stream; null while suspended
  std::string filename;           // the path exactly as given
  char mode[4] = {0};             // mode of the first open ("rb", "w", "a+")
  int32_t count = 0;              // bytes / lines / strings handled so far
  std::unique_ptr<FileRecord> next;  // next record, most recently used first
  bool suspended = false;         // closed to free a descriptor
  int32_t resume_offset = 0;      // position to restore when reopened
  bool lost_bytes = false;        // closing it for a suspension failed: bytes were lost
};

FileRecord* FileGetStructFromName(const char* path);
FileRecord* FileGetStructFromID(FILE* stream);
FILE* FileOpen(const char* path, const char* mode);
// Closes and forgets the file. Returns false when the close itself failed
// (already logged), or when closing it for a suspension failed earlier
// (logged then, line 3931), so writers can tell that buffered bytes were lost.
bool FileClose(FILE* stream);
int FileReadBinary(const char* path, void* buffer, int size);
int FileWriteBinary(const char* path, const void* data, int size);
// Appends text in "a+" mode, storing every line feed as CR LF. A failed write
// logs "cannot write %s" (line 4404) and ends the process with status 1.
void FileWriteString(const char* path, const char* text);
char* _internal_fgetsmulti(const char* path, int readmode);
int FileGetCount(FILE* stream);

// Head of the table, for the shutdown report and for tests. Walk it with
// `for (FileRecord* r = FileTableHead(); r; r = r->next.get())`.
FileRecord* FileTableHead();
