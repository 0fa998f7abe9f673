// Rendering a 1,000-row, 6-column table with the default box: column widths,
// cell wrapping, padding and joining for every row. Also the same table
// streamed line by line, which must cost no more than the full render.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vorn/console.h"
#include "vorn/table.h"

namespace {

vorn::Table make_table(std::size_t rows) {
  vorn::Table table;
  const char* headers[] = {"id", "name", "city", "amount", "status", "note"};
  for (const char* h : headers) table.add_column_justify(h, vorn::Justify::Left);
  table.columns[3].justify = vorn::Justify::Right;
  for (std::size_t i = 0; i < rows; ++i) {
    table.add_row({std::to_string(i), "customer " + std::to_string(i * 7 % 1000),
                   i % 2 ? "Lisbon" : "Reykjavik", std::to_string(i * 31 % 10007) + ".50",
                   i % 3 ? "open" : "closed", "a short note that may wrap in a narrow column"});
  }
  return table;
}

vorn::Console make_console() {
  vorn::ConsoleBuilder b;
  b.width = 100;
  b.height = 40;
  b.color_system = std::optional<vorn::ColorSystem>();
  return b.build();
}

void BM_TableRender(benchmark::State& state) {
  const vorn::Console console = make_console();
  const vorn::Table table = make_table(static_cast<std::size_t>(state.range(0)));
  const vorn::ConsoleOptions options = console.options();
  for (auto _ : state) {
    std::vector<vorn::Segment> out = table.vorn_render(console, options);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TableRender)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_TableStream(benchmark::State& state) {
  const vorn::Console console = make_console();
  const vorn::Table table = make_table(static_cast<std::size_t>(state.range(0)));
  const vorn::ConsoleOptions options = console.options();
  for (auto _ : state) {
    std::size_t lines = 0;
    auto r = table.try_for_each_line(
        console, options, [&](vorn::Line&& line) -> vorn::Result<vorn::Unit, vorn::LineCallbackError> {
          lines += line.size();
          return vorn::Unit{};
        });
    benchmark::DoNotOptimize(lines);
    benchmark::DoNotOptimize(r.ok());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TableStream)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
