// Option grammar of the editor. Only the second character of a short option
// is looked at, case-insensitively; -i and -d take the next argument. The
// long options are --version, and --fit and --gravity with the next argument
// or after '='.
#include "app/core/command_line.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>  // atoi
#include <cstring>
#include <string>

void PrintUsage() {
  printf("Velmora+ v4 - CPC Plus picture converter, by the Velmora developers\n");
  printf("fullscreen colors expansion + hardware sprite usage for additionnal details\n");
  printf("\n");
  printf("usage: velmora [-i] PICTURE.png [--fit cut|pad|stretch] [--gravity top|left|center|bottom|right]\n");
  printf("       velmora --version\n");
  printf("G keeps the bars, the modes and the framing in the picture's .xml with the sprites;\n");
  printf("the next start reads them back, an option given replaces the stored value.\n");
  printf("VELMORA_FONT=FILE names the font of the window's status line.\n");
  fflush(stdout);
}

namespace {

// --fit and --gravity: the value after '=' or in the next argument. False
// for another long option, a missing value or a word neither takes.
bool ParseLongOption(int argc, char** argv, int& i, CommandLine& out) {
  const std::string arg = argv[i];
  const size_t equals = arg.find('=');
  const std::string name = arg.substr(0, equals);
  if (name != "--fit" && name != "--gravity") return false;
  std::string value;
  if (equals != std::string::npos) {
    value = arg.substr(equals + 1);
  } else {
    if (i + 1 >= argc) return false;
    value = argv[++i];
  }
  if (name == "--fit") {
    FitMode fit;
    if (!ParseFitMode(value.c_str(), fit)) return false;
    out.settings.fit = fit;
  } else {
    Gravity gravity;
    if (!ParseGravity(value.c_str(), gravity)) return false;
    out.settings.gravity = gravity;
  }
  return true;
}

}  // namespace

bool ParseCommandLine(int argc, char** argv, CommandLine& out) {
  out = CommandLine{};
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--version") == 0) {
      out.version = true;
      continue;
    }
    if (arg[0] == '-' && arg[1] == '-') {
      if (!ParseLongOption(argc, argv, i, out)) return false;
      continue;
    }
    if (arg[0] != '-') {
      if (out.hasPicture) return false;  // a second picture path
      out.picturePath = arg;
      out.hasPicture = true;
      continue;
    }
    switch (std::tolower(static_cast<unsigned char>(arg[1]))) {
      case 'i':
        if (i + 1 >= argc) return false;
        out.picturePath = argv[++i];  // whatever it looks like, replacing an earlier path
        out.hasPicture = true;
        break;
      case 'd':
        if (i + 1 >= argc) return false;
        out.d = std::atoi(argv[++i]);
        break;
      case 'u':
        out.u = 1;
        break;
      default:  // -h, a lone '-', any other letter
        return false;
    }
  }
  return true;
}
