#include "util/stop_signal.h"

#include <atomic>

namespace {

// Lock-free, so that a signal handler may store into it.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void NoteStopSignal(int signalNumber) {
  int none = 0;
  stopSignal.compare_exchange_strong(none, signalNumber);  // the first signal counts
}

int StopSignal() { return stopSignal.load(); }
