// One batch conversion: what the editor does from its start to its first
// conversion pass, then what key G writes, for each picture of the command
// line, with no window. Failures come back with the editor's messages and
// statuses (the file table's, the PNG reader's, the driver's).
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "app/core/batch_options.h"
#include "app/core/output_paths.h"
#include "measure/figures.h"
#include "output/cartridge.h"
#include "util/status.h"

// The picture's file name without its directory and its last extension
// ("shots/pic.png" gives "pic").
std::string PictureBaseName(const std::string& picture);

// Where the six outputs of `picture` go: the editor's names beside the
// picture, or with --output-dir the same file names inside that directory
// (DIR/pic.spr, DIR/piccpr.asm, ...), relative when DIR is.
OutputPaths BatchOutputPaths(const BatchOptions& options, const std::string& picture);

// The optional outputs the options ask for (--sna, then --export's files in
// the order of EXPORT_FILES), named by the same rule
// and placed in the same folder as the six.
std::vector<std::string> ExtraOutputPaths(const BatchOptions& options, const std::string& picture);

// The preview file of `picture`: every "%s" of the pattern replaced by the
// picture's base name.
std::string PreviewPathFor(const std::string& pattern, const std::string& picture);

// Checks the whole batch before anything is converted, so that a bad
// combination costs no half-written set of files: the --sprites and --detail
// files exist, every picture can be opened, no two different pictures share
// an output or preview file, no output or preview would replace a picture,
// the --detail file is none of a picture's outputs, no preview would replace
// one of its picture's outputs, the --sprites or --detail file, or the
// description or detail mask beside the picture, every preview's folder exists (or is the
// output directory), and the output directory exists or can be created; it
// is created last, once all the rest holds. Returns an empty text when all
// is well, else a one-line reason.
std::string PrepareBatch(const BatchOptions& options);

struct PictureResult {
  Status status;            // the failure that stopped this picture, if any (its message is out)
  int colours = 0;          // distinct colours of the converted picture, as G counts them
  QualityFigures figures;   // workPicture against resultPicture
};

// Converts one picture and writes its outputs (and its preview when asked).
// A failure is returned with the editor's message and status; the rest of
// the result is then not meaningful.
// With `kept`, a converted picture leaves there the bytes of the six files
// its G wrote, by path.
PictureResult ConvertPicture(const BatchOptions& options, const std::string& picture, WrittenFiles* kept = nullptr);

// Workers of a batch: --jobs, or the cores this process may use.
int BatchJobs(const BatchOptions& options);
// Threads each picture's own work may take (the quality figures, the
// automatic sprites): all cores for one picture, else the cores left over by
// the workers, at least one.
int ThreadsPerPicture(const BatchOptions& options);

struct BatchOutcome {
  int converted = 0;  // pictures whose outputs were written
  int failed = 0;     // pictures that failed (or could not be started)
  int status = 0;     // the exit status of the first failed picture; 0 when none failed
};

// Converts every picture. With --slideshow they are converted one after the
// other in this process, the first failure ends the run (its message and
// status out), and then the slideshow cartridge is written from the files
// their G wrote. Otherwise one picture is converted in this process (a
// failure stops the run with the editor's message and status). Several go to
// BatchJobs(options) worker processes (see batch_jobs.h): each picture's
// files are those of a batch of it alone, and a failing picture's messages
// and status do not stop the others. Writes to `progress`, in the order of
// the pictures, one line per picture (name, colours, figures, or the status
// it failed with; with several pictures numbered "[i/n]"), after that
// picture's own log lines on stdout and stderr, and with several pictures a
// summary line at the end.
BatchOutcome RunBatch(const BatchOptions& options, FILE* progress);
