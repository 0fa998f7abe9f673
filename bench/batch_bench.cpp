// Batch export at 1x, 10x and 100x: URL credentials masked in a long message,
// a long file-name template parsed, and the dry run of a batch of many inputs
// (expansion, planning with its collision and input checks, the report), and
// at 5,000, 50,000 and 500,000 inputs the numbered names of inputs of one
// stem and the expansion of one directory or glob resource named again and
// again (both cost the same per input).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "silenced.h"
#include "vorn_cli/args.h"
#include "vorn_cli/batch_inputs.h"
#include "vorn_cli/batch_paths.h"
#include "vorn_cli/resource.h"
#include "vorn_cli/run.h"

namespace {

void BM_MaskUrlCredentials(benchmark::State& state) {
  std::string text;
  for (int64_t i = 0; i < state.range(0); ++i) text += "cannot fetch https://user:pw@example.com/a?b: failed; ";
  for (auto _ : state) benchmark::DoNotOptimize(vorn_cli::mask_url_credentials(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_MaskUrlCredentials)->Arg(100)->Arg(1000)->Arg(10000);

void BM_ParseTemplate(benchmark::State& state) {
  std::string text;
  for (int64_t i = 0; i < state.range(0); ++i) text += "{stem}-{{x}}-{index}.";
  text += "{output_ext}";
  for (auto _ : state) benchmark::DoNotOptimize(vorn_cli::batch_paths::FilenameTemplate::parse(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseTemplate)->Arg(100)->Arg(1000)->Arg(10000);

void BM_DryRun(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("vorn_batch_bench_" + std::to_string(state.range(0)));
  fs::create_directories(dir / "in");
  fs::create_directories(dir / "out");
  for (int64_t i = 0; i < state.range(0); ++i) std::ofstream(dir / "in" / ("f" + std::to_string(i) + ".md")) << "x";
  const std::vector<std::string> program = {"vorn"};
  const std::vector<std::string> argv = {"--batch", "--dry-run", "--export-html", (dir / "out" / "x.html").string(),
                                         "--export-svg", (dir / "out" / "x.svg").string(), (dir / "in").string()};
  bench::Silenced quiet;
  for (auto _ : state) benchmark::DoNotOptimize(vorn_cli::run_embedded(program, argv));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_DryRun)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Inputs that all propose page.html: each takes the next free number.
void BM_SuffixNumbers(benchmark::State& state) {
  vorn_cli::Cli suffix;
  suffix.collision = vorn_cli::Collision::Suffix;
  for (auto _ : state) {
    vorn_cli::SuffixCounters counters;
    std::set<std::string> planned;
    for (int64_t i = 0; i < state.range(0); ++i)
      benchmark::DoNotOptimize(vorn_cli::resolve_destination(suffix, "page.html", planned, &counters));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SuffixNumbers)->Arg(5000)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond);

// One directory holding one file, named as a resource again and again (as
// itself and as a glob).
void BM_ExpandRepeatedResources(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / "vorn_batch_bench_resources";
  fs::create_directories(dir);
  std::ofstream(dir / "a.md") << "x";
  for (auto _ : state)
    for (const std::string& word : {dir.string(), (dir / "*.md").string()})
      benchmark::DoNotOptimize(
          vorn_cli::expand_batch_resources(std::vector<std::string>(static_cast<std::size_t>(state.range(0)), word)));
  state.SetItemsProcessed(state.iterations() * 2 * state.range(0));
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_ExpandRepeatedResources)->Arg(5000)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond);

}  // namespace
