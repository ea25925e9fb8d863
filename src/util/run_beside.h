// Work that may run beside the caller: on a thread of its own when the
// system gives one, else on the calling thread before the call returns (a
// refused thread is no failure: the work is only done later than it could
// have been). Used wherever a piece of work may overlap the rest.
#pragma once
#include <system_error>
#include <thread>

// Starts `work` (a callable taking no argument, copied) on a new thread and
// returns that thread, joined when it goes; when no thread can be had, runs
// `work` here and returns a thread that is not joinable.
template <typename Work>
std::jthread RunOnThreadIfAny(const Work& work) {
  try {
    return std::jthread(work);
  } catch (const std::system_error&) {
    work();
    return std::jthread();
  }
}
