#pragma once

namespace vorn {

// Whether this process may run AVX2 (and FMA) instructions: the processor has
// them and the system keeps their registers. Read from what the C library's
// loader found when the program started, so that asking runs no CPUID (on a
// virtual machine each one is a trip to the hypervisor, and the compiler's own
// check makes a dozen of them at every start, whatever the command).
bool cpu_has_avx2() noexcept;
bool cpu_has_fma() noexcept;

}  // namespace vorn
