// The entries of a path list of 20,000, 200,000 and 2,000,000 directories
// (the last named again at the end) checked against a file system that
// answers at once: each entry looks its key up once, so the time per entry
// stays flat.
//
//   cmake -B build -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build env_inspect_bench
//   build/env_inspect_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "vorn_ext/env_inspect.h"

namespace {

using vorn_ext::env_inspect::FsKind;

// Every path is missing, asked of nothing.
class NoFs final : public vorn_ext::env_inspect::FsProbe {
 public:
  FsKind kind(std::string_view) const override { return FsKind::Missing; }
};

void BM_PathEntries(benchmark::State& state) {
  std::string value;
  for (int64_t i = 0; i < state.range(0); ++i) value += "/d" + std::to_string(i) + ":";
  value += "/d7/";
  const vorn_ext::env_inspect::PathView view("PATH", value, ':', false, std::make_shared<NoFs>());
  for (auto _ : state) benchmark::DoNotOptimize(view.entries().size());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PathEntries)->Arg(20000)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond);

}  // namespace
