// Path tests and removal of the utility library.
#pragma once

// 1 if the path (or dirname/filename) exists, file or directory; else 0; -1
// after a logged failure (a null or too long argument), its status kept for
// FileFailureStatus (file_table.h).
int LookForFile(const char* filename, const char* dirname);
// Removes a file; returns 0, or -1 after a failure, each explained in a
// message of its own (status 7 for a null path, 1 otherwise, kept for
// FileFailureStatus).
int _do_remove(const char* path, const char* kind);
