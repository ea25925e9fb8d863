// Velmora+ v4, the editor: parses the command line, runs one conversion from
// loading to quitting (Build) and shuts the utility library down.
#include <cstdio>
#include <memory>

#include "app/core/command_line.h"
#include "app/core/start_run.h"
#include "output/writers.h"
#include "ui/editor.h"
#include "util/library_v046.h"

namespace {

// One conversion run. `d` and `u` come from the command line and have no effect.
int Build(const char* inputPath, int d, int u) {
  (void)d;
  (void)u;
  auto state = std::make_unique<ConversionState>();
  StartConversionRun(*state, inputPath);
  std::unique_ptr<Platform> platform = CreateSdlPlatform();
  ReadSpriteDescription(*state);
  EditorState editor;
  RunEditingLoop(*state, editor, *platform);
  platform.reset();  // closes the window and shuts SDL down
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine commandLine;
  if (!ParseCommandLine(argc, argv, commandLine) || !commandLine.hasPicture) PrintUsageAndExit();
  Build(commandLine.picturePath.c_str(), commandLine.d, commandLine.u);
  CloseLibrary();
  return 0;
}
