// The one switch between the baseline vector kernels and their AVX2 versions,
// for every routine that has both (colour reduction here, pen use and the
// line loop in the engine). The AVX2 kernels are compiled for that target
// only inside functions marked VELMORA_WIDE and run only where the processor
// has AVX2 and FMA. Both kinds give the same bits (see each kernel), so the
// choice never shows in a result; tests and benchmarks switch to compare.
//
// The switch is process-wide: set it before passes run, never while one runs
// (a pass only reads it).
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define VELMORA_HAS_WIDE 1
#define VELMORA_WIDE __attribute__((target("avx2,fma")))
#else
#define VELMORA_HAS_WIDE 0
#define VELMORA_WIDE
#endif

// Whether the processor has what the wide kernels use (tested once).
bool WideKernelsAvailable();
// Whether the wide kernels are in use (the default where available).
bool WideKernelsInUse();
// true: the wide kernels where the processor has them; false: the baseline
// ones. Returns whether the wide ones are in use afterwards.
bool UseWideKernels(bool wide);
