// Staging of the output files: each output is written to a file of its own
// beside it and renamed over it once complete and on disk, so that a failed
// write never leaves an output that is neither the old file nor the whole new
// one, and two writers of one output at the same time (processes, or threads
// of one process) each publish whole files only.
//
// Failure: nothing here ends the process. Every failure is logged as an ERROR
// and returned; the staging file is then removed and the output untouched.
// Not handled: a crash or a kill leaves the staging file (a hidden name with
// the process id) behind, never a partial output.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

// One output being written: its staging file, created beside it under a
// name of its own, renamed over it when complete. Owns the stream; an
// unfinished staging file is removed when the record goes. Writes after a
// failed one are skipped; the failure shows when the file is closed.
struct StagedOutput {
  std::string path;         // the output itself
  std::string writePath;    // its staging file; empty when none is pending
  FILE* stream = nullptr;   // open on writePath until closed
  bool direct = false;      // written straight into a device or pipe, never renamed over
  bool syncLater = false;   // CloseOutput leaves the sync to SyncOutputs
  bool failed = false;      // a write failed
  int error = 0;            // errno of the first failure
  // When set, every text appended is also added here as given (line feeds
  // not translated), so that a writer can check what it wrote without
  // reading it back. Not owned.
  std::string* textCopy = nullptr;
  // When set, every byte appended is also added here, exactly as it goes to
  // the file (text with its CR LF). Not owned.
  std::string* bytesCopy = nullptr;

  StagedOutput() = default;
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;
  ~StagedOutput();
};

// Staging name beside `path`: '.', the start of the output's file name, '.',
// the process id, '-', the serial and ".tmp", the file name cut so that it
// stays within `nameLimit` characters.
std::string StagingPathFor(const std::string& path, unsigned long process, unsigned serial,
                           size_t nameLimit);
// Creates the staging file of `path` exclusively (never through an existing
// file or link), under a serial no other writer of this process uses. False
// (logged) when it cannot be created; nothing is left then. When `path` is a
// device, a pipe or a socket, it is opened and written directly instead: a
// rename would put a plain file in its place.
[[nodiscard]] bool BeginOutput(StagedOutput& out, const std::string& path);
// Appends to the staging file; a failure is kept for CloseOutput.
void AppendBytes(StagedOutput& out, const void* data, size_t size);
// Appends text, every line feed stored as CR LF.
void AppendText(StagedOutput& out, const char* text);
void AppendFormat(StagedOutput& out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Flushes, syncs and closes the staging file. False (logged, staging file
// removed, the output untouched) when any write, the sync or the close failed.
[[nodiscard]] bool CloseOutput(StagedOutput& out);
// Makes sure the closed staging files of `outs` (those marked syncLater) are
// on disk, all at once: the writeback of all of them is started before the
// first is waited for, so that the file system can commit them together
// instead of one after the other. False when any
// fails; that output is then logged and dropped as CloseOutput would, the
// others are left for the caller.
[[nodiscard]] bool SyncOutputs(StagedOutput* outs, size_t count);
// Renames the closed staging file over the output; an empty directory in its
// place is removed first. False (logged, staging file removed, the previous
// output kept) when the rename fails.
[[nodiscard]] bool PublishOutput(StagedOutput& out);
// CloseOutput then PublishOutput.
[[nodiscard]] bool FinishOutput(StagedOutput& out);
// A whole binary output in one go: BeginOutput, the bytes, FinishOutput (a
// failure logged as theirs).
[[nodiscard]] bool WriteWholeOutput(const std::string& path, const std::vector<uint8_t>& bytes);
// Closes and removes an unfinished staging file; nothing when none is pending.
void DropOutput(StagedOutput& out);

// The previous versions of outputs about to be replaced, held open across
// their renames. The file system frees a file's blocks when its last name
// and last open file go; mounted with online discard, it then waits for the
// device (milliseconds a file). Held, a rename over it returns at once, and
// the blocks are freed when the holds are released: all together, on threads
// of their own, while the caller goes on. What is published and in which
// order does not change. Owns the held descriptors and the threads; the
// record's end releases what is still held and waits for every release.
struct ReplacedFiles {
  std::vector<int> held;
  std::vector<std::jthread> releasing;
  ReplacedFiles() = default;
  ReplacedFiles(const ReplacedFiles&) = delete;
  ReplacedFiles& operator=(const ReplacedFiles&) = delete;
  ~ReplacedFiles();
};
// Holds the file now at `path` (the name itself when it is a link); nothing
// when there is none or it cannot be held: the rename then frees it as before.
void HoldReplaced(ReplacedFiles& files, const std::string& path);
// Starts releasing every file held so far; returns at once (without a thread
// to spare it releases them itself).
void ReleaseReplaced(ReplacedFiles& files);
