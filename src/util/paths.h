// Path tests and removal of the utility library.
#pragma once

// 1 if the path (or dirname/filename) exists, file or directory; else 0.
int LookForFile(const char* filename, const char* dirname);
// Removes a file; returns 0. Every failure is logged and ends the process.
int _do_remove(const char* path, const char* kind);
