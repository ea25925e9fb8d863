// Command line of the editor: the picture path (plain or after -i), the
// options -d and -u, accepted without effect, and the framing options --fit
// and --gravity (the words of velmora-convert's).
#pragma once
#include <string>

#include "convert/picture_settings.h"

struct CommandLine {
  std::string picturePath;
  bool hasPicture = false;
  int d = 0;
  int u = 0;
  bool version = false;  // "--version": print the version and stop
  SettingsOverride settings;  // given settings, over those the description stored
};

// Parses argv[1..argc-1]. Returns false when the usage text must be shown.
bool ParseCommandLine(int argc, char** argv, CommandLine& out);

// Prints the usage text on standard output (and flushes it); the editor then
// ends with USAGE_STATUS.
void PrintUsage();
inline constexpr int USAGE_STATUS = 1;
