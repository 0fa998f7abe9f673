// The composition containers' text paths at 1x, 10x and 100x: a tab bar whose
// titles (with control characters to make safe) grow tenfold, a layer whose
// frame title grows tenfold, and a column whose number of children grows
// tenfold. Time per byte of title and per child should stay flat across the
// three sizes; the picture itself never grows past the screen.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/style.h"
#include "vorn_interact/compose/layers.h"
#include "vorn_interact/compose/stack.h"
#include "vorn_interact/compose/tabs.h"

namespace {

namespace compose = vorn_interact::compose;
namespace component = vorn_interact::component;
using Out = int;

// About 100 bytes of title text with controls and wide characters.
std::string title_text(std::size_t times) {
  std::string unit = "Report \x1b[31m\xe4\xb8\xad\xe6\x96\x87\x07 tab\tname ";
  while (unit.size() < 100) unit += "x";
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// A leaf that draws a fixed line.
class Line final : public component::Component<Out> {
 public:
  component::View render(const component::Context&) override {
    component::View v;
    v.lines.push_back({vorn::Segment("a line of text")});
    return v;
  }
};

void BM_TabBar(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  // Ten tabs, each title 100 x n bytes: the bar makes all of them safe.
  const std::vector<std::string> titles(10, title_text(n));
  const vorn::Style on = compose::active_tab_style();
  const vorn::Style off;
  for (auto _ : state) benchmark::DoNotOptimize(compose::tab_bar(titles, 3, on, off, 80));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 10 * titles[0].size()));
}
BENCHMARK(BM_TabBar)->Arg(1)->Arg(10)->Arg(100);

void BM_LayerTitle(benchmark::State& state) {
  const vorn::Console console = vorn::testing::make_console(80, 24);
  compose::Layers<Out> layers(std::make_unique<Line>());
  compose::Layer<Out> layer = compose::Layer<Out>::modal(std::make_unique<Line>());
  layer.title = title_text(100 * static_cast<std::size_t>(state.range(0)));
  layers.open(std::move(layer));
  const component::Context ctx{&console, 80, 24};
  for (auto _ : state) benchmark::DoNotOptimize(layers.render(ctx));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 10000 * state.range(0)));
}
BENCHMARK(BM_LayerTitle)->Arg(1)->Arg(10)->Arg(100);

void BM_ColumnChildren(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0)) * 10;
  compose::Stack<Out> column;
  for (std::size_t i = 0; i < n; ++i) column.push(std::make_unique<Line>(), compose::Size::ratio(1));
  const component::Context ctx{nullptr, 80, 24};
  for (auto _ : state) benchmark::DoNotOptimize(column.render(ctx));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_ColumnChildren)->Arg(1)->Arg(10)->Arg(100);

}  // namespace
