// velmora-convert: the batch front end beside the editor. Converts each
// picture of the command line with the editor's engine and writers, as the
// editor would from its start to its first conversion pass followed by key
// G, and prints one line of figures per picture. No window, no SDL.
//
// Exit statuses: 0 after all pictures; 1 for a bad command line (message
// and usage on standard error) or a batch that cannot be carried out; a
// failing picture gives the editor's message and status: a lone picture ends
// the run there, among several the others are still converted and the run
// ends with the status of the first that failed; 128 + the signal after
// SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/core/batch_jobs.h"
#include "app/core/batch_options.h"
#include "app/core/batch_run.h"
#include "app/core/version.h"
#include "util/library_v046.h"
#include "util/stop_signal.h"

namespace {

void StopOnSignal(int signalNumber) {
  NoteStopSignal(signalNumber);
  SignalWorkers(signalNumber);
}

}  // namespace

int main(int argc, char** argv) {
  BatchOptions options;
  std::string error;
  switch (ParseBatchOptions(argc, argv, options, error)) {
    case BatchParse::Help:
      PrintBatchUsage(stdout);
      return 0;
    case BatchParse::Version:
      std::printf("velmora-convert %s\n", VELMORA_VERSION);
      return 0;
    case BatchParse::Error:
      std::fprintf(stderr, "velmora-convert: %s\n", error.c_str());
      PrintBatchUsage(stderr);
      return 1;
    case BatchParse::Run:
      break;
  }
  error = PrepareBatch(options);
  if (!error.empty()) {
    std::fprintf(stderr, "velmora-convert: %s\n", error.c_str());
    return 1;
  }
  // Everything but errors goes to standard output (log lines, figures,
  // progress, the library's banner), so --quiet simply drops that stream.
  if (options.quiet && std::freopen("/dev/null", "w", stdout) == nullptr) {
    std::fprintf(stderr, "velmora-convert: cannot silence standard output\n");
    return 1;
  }
  // Ctrl-C and SIGTERM stop the batch at the next safe point: no picture is
  // started, none is left half published, no staging file and no worker
  // stays; the status is then 128 + the signal. A file size limit makes a
  // write fail (EFBIG, reported as any failed write) instead of ending the run.
  struct sigaction action {};
  action.sa_handler = StopOnSignal;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : {SIGINT, SIGTERM}) sigaction(signalNumber, &action, nullptr);
  signal(SIGXFSZ, SIG_IGN);
  const BatchOutcome outcome = RunBatch(options, stdout);
  // A lone picture that fails ends the run at once, its message out, without
  // passing through CloseLibrary (as in the editor).
  if (options.pictures.size() == 1 && outcome.failed > 0) std::exit(outcome.status);
  CloseLibrary();
  return outcome.status;
}
