#pragma once

// (Defined here, without a source file of their own: the library's unity
// batches keep their sources, and so the code the compiler makes of them.)
#if defined(__x86_64__) && __has_include(<sys/platform/x86.h>)
// The header is C: its inline functions return _Bool, which C++ spells bool.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#define VORN_CPU_FROM_LOADER 1
#endif

namespace vorn {

// Whether this process may run AVX2 (and FMA) instructions: the processor has
// them and the system keeps their registers. Read from what the C library's
// loader found when the program started, so that asking runs no CPUID (on a
// virtual machine each one is a trip to the hypervisor, and the compiler's own
// check makes a dozen of them at every start, whatever the command).
inline bool cpu_has_avx2() noexcept {
#if defined(VORN_CPU_FROM_LOADER)
  static const bool on = CPU_FEATURE_ACTIVE(AVX2);
#elif defined(__x86_64__)
  static const bool on = __builtin_cpu_supports("avx2");
#else
  static const bool on = false;
#endif
  return on;
}

inline bool cpu_has_fma() noexcept {
#if defined(VORN_CPU_FROM_LOADER)
  static const bool on = CPU_FEATURE_ACTIVE(FMA);
#elif defined(__x86_64__)
  static const bool on = __builtin_cpu_supports("fma");
#else
  static const bool on = false;
#endif
  return on;
}

}  // namespace vorn
