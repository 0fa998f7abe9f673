// Scaling of the chart command's data layer: each input shape at 10,000,
// 100,000 and 1,000,000 rows is read into the table (the reader the name
// picks) and built into its chart (columns chosen, series read), and the
// growth per 10x is printed (near 10x is linear). Drawing is the chart
// library's and is measured by its own benchmarks.
//
//   cmake -B build -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build chart_load_scaling_bench
//   build/chart_load_scaling_bench [shape...]
//
// Own main: the best of three runs per size in process CPU time, with the
// wall time of that run beside it.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_timing.h"
#include "vorn/protocol/renderable.h"
#include "vorn_cli/chart.h"

namespace {

using vorn_bench::clock_of;

struct Shape {
  std::string_view name, file;
  std::function<std::string(std::size_t)> text;
  vorn_cli::chart::ChartKind kind;
};

std::string csv(std::size_t rows) {
  std::string out = "name,north,south\n";
  for (std::size_t i = 0; i < rows; ++i) out += "row" + std::to_string(i) + "," + std::to_string(i % 97) + ".5," + std::to_string(i % 31) + "\n";
  return out;
}

// Points as a plotting tool's data file holds them: two columns of numbers.
std::string points(std::size_t rows) {
  std::string out = "x,y\n";
  for (std::size_t i = 0; i < rows; ++i) out += std::to_string(i) + "," + std::to_string(i % 201) + "." + std::to_string(i % 7) + "\n";
  return out;
}

std::string records(std::size_t rows) {
  std::string out = "[";
  for (std::size_t i = 0; i < rows; ++i)
    out += (i ? ",{\"name\":\"r" : "{\"name\":\"r") + std::to_string(i) + "\",\"v\":" + std::to_string(i % 97) + "}";
  return out + "]";
}

std::string lines(std::size_t rows) {
  std::string out;
  for (std::size_t i = 0; i < rows; ++i) out += "{\"t\":" + std::to_string(i) + ",\"v\":" + std::to_string(i % 13) + "}\n";
  return out;
}

std::string numbers(std::size_t rows) {
  std::string out;
  for (std::size_t i = 0; i < rows; ++i) out += std::to_string(i % 1000) + (i % 10 == 9 ? "\n" : " ");
  return out;
}

std::string columns(std::size_t rows) {
  std::string a = "{\"a\":[", b = "],\"b\":[";
  for (std::size_t i = 0; i < rows; ++i) {
    a += (i ? "," : "") + std::to_string(i);
    b += (i ? "," : "") + std::to_string(i * 2);
  }
  return a + b + "]}";
}

}  // namespace

int main(int argc, char** argv) {
  using K = vorn_cli::chart::ChartKind;
  const std::vector<Shape> shapes = {
      {"csv bar", "d.csv", csv, K::Bar},         {"csv line", "d.csv", points, K::Line},
      {"records bar", "d.json", records, K::Bar},
      {"jsonl line", "d.jsonl", lines, K::Line}, {"numbers spark", "-", numbers, K::Spark},
      {"columns heat", "d.json", columns, K::Heatmap},
  };
  const std::vector<std::string_view> wanted(argv + 1, argv + argc);
  std::printf("chart load and build at 10k, 100k, 1M rows (best of 3)\n");
  for (const Shape& s : shapes) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), s.name) == wanted.end()) continue;
    std::printf("%-14s", std::string(s.name).c_str());
    double previous = 0;
    for (std::size_t rows : {10'000u, 100'000u, 1'000'000u}) {
      const std::string text = s.text(rows);
      double best = 1e30, wall = 0, loading = 0;
      for (int i = 0; i < 3; ++i) {
        const double w = clock_of(CLOCK_MONOTONIC), c = clock_of(CLOCK_PROCESS_CPUTIME_ID);
        auto data = vorn_cli::chart::load(s.file, text);
        const double loaded = clock_of(CLOCK_PROCESS_CPUTIME_ID) - c;
        vorn_cli::chart::ChartOptions options;
        options.kind = s.kind;
        bool ok = false;
        if (data) ok = static_cast<bool>(vorn_cli::chart::build(*data, options));
        const double cpu = clock_of(CLOCK_PROCESS_CPUTIME_ID) - c;
        if (!ok) std::printf(" (failed)");
        if (cpu < best) best = cpu, wall = clock_of(CLOCK_MONOTONIC) - w, loading = loaded;
      }
      std::printf("  %7.1f ms cpu (load %7.1f) %7.1f ms wall", best * 1e3, loading * 1e3, wall * 1e3);
      if (previous > 0) std::printf(" (x%.1f)", best / previous);
      previous = best;
    }
    std::printf("\n");
  }
  return 0;
}
