// Rendering a 1,000-row, 6-column table with the default box: column widths,
// cell wrapping, padding and joining for every row. Also the same table
// streamed line by line, which must cost no more than the full render, the
// table drawn as text at growing sizes, and the rows of
// bench/table_compare.py built into a table and drawn as text, and the
// accessible reading of tables of 100 rows and 8, 80 and 800 columns (the
// time per cell stays flat).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/table.h"
#include "vorn_ext/a11y/semantic.h"

namespace {

// The six columns of the tables drawn here, without rows.
vorn::Table with_columns() {
  vorn::Table table;
  const char* headers[] = {"id", "name", "city", "amount", "status", "note"};
  for (const char* h : headers) table.add_column_justify(h, vorn::Justify::Left);
  table.columns[3].justify = vorn::Justify::Right;
  return table;
}

vorn::Table make_table(std::size_t rows) {
  vorn::Table table = with_columns();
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

// Rows whose cells keep their widths however many there are, so that every
// size draws the same columns.
vorn::Table make_even_table(std::size_t rows) {
  vorn::Table table = with_columns();
  for (std::size_t i = 0; i < rows; ++i) {
    const std::string n = std::to_string(1000 + i % 9000);
    table.add_row({n, "customer " + n, i % 2 ? "Lisbon" : "Reykjavik", n + ".50", i % 3 ? "open" : "closed",
                   "a short note"});
  }
  return table;
}

// The table drawn straight into the output text (its rows of one-line
// cells as styled runs), at 1x, 10x and 100x the rows, without colour and
// with the escape sequences of a true-colour console; the time per row should
// stay flat.
void BM_TableTextScaling(benchmark::State& state) {
  vorn::ConsoleBuilder b;
  b.width = 100;
  b.height = 40;
  b.color_system = state.range(1) != 0 ? std::optional<vorn::ColorSystem>(vorn::ColorSystem::Truecolor)
                                       : std::optional<vorn::ColorSystem>();
  const vorn::Console console = b.build();
  vorn::Table table = make_even_table(static_cast<std::size_t>(state.range(0)));
  table.with_border_style(vorn::Style::parse_or_null("blue"));
  table.with_row_styles({vorn::StyleType(vorn::Style::parse_or_null("on grey11")), vorn::StyleType(vorn::Style())});
  for (auto _ : state) {
    std::string text = console.render_to_string(table);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TableTextScaling)
    ->ArgsProduct({{10, 100, 1000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The rows of the comparison with other table printers: bench/table_compare.py
// writes them to the file named by VORN_TABLE_BENCH_ROWS (the headers first,
// then a line per row, cells separated by tabs). Without it, rows of the same
// shape are made here.
std::vector<std::vector<std::string>> compare_rows() {
  std::vector<std::vector<std::string>> rows;
  if (const char* path = std::getenv("VORN_TABLE_BENCH_ROWS")) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) rows.push_back(vorn::testing::split_tabs(line));
    if (!rows.empty()) return rows;
  }
  rows.push_back({"id", "name", "price", "qty", "ratio", "note"});
  const std::string words[] = {"alpha", "beta", "gamma", "delta",
                               "epsilon", "zeta", "eta", "theta"};
  for (std::size_t i = 0; i < 1000; ++i) {
    rows.push_back({std::to_string(i), words[i % 8] + "-" + std::to_string(i * 37 % 1000),
                    std::to_string(i * 7919 % 100000 / 100.0),
                    std::to_string(i * 104729 % 1000000), "0." + std::to_string(i * 7 % 997),
                    i % 7 == 0 ? "" : words[i % 5] + " " + words[i % 3 + 4]});
  }
  return rows;
}

// The table built from strings and drawn as text at 200 columns without
// colour, as table_compare.py prints it from Python.
void BM_TableText(benchmark::State& state) {
  const std::vector<std::vector<std::string>> rows = compare_rows();
  vorn::ConsoleBuilder b;
  b.width = 200;
  b.height = 40;
  b.color_system = std::optional<vorn::ColorSystem>();
  const vorn::Console console = b.build();
  for (auto _ : state) {
    vorn::Table table;
    for (const std::string& h : rows[0]) table.add_column_justify(h, vorn::Justify::Left);
    for (std::size_t r = 1; r < rows.size(); ++r) table.add_row(rows[r]);
    std::string text = console.render_to_string(table);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows.size() - 1));
}
BENCHMARK(BM_TableText)->Unit(benchmark::kMillisecond);

// A table of 100 rows of one-digit cells read as accessible text at 80
// columns: one walk of each drawn line, whatever the number of columns.
void BM_TableAccessibleText(benchmark::State& state) {
  const auto columns = static_cast<std::size_t>(state.range(0));
  vorn::Table table;
  for (std::size_t c = 0; c < columns; ++c) table.add_column_justify("x", vorn::Justify::Left);
  for (std::size_t r = 0; r < 100; ++r) {
    std::vector<std::string> row;
    for (std::size_t c = 0; c < columns; ++c) row.push_back(std::to_string((r + c) % 10));
    table.add_row(row);
  }
  for (auto _ : state) {
    std::string text = vorn_ext::a11y::semantic::accessible_text(table, 80);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(100 * columns));
}
BENCHMARK(BM_TableAccessibleText)->Arg(8)->Arg(80)->Arg(800)->Unit(benchmark::kMillisecond);

}  // namespace
