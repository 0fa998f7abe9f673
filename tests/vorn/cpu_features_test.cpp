#include "vorn/cpu_features.h"

#include <gtest/gtest.h>

namespace {

// What the loader found is what the processor itself answers (the
// compiler's check asks it with CPUID, and the system for its registers).
TEST(CpuFeatures, AgreeWithWhatTheProcessorAnswers) {
#if defined(__x86_64__)
  EXPECT_EQ(vorn::cpu_has_avx2(), __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ(vorn::cpu_has_fma(), __builtin_cpu_supports("fma") != 0);
#else
  EXPECT_FALSE(vorn::cpu_has_avx2());
  EXPECT_FALSE(vorn::cpu_has_fma());
#endif
}

}  // namespace
