// Scaling of the plotted charts: a line chart of 10k, 100k and 1M points at 80
// x 20 cells (Braille with one series, styled; blocks with two), a heatmap of
// 10, 100 and 1000 rows of 60 values, and a timeline of 100, 1000 and 10000
// spans (on 10 rows, and all on one row, overlapping so that they stack on
// many lanes), each rendered at 80 cells, with the growth per 10x (near 10x is
// linear).
//
//   cmake -B build -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build chart_plot_scaling_bench
//   build/chart_plot_scaling_bench
//
// Own main: the best of five runs (three for the largest), process CPU time
// beside wall time, so that a busy machine does not bend the figures.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "test_support.h"
#include "vorn/console.h"
#include "vorn_ext/chart/heatmap.h"
#include "vorn_ext/chart/line.h"
#include "vorn_ext/chart/timeline.h"

namespace {

namespace ch = vorn_ext::chart;

using vorn_bench::best_of;
using vorn_bench::clock_of;
using vorn_bench::Timing;

std::vector<std::pair<double, double>> wave(std::size_t n, double phase) {
  std::vector<std::pair<double, double>> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = {static_cast<double>(i), std::sin(static_cast<double>(i) * 0.001 + phase) * 100.0 + static_cast<double>(i % 7)};
  }
  return out;
}

// Times the rendering of the chart that `make` builds for each size (the
// building itself is not timed).
void report(const char* name, const std::vector<std::size_t>& sizes,
            const std::function<std::unique_ptr<vorn::Renderable>(std::size_t)>& make,
            const vorn::Console& console, const vorn::ConsoleOptions& options) {
  double previous = 0;
  for (std::size_t size : sizes) {
    const std::unique_ptr<vorn::Renderable> chart = make(size);
    const Timing t = best_of(size >= 1000000 ? 3 : 5, [&] { return console.render(*chart, options).size(); });
    std::printf("%-34s %9zu  cpu %9.3f ms  wall %9.3f ms", name, size, t.cpu * 1e3, t.wall * 1e3);
    if (previous > 0) std::printf("  x%.1f", t.cpu / previous);
    std::printf("\n");
    previous = t.cpu;
  }
}

}  // namespace

int main() {
  vorn::ConsoleBuilder b;
  b.width = 80;
  b.color_system = vorn::ColorSystem::Truecolor;
  b.is_terminal = true;
  const vorn::Console console = vorn::testing::detached_console(std::move(b));
  const vorn::ConsoleOptions options = console.options();

  report("line chart braille (points)", {10000, 100000, 1000000}, [&](std::size_t n) {
    auto chart = std::make_unique<ch::line::LineChart>();
    chart->height(20);
    chart->series(ch::line::Series::line("a", wave(n, 0)));
    return chart;
  }, console, options);
  report("line chart blocks, 2 series (points)", {10000, 100000, 1000000}, [&](std::size_t n) {
    auto chart = std::make_unique<ch::line::LineChart>();
    chart->height(20);
    chart->charset = ch::Charset::Blocks;
    chart->series(ch::line::Series::line("a", wave(n / 2, 0)));
    chart->series(ch::line::Series::line("b", wave(n / 2, 1)));
    return chart;
  }, console, options);
  report("heatmap (rows of 60)", {10, 100, 1000}, [&](std::size_t n) {
    auto h = std::make_unique<ch::heatmap::Heatmap>();
    std::vector<double> values(60);
    for (std::size_t r = 0; r < n; ++r) {
      for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>((r * 31 + i * 7) % 101);
      h->row("row " + std::to_string(r), values);
    }
    return h;
  }, console, options);
  report("timeline, 10 rows (spans)", {100, 1000, 10000}, [&](std::size_t n) {
    auto t = std::make_unique<ch::timeline::Timeline>();
    for (std::size_t i = 0; i < n; ++i) {
      const double start = static_cast<double>(i) * 3.0;
      t->push({"row " + std::to_string(i % 10), std::nullopt, start, start + 2.0 + static_cast<double>(i % 5)});
    }
    t->milestones = {{"half", static_cast<double>(n) * 1.5}};
    return t;
  }, console, options);
  report("timeline, 1 row stacked (spans)", {100, 1000, 10000}, [&](std::size_t n) {
    auto t = std::make_unique<ch::timeline::Timeline>();
    for (std::size_t i = 0; i < n; ++i) t->push({"all", std::nullopt, static_cast<double>(i), static_cast<double>(n + i)});
    return t;
  }, console, options);
  return 0;
}
