// Option grammar of the editor. Only the second character of an option is
// looked at, case-insensitively; -i and -d take the next argument. The one
// long option is --version.
#include "app/core/command_line.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>  // atoi
#include <cstring>

void PrintUsage() {
  printf("Velmora+ v4 - CPC Plus picture converter, by the Velmora developers\n");
  printf("fullscreen colors expansion + hardware sprite usage for additionnal details\n");
  printf("\n");
  fflush(stdout);
}

bool ParseCommandLine(int argc, char** argv, CommandLine& out) {
  out = CommandLine{};
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--version") == 0) {
      out.version = true;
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
