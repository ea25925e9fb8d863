// The kernel switch and the processor feature test behind it.
#include "gfx/wide_kernels.h"

#include <atomic>

namespace {

bool TestProcessor() {
#if VELMORA_HAS_WIDE
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

// Atomic so that a switch from a test never races with a pass on another
// thread in the sanitizer's eyes; the kernels read it once per call.
std::atomic<bool>& InUse() {
  static std::atomic<bool> inUse{WideKernelsAvailable()};
  return inUse;
}

}  // namespace

bool WideKernelsAvailable() {
  static const bool available = TestProcessor();
  return available;
}

bool WideKernelsInUse() { return InUse().load(std::memory_order_relaxed); }

bool UseWideKernels(bool wide) {
  const bool use = wide && WideKernelsAvailable();
  InUse().store(use, std::memory_order_relaxed);
  return use;
}
