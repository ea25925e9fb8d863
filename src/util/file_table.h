// File table of the utility library: path-based reading and writing.
//
// Every read or write names a path; the stream stays open in a process-wide
// table (most recently used first) between calls. A closing call (no data)
// ends a file. When descriptors run out, another open file is suspended
// (closed, its position saved) and reopened on demand.
//
// Failure: nothing here ends the process. Every failure is logged and the
// call returns its failure value (null, false or -1, given with each
// function); the status the program is to end with, 1 (argument and I/O
// errors) or 7 (internal inconsistency), is kept for FileFailureStatus. A
// read or write that fails leaves its file in the table (close it, or end).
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

// The status of the last failure of the file table or the path routines
// (paths.h), 0 while none happened since the start or FileClearFailure.
int FileFailureStatus();
void FileClearFailure();
// Keeps the status of a failure of the path routines.
void RecordFileFailure(int status);

// The record of the path, or null when it has none (also after a failure: a
// null or too long path).
FileRecord* FileGetStructFromName(const char* path);
// The record of an open stream; null after a failure (an unknown stream).
FileRecord* FileGetStructFromID(FILE* stream);
// The path's stream, opened or reopened; null after a failure.
FILE* FileOpen(const char* path, const char* mode);
// Closes and forgets the file. Returns false when the close itself failed
// (already logged), or when closing it for a suspension failed earlier
// (logged then, line 3931), so writers can tell that buffered bytes were lost.
bool FileClose(FILE* stream);
// Bytes read (a short count at the end of the file, which closes it), or -1
// after a failure. A null buffer closes the file.
int FileReadBinary(const char* path, void* buffer, int size);
// Bytes written, or -1 after a failure. Null data closes the file.
int FileWriteBinary(const char* path, const void* data, int size);
// Appends text in "a+" mode, storing every line feed as CR LF; null text
// closes the file. False after a failure, such as a failed write ("cannot
// write %s", line 4404, status 1).
bool FileWriteString(const char* path, const char* text);
// The next line (readmode 0), or null at the end (which closes the file) or
// after a failure; readmode 1 closes the file.
char* _internal_fgetsmulti(const char* path, int readmode);
// What the stream's file has handled so far, or -1 after a failure.
int FileGetCount(FILE* stream);

// Head of the table, for the shutdown report and for tests. Walk it with
// `for (FileRecord* r = FileTableHead(); r; r = r->next.get())`.
FileRecord* FileTableHead();
