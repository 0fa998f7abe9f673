// The chart's readers over arbitrary text: no reader crashes, every failure
// is one of the readers' own messages, every table it gives keeps each row
// within its columns, and building each kind of chart from it either works
// or fails with one of the command's messages.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/json.h"
#include "vorn/protocol/renderable.h"
#include "vorn_cli/chart.h"

namespace {

bool reader_message(const std::string& m) {
  return m == "no rows to chart" || m.starts_with("the table holds more than ") ||
         m == "expected an array of records, of numbers or of rows, or an object of columns" ||
         (m.starts_with("row ") && m.find(" cells, but the header names ") != std::string::npos) ||
         m.starts_with("not valid JSON: ") || m.starts_with("line ");
}

bool build_message(const std::string& m) {
  return m.starts_with("no column ") || m.starts_with("no numeric column to chart; name one with --y (the columns are ") ||
         (m.starts_with("row ") && m.find(", column ") != std::string::npos &&
          (m.ends_with(" is not a number") || m.ends_with(" is not a finite number") ||
           m.ends_with(" (a line or scatter chart's --x is a position; --kind bar takes labels)")));
}

void check_table(const vorn_cli::chart::Data& d) {
  for (std::size_t r = 0; r < d.row_count(); ++r) {
    FUZZ_CHECK(d.width(r) <= d.columns.size());
    for (std::size_t c = 0; c < d.width(r); ++c) {
      const vorn_cli::chart::Value v = d.cell(r, c);
      if (v.kind == vorn_cli::chart::Value::Kind::Number) FUZZ_CHECK(std::isfinite(v.number));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::string_view NAMES[] = {"-", "x.csv", "x.tsv", "x.json", "x.jsonl"};
  const std::string_view name = NAMES[data[0] % 5];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  auto loaded = vorn_cli::chart::load(name, text);
  if (!loaded) {
    FUZZ_CHECK(reader_message(loaded.error()));
  } else {
    check_table(*loaded);
    using K = vorn_cli::chart::ChartKind;
    for (K kind : {K::Spark, K::Bar, K::Line, K::Scatter, K::Heatmap}) {
      vorn_cli::chart::ChartOptions options;
      options.kind = kind;
      if (data[0] & 0x80) options.x = "1";
      auto built = vorn_cli::chart::build(*loaded, options);
      if (!built) FUZZ_CHECK(build_message(built.error().message));
      else FUZZ_CHECK(built.value() != nullptr);
    }
  }
  // A whole JSON document straight to the table.
  auto node = vorn::json::Parser::parse(text);
  if (node) {
    auto d = vorn_cli::chart::json_to_data(std::move(node).value());
    if (d) check_table(*d);
    else FUZZ_CHECK(reader_message(d.error()));
  }
  return 0;
}
