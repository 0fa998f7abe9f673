// Scaling of a run's plug-in path words: 100, 1000 and 10000 words (a third
// of them the same files again under another spelling, the rest missing
// files with plug-in extensions, many sharing long directory prefixes), taken
// once per file and then refused at the first file; the growth per 10x is
// printed (near 10x is linear; near 100x would be quadratic). The wall time
// is printed beside the CPU time: the keys are canonical paths, one system
// call per word.
//
//   cmake -B build -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build plugin_paths_scaling_bench
//   build/plugin_paths_scaling_bench
//
// Own main, no Google Benchmark loop: the best of three runs per size.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "vorn_cli/plugins.h"

namespace {

using vorn_bench::best_of;
using vorn_bench::Timing;

std::vector<std::string> words(std::size_t n) {
  const std::string prefix = "/tmp/vorn-bench-missing/" + std::string(200, 'd') + "/";
  const char* kinds[] = {".so", ".wasm", ".DLL", ".dylib"};
  std::vector<std::string> out;
  for (std::size_t i = 0; out.size() < n; ++i) {
    out.push_back(prefix + "plugin" + std::to_string(i) + kinds[i % 4]);
    if (out.size() < n && i % 2 == 0) out.push_back(out.back());  // the same path again
  }
  return out;
}

}  // namespace

int main() {
  Timing last[2];
  for (std::size_t n : {100u, 1000u, 10000u}) {
    const std::vector<std::string> w = words(n);
    Timing t[2];
    t[0] = best_of(3, [&] { (void)vorn_cli::plugins::unique_paths(w); });
    t[1] = best_of(3, [&] { (void)vorn_cli::plugins::load(w); });
    const char* names[2] = {"unique", "load"};
    for (int k = 0; k < 2; ++k) {
      std::printf("%-6s %6zu words: %9.3f ms CPU %9.3f ms wall", names[k], n, t[k].cpu * 1e3, t[k].wall * 1e3);
      if (last[k].cpu < 1e30) std::printf("  x%.1f CPU", t[k].cpu / last[k].cpu);
      std::printf("\n");
      last[k] = t[k];
    }
  }
  return 0;
}
