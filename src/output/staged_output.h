// Staging of the output files: each output is written under a staging name
// beside it and renamed over it once complete and on disk, so that a failed
// write never leaves an output that is neither the old file nor the whole new
// one. Text goes through the file table (line feeds stored as CR LF).
//
// Failure: every write failure is logged and ends the process with status 1
// (here or in the utility library); staging files begun and not yet renamed
// are removed at exit. Not handled: a crash or a kill, which leave a staging
// file that the next G removes before writing.
#pragma once
#include <string>

#include "convert/conversion_state.h"

// One output and the path its bytes go to while it is being written.
struct StagedOutput {
  std::string path;       // the output itself
  std::string writePath;  // its staging file, or the output when no staging name fits
};

// Staging name beside `path`: "<path>.tmp" when that stays below the file
// table's limit, else the path with its last three characters replaced by
// '~', `tag`, '~' (same length). Empty when neither fits (a file name of
// fewer than three characters at the limit).
std::string StagingPathFor(const std::string& path, char tag);
// The staging of one output of this state; tag tells the six outputs apart.
// Falls back to writing in place when the staging name is unusable or would
// be the input picture or another output.
StagedOutput StagedFor(const ConversionState& state, const std::string& path, char tag);
// Removes a leftover staging file (or, writing in place, the old output) and
// marks the staging file as pending until FinishOutput renames it.
void BeginOutput(const StagedOutput& out);
// Appends text through the file table (line feeds stored as CR LF).
void AppendText(const StagedOutput& out, const char* text);
void AppendFormat(const StagedOutput& out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Closes the file (opened with `mode` if nothing was written yet), makes sure
// its bytes reached the disk and renames it over the output. When any of that
// fails the staging file is dropped, the previous output is kept, the failure
// is logged and the process ends with status 1, like every write failure.
void FinishOutput(const StagedOutput& out, const char* mode);

// Staging tags of the six outputs.
inline constexpr char TAG_CPR = 'c', TAG_ASM = 'a', TAG_SC1 = '1', TAG_SC2 = '2', TAG_SPR = 's',
                      TAG_XML = 'x';
