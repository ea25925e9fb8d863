// Velmora+ v4, the editor: parses the command line, runs one conversion from
// loading to quitting (Build) and shuts the utility library down. The one
// place of the editor that ends the process on a failure: with the status of
// whatever failed (its message already out), without passing through
// CloseLibrary.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/core/command_line.h"
#include "app/core/version.h"
#include "app/core/start_run.h"
#include "output/writers.h"
#include "ui/editor.h"
#include "util/library_v046.h"

namespace {

// One conversion run: the picture, its description and the settings the
// command line gave. `d` and `u` have no effect.
Status Build(const CommandLine& commandLine) {
  const char* inputPath = commandLine.picturePath.c_str();
  auto state = std::make_unique<ConversionState>();
  if (Status s = StartConversionRun(*state, inputPath, DeriveOutputPaths(inputPath), std::string(),
                                    commandLine.settings);
      !s.ok())
    return s;
  if (Status s = ReadStartDetail(*state, inputPath); !s.ok()) return s;
  std::unique_ptr<Platform> platform = CreateSdlPlatform();
  if (!platform) return Status::Failure(SDL_FAILURE_STATUS);
  EditorState editor;
  const Status edited = RunEditingLoop(*state, editor, *platform);
  platform.reset();  // closes the window and shuts SDL down
  return edited;
}

void StopOnSignal(int signalNumber) { RequestStop(signalNumber); }

}  // namespace

int main(int argc, char** argv) {
  CommandLine commandLine;
  if (!ParseCommandLine(argc, argv, commandLine)) {
    PrintUsage();
    std::exit(USAGE_STATUS);
  }
  if (commandLine.version) {
    std::printf("velmora %s\n", VELMORA_VERSION);
    return 0;
  }
  if (!commandLine.hasPicture) {
    PrintUsage();
    std::exit(USAGE_STATUS);
  }
  // Ctrl-C and SIGTERM end the editing loop as Escape does: nothing written,
  // the banner, then status 128 + the signal, as a shell reports a killed run.
  struct sigaction action {};
  action.sa_handler = StopOnSignal;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : {SIGINT, SIGTERM}) sigaction(signalNumber, &action, nullptr);
  const Status run = Build(commandLine);
  if (!run.ok()) std::exit(run.exitStatus());
  CloseLibrary();
  return StopRequest() != 0 ? 128 + StopRequest() : 0;
}
