// Scaling of the charts: a bar chart of 1x, 10x and 100x bars, a sparkline of
// 10k, 100k and 1M values averaged to 80 cells, and a histogram of 1M values
// (with 10 and 1000 bins); each rendered at 80 cells, with the growth per 10x
// (near 10x is linear).
//
//   cmake -B build -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build chart_scaling_bench
//   build/chart_scaling_bench
//
// Own main: the best of five runs (three for the largest), process CPU time
// beside wall time, so that a busy machine does not bend the figures.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "test_support.h"
#include "vorn/console.h"
#include "vorn_ext/chart/bar.h"
#include "vorn_ext/chart/sparkline.h"

namespace {

namespace ch = vorn_ext::chart;

using vorn_bench::best_of;
using vorn_bench::clock_of;
using vorn_bench::Timing;

std::vector<double> wave(std::size_t n) {
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = std::sin(static_cast<double>(i) * 0.01) * 100.0 + static_cast<double>(i % 7);
  return out;
}

void report(const char* name, const std::vector<std::size_t>& sizes,
            const std::function<std::size_t(std::size_t)>& run) {
  double previous = 0;
  for (std::size_t size : sizes) {
    const Timing t = best_of(size >= 1000000 ? 3 : 5, [&] { return run(size); });
    std::printf("%-28s %9zu  cpu %9.3f ms  wall %9.3f ms", name, size, t.cpu * 1e3, t.wall * 1e3);
    if (previous > 0) std::printf("  x%.1f", t.cpu / previous);
    std::printf("\n");
    previous = t.cpu;
  }
}

}  // namespace

int main() {
  const vorn::Console console = vorn::testing::detached_console(80, vorn::ColorSystem::Truecolor);
  const vorn::ConsoleOptions options = console.options();

  report("bar chart (bars)", {1000, 10000, 100000}, [&](std::size_t n) {
    ch::bar::BarChart chart;
    for (std::size_t i = 0; i < n; ++i) {
      chart.push(ch::bar::Bar{"bar " + std::to_string(i), static_cast<double>(i % 97) - 20.0, std::nullopt});
    }
    return console.render(chart, options).size();
  });
  report("vertical bar chart (bars)", {1000, 10000, 100000}, [&](std::size_t n) {
    ch::bar::BarChart chart;
    chart.orientation = ch::bar::Orientation::Vertical;
    for (std::size_t i = 0; i < n; ++i) chart.push(ch::bar::Bar{"b", static_cast<double>(i % 13), std::nullopt});
    return console.render(chart, options).size();
  });
  report("sparkline (values)", {10000, 100000, 1000000}, [&](std::size_t n) {
    ch::sparkline::Sparkline spark;
    spark.values = wave(n);
    spark.min_max = true;
    spark.threshold = 50;
    return console.render(spark, options).size();
  });
  report("histogram 10 bins (values)", {10000, 100000, 1000000}, [&](std::size_t n) {
    ch::bar::Histogram h;
    h.values = wave(n);
    return console.render(h, options).size();
  });
  report("histogram 1000 bins (values)", {10000, 100000, 1000000}, [&](std::size_t n) {
    ch::bar::Histogram h;
    h.values = wave(n);
    h.set_bins(1000);
    return console.render(h, options).size();
  });
  return 0;
}
