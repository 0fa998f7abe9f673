#pragma once
// vorn_ext::qa::fuzz: the seeded renderable fuzzer. Each case is generated
// from the seed and its index alone, rendered at its width and checked against
// the invariants; each failing case is shrunk and written out as reproduction
// code. The same seed and case count give the same report on every run.
//
// Generated renderables are engine renderables only, so a run calls no Python
// and shares nothing: runs may go on several threads at once.

#include <cstddef>
#include <cstdint>

#include "vorn_ext/qa/fuzz/generate.h"
#include "vorn_ext/qa/fuzz/invariants.h"
#include "vorn_ext/qa/fuzz/report.h"

namespace vorn_ext::qa::fuzz {

// fuzz_with the default FuzzOptions.
FuzzReport fuzz(std::uint64_t seed, std::size_t cases, const Invariants& invariants);
// Every case from 0 to cases - 1 is generated and checked; never stops early.
FuzzReport fuzz_with(std::uint64_t seed, std::size_t cases, const FuzzOptions& options,
                     const Invariants& invariants);

}  // namespace vorn_ext::qa::fuzz
