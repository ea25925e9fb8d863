// Command line of the batch converter velmora-convert.
//
//   velmora-convert [options] PICTURE.png...
//
// Long options take their value as the next argument or after '=' (--dither
// 0.5, --dither=0.5); "--" ends the options. -h and -q are short forms of
// --help and --quiet. Slider values are parsed as the editor's bars hold them
// (single-precision floats): --dither is clamped to 0..1 as its bar does,
// --sharpen and --contrast must lie in 0..1, the range of their bars;
// --auto-sprites takes a whole number in 1..16; --fit one of cut, pad,
// stretch; --gravity one of top, left, center, bottom, right; --frames 1 or
// 2; --flicker a whole number in 0..15 or "off".
// Parsing never prints or exits; the caller reports the outcome.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "convert/picture_settings.h"

inline constexpr int kMaxJobs = 1024;  // --jobs above this is refused

struct BatchOptions {
  // --dither, --sharpen, --contrast, --quality: each one given replaces the
  // value stored in the description read (or the editor's start value).
  SettingsOverride settings;
  std::string spritesPath;      // description to read; empty: the one beside each picture
  std::string detailPath;       // detail mask picture (--detail); empty: <base>-detail.png beside each picture
  int autoSprites = 0;          // sprites to place automatically after reading (0 none, 1..16)
  std::string outputDir;        // where the six outputs go; empty: beside each picture
  std::string previewPath;      // converted picture as PNG; empty: none; "%s" = base name
  int flickerLevels = 1;        // two frames: grid levels a pixel may change by; -1 no bound ("off")
  bool snapshot = false;        // also <base>.sna, a 6128 Plus snapshot
  int exports = 0;              // --export: EXPORT_C | EXPORT_ASM | EXPORT_BIN (output/exports.h)
  std::string labelPrefix;      // names of the exports; empty: from each picture's base name
  std::string slideshowPath;    // --slideshow: the pictures also as one slideshow cartridge; empty: none
  int seconds = 0;              // --seconds: the slideshow changes by itself after that long; 0 never
  int jobs = 0;                 // pictures at a time; 0: one per core
  bool quiet = false;           // only errors
  std::vector<std::string> pictures;  // in the order given, at least one after a Run
};

enum class BatchParse {
  Run,    // options complete, at least one picture
  Help,     // --help was given
  Version,  // --version was given
  Error,  // `error` says why
};

// Parses argv[1..argc-1] into `out` (reset first). On Error, `error` holds a
// one-line message without the program name.
BatchParse ParseBatchOptions(int argc, const char* const* argv, BatchOptions& out,
                             std::string& error);

// The usage text, written to `stream`.
void PrintBatchUsage(FILE* stream);
