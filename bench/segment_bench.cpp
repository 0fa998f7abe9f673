// Line splitting and cropping of rendered segments: the work the console does on
// every line it prints.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vorn/control.h"
#include "vorn/segment.h"

namespace {

// `lines` lines of about 100 cells, each made of several styled words, a control
// segment and a newline carried at the end of the last word.
std::vector<vorn::Segment> make_output(std::size_t lines, bool wide) {
  const vorn::Style bold = vorn::Style::parse("bold red").value();
  const vorn::Style dim = vorn::Style::parse("dim on blue").value();
  const std::string word = wide ? "\u4e2d\u6587\u5b57 " : "lorem ipsum ";
  std::vector<vorn::Segment> out;
  for (std::size_t i = 0; i < lines; ++i) {
    for (int w = 0; w < 8; ++w) out.emplace_back(word, w % 2 ? bold : dim);
    out.push_back(vorn::Control::move_(1, 0).segment);
    out.emplace_back(word + "end\n", bold);
  }
  return out;
}

void BM_SplitLines(benchmark::State& state) {
  const auto segments = make_output(static_cast<std::size_t>(state.range(0)), false);
  for (auto _ : state) {
    vorn::Lines lines = vorn::Segment::split_lines(segments);
    benchmark::DoNotOptimize(lines);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SplitLines)->Arg(10)->Arg(1000);

void BM_CropLines(benchmark::State& state) {
  const auto segments = make_output(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    std::vector<vorn::Segment> cropped = vorn::Segment::crop_lines(segments, 80);
    benchmark::DoNotOptimize(cropped);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CropLines)->Args({1000, 0})->Args({1000, 1});

void BM_SplitAndFitLines(benchmark::State& state) {
  const auto segments = make_output(static_cast<std::size_t>(state.range(0)), false);
  for (auto _ : state) {
    vorn::Lines lines = vorn::Segment::split_lines(segments);
    for (const vorn::Line& line : lines) {
      vorn::Line fitted = vorn::Segment::adjust_line_length(line, 120);
      benchmark::DoNotOptimize(fitted);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SplitAndFitLines)->Arg(1000);

}  // namespace
