// One batch conversion: what the editor does from its start to its first
// conversion pass, then what key G writes, for each picture of the command
// line, with no window. Failures end the process with the editor's messages
// and statuses (the file table's, the PNG reader's, the driver's).
#pragma once
#include <cstdio>
#include <string>

#include "app/core/batch_options.h"
#include "app/core/output_paths.h"
#include "convert/quality.h"

// The picture's file name without its directory and its last extension
// ("shots/pic.png" gives "pic").
std::string PictureBaseName(const std::string& picture);

// Where the six outputs of `picture` go: the editor's names beside the
// picture, or with --output-dir the same file names inside that directory
// (DIR/pic.spr, DIR/piccpr.asm, ...), relative when DIR is.
OutputPaths BatchOutputPaths(const BatchOptions& options, const std::string& picture);

// The preview file of `picture`: every "%s" of the pattern replaced by the
// picture's base name.
std::string PreviewPathFor(const std::string& pattern, const std::string& picture);

// Checks the whole batch before anything is converted, so that a bad
// combination costs no half-written set of files: the --sprites file exists,
// the output directory exists or can be created (it is created here), no
// two different pictures share an output or preview file and no output or
// preview would replace a picture. Returns an empty text when all is well,
// else a one-line reason.
std::string PrepareBatch(const BatchOptions& options);

struct PictureResult {
  int colours = 0;          // distinct colours of the converted picture, as G counts them
  QualityFigures figures;   // workPicture against resultPicture
};

// Converts one picture and writes its outputs (and its preview when asked).
// Ends the process on any failure.
PictureResult ConvertPicture(const BatchOptions& options, const std::string& picture);

// Converts every picture in order. Writes one line per picture to `progress`
// as it is done (name, colours, figures), and with several pictures a
// summary line at the end. Returns the number of pictures converted.
int RunBatch(const BatchOptions& options, FILE* progress);
