// Velmora+ v4, the editor: parses the command line, runs one conversion from
// loading to quitting (Build) and shuts the utility library down.
#include <signal.h>

#include <cstdio>
#include <memory>

#include "app/core/command_line.h"
#include "app/core/version.h"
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

void StopOnSignal(int signalNumber) { RequestStop(signalNumber); }

}  // namespace

int main(int argc, char** argv) {
  CommandLine commandLine;
  if (!ParseCommandLine(argc, argv, commandLine)) PrintUsageAndExit();
  if (commandLine.version) {
    std::printf("velmora %s\n", VELMORA_VERSION);
    return 0;
  }
  if (!commandLine.hasPicture) PrintUsageAndExit();
  // Ctrl-C and SIGTERM end the editing loop as Escape does: nothing written,
  // the banner, then status 128 + the signal, as a shell reports a killed run.
  struct sigaction action {};
  action.sa_handler = StopOnSignal;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : {SIGINT, SIGTERM}) sigaction(signalNumber, &action, nullptr);
  Build(commandLine.picturePath.c_str(), commandLine.d, commandLine.u);
  CloseLibrary();
  return StopRequest() != 0 ? 128 + StopRequest() : 0;
}
