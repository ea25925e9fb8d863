// Several pictures of one batch at a time, each in a worker process of its
// own. A worker converts exactly as a batch of that one picture would (the
// engine, the writers and the utility library's process-wide file table and
// logger are then one worker's alone); its standard output and standard error
// are kept in unnamed temporary files and passed on, with its progress line,
// in the order of the command line once every picture before it is done. A
// worker that fails (any exit status but 0, or a signal) fails only its own
// picture: the others are still converted.
//
// Bounds: at most `jobs` workers run at once, and a picture is started only
// while fewer than 4 x jobs pictures are started and not yet passed on (fewer
// when the open-files limit leaves no room for that many: each holds three
// descriptors here), so memory and open files stay bounded whatever the number
// of pictures. A worker holds its own descriptors only, never those of the
// other pictures. When a worker cannot be started (no process, no temporary
// file, no pipe), the batch goes on with the workers that could be started
// (at least one at a time); a picture that cannot get a worker even when none
// runs is reported as failed, with the reason.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "app/core/batch_run.h"

// How one picture's worker ended.
struct WorkerEnd {
  bool converted = false;  // the worker sent its result and ended with status 0
  int status = 0;          // exit status, or 128 + the signal that ended it
  PictureResult result;    // valid when converted
  std::string notStarted;  // why no worker could be started for it; empty when one ran
};

// What a batch of workers could do.
struct WorkersRun {
  int mostAtOnce = 0;   // the most workers that ran at the same time
  std::string limited;  // why fewer than the jobs asked for ran at once; empty when all could
};

// Runs `convert(index)` for every index 0..count-1 in worker processes, at
// most `jobs` at a time, and calls `report(index, end)` in index order on the
// calling process, after copying that worker's standard output to stdout and
// its standard error to stderr. `convert` runs in the worker: a result with a
// failed status (or an end of the process) fails that picture with that
// status; any other result is the picture's. Every index is reported once.
WorkersRun RunInWorkers(int count, int jobs, PictureResult (*convert)(int index, const void* context),
                        const void* context,
                        void (*report)(int index, const WorkerEnd& end, void* sink), void* sink);

// After a stop signal (util/stop_signal.h) no picture is started, and the
// call returns once the running workers have ended, the pictures after the
// last one started not reported. The front end's handler passes the signal
// on with SignalWorkers: a worker that has begun its renames finishes them,
// the others end before their first, removing their staging files.
//
// Sends `signalNumber` to every worker running; safe in a signal handler.
void SignalWorkers(int signalNumber);

// Pictures that may be in progress (started and not yet passed on) at once
// under the open-files limit, with `open` descriptors already taken: the
// limit less a margin, three descriptors each; at least 1.
int PicturesInProgressWithin(long long openFilesLimit, int open);

// Cores this process may run on (at least 1).
int AvailableCores();
