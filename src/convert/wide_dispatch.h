// Choice between the engine's baseline kernels and their AVX2 versions. The
// AVX2 ones are compiled for that target only inside the functions marked
// VELMORA_WIDE and are called only when the processor has AVX2 and FMA; both
// give the same bits (see each kernel), so the choice never shows in a
// result. Tests switch it with EngineUseWide (engine.h).
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define VELMORA_HAS_WIDE 1
#define VELMORA_WIDE __attribute__((target("avx2,fma")))
#else
#define VELMORA_HAS_WIDE 0
#define VELMORA_WIDE
#endif

// Whether the processor has what the wide kernels use.
bool WideKernelsAvailable();
// Whether the wide kernels are in use (the default where available).
bool WideKernelsInUse();
