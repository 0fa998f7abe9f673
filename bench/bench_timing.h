#pragma once
// Best-of-N timing for the benchmark programs: the process's CPU time beside
// wall time, so a busy machine shows what the work itself costs.

#include <time.h>

#include <algorithm>
#include <type_traits>

namespace vorn_bench {

// The clock's reading in seconds.
inline double clock_of(clockid_t id) {
  timespec now{};
  clock_gettime(id, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Timing {
  double cpu = 1e30, wall = 1e30;
};

// The least CPU time and the least wall time of `runs` runs of `work`. A number
// `work` returns (a size, a count) is kept, so that the compiler cannot drop
// a computation whose result nothing else reads.
template <class Work>
Timing best_of(int runs, Work&& work) {
  Timing best;
  for (int i = 0; i < runs; ++i) {
    const double c = clock_of(CLOCK_PROCESS_CPUTIME_ID), w = clock_of(CLOCK_MONOTONIC);
    if constexpr (std::is_arithmetic_v<decltype(work())>) {
      volatile auto kept = work();
      (void)kept;
    } else {
      (void)work();
    }
    best.cpu = std::min(best.cpu, clock_of(CLOCK_PROCESS_CPUTIME_ID) - c);
    best.wall = std::min(best.wall, clock_of(CLOCK_MONOTONIC) - w);
  }
  return best;
}

}  // namespace vorn_bench
