// Scaling of the QA fuzzer and the stress renderer: fuzz runs of 100, 1,000
// and 10,000 cases (seed 0, every invariant on, failures shrunk), and stress
// runs with the default sizes over a wrapped text of 1, 10 and 100 KB; the
// growth per 10x is printed (near 10x is linear).
//
//   cmake -B build -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build qa_fuzz_scaling_bench
//   build/qa_fuzz_scaling_bench
//
// Own main: the best of three runs per size in process CPU time, with the
// wall time of that run beside it.
#include <time.h>

#include <cstdio>
#include <string>

#include "bench_timing.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_ext/qa/fuzz/fuzz.h"
#include "vorn_ext/qa/stress.h"

namespace {

using vorn_bench::clock_of;

template <typename Run>
void series(const char* name, const std::size_t (&sizes)[3], Run run) {
  std::printf("%-8s", name);
  double previous = 0;
  for (std::size_t n : sizes) {
    double best = 1e30, wall = 0;
    std::size_t result = 0;
    for (int i = 0; i < 3; ++i) {
      const double w = clock_of(CLOCK_MONOTONIC), c = clock_of(CLOCK_PROCESS_CPUTIME_ID);
      result = run(n);
      const double cpu = clock_of(CLOCK_PROCESS_CPUTIME_ID) - c;
      if (cpu < best) best = cpu, wall = clock_of(CLOCK_MONOTONIC) - w;
    }
    std::printf("  %zu: %9.1f ms cpu %9.1f ms wall [%zu]", n, best * 1e3, wall * 1e3, result);
    if (previous > 0) std::printf(" (x%.1f)", best / previous);
    previous = best;
  }
  std::printf("\n");
}

std::string prose(std::size_t bytes) {
  static const char* words[] = {"alpha ", "beta ", "\u754C\u754C ", "wrap ", "supercalifragilistic ",
                                "x ", "\U0001F642 ", "value\n"};
  std::string out;
  for (std::size_t i = 0; out.size() < bytes; ++i) out += words[i % 8];
  return out;
}

}  // namespace

int main() {
  std::printf("fuzz: cases [failures]; stress: text bytes [issues]\n");
  const std::size_t cases[] = {100, 1'000, 10'000};
  series("fuzz", cases, [](std::size_t n) {
    return vorn_ext::qa::fuzz::fuzz(0, n, vorn_ext::qa::fuzz::Invariants{}).failures.size();
  });
  const std::size_t bytes[] = {1'000, 10'000, 100'000};
  series("stress", bytes, [](std::size_t n) {
    const vorn::TextRenderable text{vorn::Text(prose(n))};
    return vorn_ext::qa::stress::stress(text, vorn_ext::qa::stress::StressOptions{}).issues.size();
  });
  return 0;
}
