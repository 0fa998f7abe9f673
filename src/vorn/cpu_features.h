#pragma once

// (Defined here, without a source file of their own: the library's unity
// batches keep their sources, and so the code the compiler makes of them.)
#if defined(__x86_64__) && __has_include(<sys/platform/x86.h>)
// The header is C: its inline functions return _Bool, which C++ spells bool.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
// What the loader found; without its header, the compiler's own check.
#define VORN_CPU_ACTIVE(loader_name, compiler_name) CPU_FEATURE_ACTIVE(loader_name)
#elif defined(__x86_64__)
#define VORN_CPU_ACTIVE(loader_name, compiler_name) (__builtin_cpu_supports(compiler_name) != 0)
#else
#define VORN_CPU_ACTIVE(loader_name, compiler_name) false
#endif

namespace vorn {

// Whether this process may run AVX2 (and FMA) instructions: the processor has
// them and the system keeps their registers. Read from what the C library's
// loader found when the program started, so that asking runs no CPUID (on a
// virtual machine each one is a trip to the hypervisor, and the compiler's own
// check makes a dozen of them at every start, whatever the command).
inline bool cpu_has_avx2() noexcept {
  static const bool on = VORN_CPU_ACTIVE(AVX2, "avx2");
  return on;
}

inline bool cpu_has_fma() noexcept {
  static const bool on = VORN_CPU_ACTIVE(FMA, "fma");
  return on;
}

}  // namespace vorn

#undef VORN_CPU_ACTIVE
