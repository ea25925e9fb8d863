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
};

struct OutputFile {
  // The path is the picture's folder and its file name with every ".png" +
  // stem overwritten by stem + extension after stem has been appended, or,
  // for a file name without ".png", the name without its last extension
  // followed by stem and extension. Only the build script has a stem ("cpr": <base>cpr.asm).
  const char* stem;
  const char* extension;
  std::string OutputPaths::*derived;    // its place in OutputPaths
  std::string ConversionState::*stored; // its place in the state
};

inline constexpr std::array<OutputFile, 7> OUTPUT_FILES = {{
    {"", ".spr", &OutputPaths::spr, &ConversionState::sprPath},
    {"", ".xml", &OutputPaths::xml, &ConversionState::xmlPath},
    {"cpr", ".asm", &OutputPaths::cpr, &ConversionState::cprPath},
    {"", ".asm", &OutputPaths::asmFile, &ConversionState::asmPath},
    {"", ".sc1", &OutputPaths::sc1, &ConversionState::sc1Path},
    {"", ".sc2", &OutputPaths::sc2, &ConversionState::sc2Path},
    {"", ".cpr", &OutputPaths::cartridge, &ConversionState::cartridgePath},
}};
