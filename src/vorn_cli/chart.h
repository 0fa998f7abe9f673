#pragma once
// The chart command: its options, its table model and the readers that fill
// the table from CSV-like text, a JSON document, JSON Lines or plain numbers,
// and the command that draws one chart of the table.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/result.h"
#include "vorn_cli/family.h"

namespace vorn {
class Renderable;
namespace json {
class Node;
}  // namespace json
}  // namespace vorn

namespace vorn_cli {
struct Cli;
enum class ExitClass : std::uint8_t;
}  // namespace vorn_cli

namespace vorn_cli::chart {

enum class ChartKind { Spark, Bar, Line, Scatter, Heatmap };

struct ChartOptions {
  std::optional<ChartKind> kind;
  std::optional<std::string> x;
  std::vector<std::string> y;

  // --kind K, --x COLUMN (once only), --y COLUMN (repeatable).
  OptionOutcome parse_option(std::string_view word, const std::string* next);
  // The first given of --kind, --x, --y.
  std::optional<std::string_view> first_given() const;
};

// A failure with its exit class.
struct Failure {
  ExitClass cls;
  std::string message;
};

// One cell: text exactly as read, no value, or a finite number. A view: the
// text is the table's (or the caller's) and lives as long as it.
struct Value {
  enum class Kind : std::uint8_t { Empty, Text, Number };
  Kind kind = Kind::Empty;
  std::string_view text;
  double number = 0.0;

  static Value empty() { return {}; }
  static Value of_text(std::string_view t) { return {Kind::Text, t, 0.0}; }
  static Value of_number(double n) { return {Kind::Number, {}, n}; }

  // The text for a label: a number in its shortest positional digits.
  std::string label() const;
  // NaN for a blank cell; "{} is not a number" or "{} is not a finite number".
  vorn::Result<double, std::string> number_value() const;
};

// The table, row by row, without an object per cell: every cell's bytes (a
// text as read, a number's eight bytes) one after another in one buffer, with
// each cell's end and kind, and each row's first cell. A row may be shorter
// than the columns: the missing cells are empty and cost nothing.
class Data {
 public:
  std::vector<std::string> columns;

  std::size_t row_count() const { return starts_.size(); }
  // The cells the row holds.
  std::size_t width(std::size_t row) const;
  // The cell, empty past the row's end.
  Value cell(std::size_t row, std::size_t index) const;

  // Appends a row of those cells; false (and nothing added) when the table
  // would pass its limits: TEXT_LIMIT bytes, as many cells.
  bool add_row(std::span<const Value> cells);
  // Starts an empty row, then adds cells to it one at a time; `add` is false
  // (and adds nothing) when the table would pass its limits.
  void start_row() { starts_.push_back(static_cast<std::uint32_t>(ends_.size())); }
  bool add(const Value& cell);

  // The column of that exact name, else of that 1-based number.
  vorn::Result<std::size_t, Failure> column(std::string_view text) const;
  // One number per row (NaN for an empty cell).
  vorn::Result<std::vector<double>, Failure> numbers(std::size_t index) const;

  // The most bytes of cells, and the most cells, a table holds.
  static constexpr std::size_t TEXT_LIMIT = UINT32_MAX;

 private:
  std::string bytes_;
  std::vector<std::uint32_t> ends_;  // each cell's end in bytes_
  std::vector<Value::Kind> kinds_;
  std::vector<std::uint32_t> starts_;  // each row's first cell
};

// Whether the whole text is a number literal: sign, digits with an optional
// point (or a point and digits), an optional exponent; or inf, infinity, nan
// in any case with an optional sign.
bool is_number_literal(std::string_view text);
// The value of a number literal: too large is infinite, too small is zero.
double literal_value(std::string_view literal);
// The text quoted for messages: quote and backslash escaped, \t \r \n \0, any
// other control, invisible or combining character as \u{hex}.
std::string quote(std::string_view text);

vorn::Result<Data, std::string> parse_csv(std::string_view text, std::optional<char32_t> fallback);
vorn::Result<Data, std::string> json_to_data(vorn::json::Node value);
// The objects of the lines as one JSON array. `whole_error` is why the whole
// text did not read as one document, when that was tried.
vorn::Result<vorn::json::Node, std::string> json_lines(std::string_view text,
                                                       const std::optional<std::string>& whole_error);
// The one-column table "value" of the text, a row per token; none when the
// text is not made of number literals only (or holds none). Fails only when
// the table would pass its limits.
vorn::Result<std::optional<Data>, std::string> parse_numbers(std::string_view text);

// The table of the text as the resource's name picks the reader (the name's
// extension, else the content). A reader's bare message on failure.
vorn::Result<Data, std::string> load(std::string_view resource, std::string_view text);
// The most series (y columns) a chart draws; more are refused.
inline constexpr std::size_t MAX_SERIES = 1000;

// The chart of the table for the options. Without --y, a column holding
// numbers and a value that is not one is left out of the chart; `left_out`,
// when given, receives a line naming each such column and its first such
// value.
vorn::Result<std::unique_ptr<vorn::Renderable>, Failure> build(const Data& data, const ChartOptions& options,
                                                               std::vector<std::string>* left_out = nullptr);
// The whole command: reads the run's resource and builds its chart.
vorn::Result<std::unique_ptr<vorn::Renderable>, Failure> chart(const Cli& cli);

}  // namespace vorn_cli::chart
