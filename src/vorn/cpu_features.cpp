#include "vorn/cpu_features.h"

#if defined(__x86_64__) && __has_include(<sys/platform/x86.h>)
// The header is C: its inline functions return _Bool, which C++ spells bool.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#define VORN_CPU_FROM_LOADER 1
#endif

namespace vorn {

bool cpu_has_avx2() noexcept {
#if defined(VORN_CPU_FROM_LOADER)
  static const bool on = CPU_FEATURE_ACTIVE(AVX2);
#elif defined(__x86_64__)
  static const bool on = __builtin_cpu_supports("avx2");
#else
  static const bool on = false;
#endif
  return on;
}

bool cpu_has_fma() noexcept {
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
