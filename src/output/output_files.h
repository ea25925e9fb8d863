// The one list of a run's output files: how each path is formed from the
// picture's path and where the state keeps it. Everything that walks the
// outputs (forming, checking and storing the paths, the batch's conflict
// checks, G's refusal to replace the picture) walks this list, in this order,
// so an output is added here once (and written by its writer).
#pragma once
#include <array>
#include <string>

#include "convert/conversion_state.h"

// The paths of one picture's outputs before they are stored in a state.
struct OutputPaths {
  std::string spr, xml, cpr, asmFile, sc1, sc2;
  std::string cartridge;  // <base>.cpr, the build script assembled
  std::string asm2, sc3, sc4;  // two frames: frame B's raster code and screen halves
  std::string detail;     // <base>-detail.png, the detail mask
};

struct OutputFile {
  // The path is the picture's folder and its file name with every ".png" +
  // stem overwritten by stem + extension after stem has been appended, or,
  // for a file name without ".png", the name without its last extension
  // followed by stem and extension. The build script ("cpr": <base>cpr.asm)
  // and the detail mask ("-detail": <base>-detail.png) have a stem.
  const char* stem;
  const char* extension;
  std::string OutputPaths::*derived;    // its place in OutputPaths
  std::string ConversionState::*stored; // its place in the state
  bool secondFrame = false;             // written by a two-frame G only (frame B's files)
  bool withMask = false;                // written only when the state holds a detail mask
};

// The last three only a two-frame G writes; no other output's name ends in
// their extensions, so they are never another picture's outputs.
inline constexpr std::array<OutputFile, 11> OUTPUT_FILES = {{
    {"", ".spr", &OutputPaths::spr, &ConversionState::sprPath},
    {"", ".xml", &OutputPaths::xml, &ConversionState::xmlPath},
    {"cpr", ".asm", &OutputPaths::cpr, &ConversionState::cprPath},
    {"", ".asm", &OutputPaths::asmFile, &ConversionState::asmPath},
    {"", ".sc1", &OutputPaths::sc1, &ConversionState::sc1Path},
    {"", ".sc2", &OutputPaths::sc2, &ConversionState::sc2Path},
    {"", ".cpr", &OutputPaths::cartridge, &ConversionState::cartridgePath},
    {"", ".asm2", &OutputPaths::asm2, &ConversionState::asm2Path, true},
    {"", ".sc3", &OutputPaths::sc3, &ConversionState::sc3Path, true},
    {"", ".sc4", &OutputPaths::sc4, &ConversionState::sc4Path, true},
    {"-detail", ".png", &OutputPaths::detail, &ConversionState::detailPath, false, true},
}};
