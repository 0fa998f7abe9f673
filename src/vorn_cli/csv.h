#pragma once
// CSV-like text: the dialect guessed from a sample, the row reader and the
// table of the CSV view.
//
// Sniffing looks only at a sample (the CSV view passes the first 1,024
// characters); the row reader is one linear pass that never fails. Fields are
// shown literally: a field or header holding "[bold]" shows those characters.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/protocol.h"
#include "vorn/table.h"

namespace vorn_cli {

struct CsvDialect {
  char32_t delimiter = U',';
  char32_t quote = U'"';
  bool double_quote = true;
  bool skip_initial_space = false;
  bool operator==(const CsvDialect&) const = default;
};

// The delimiters the CSV view and the chart may be sniffed with, in order.
inline constexpr char32_t CSV_DELIMITERS[] = {U',', U'\t', U'|', U';'};

// The dialect of the sample, or none when no delimiter can be told. With
// `allowed`, only those characters may become the delimiter.
std::optional<CsvDialect> sniff(std::string_view sample, std::optional<std::span<const char32_t>> allowed);
// Whether every delimiter in the line is followed by a space (true for a line
// without the delimiter).
bool saw_space_after(std::string_view line, char32_t delimiter);
// "," for a name ending in ".csv", TAB for ".tsv" (ASCII case ignored), else
// none.
std::optional<char32_t> csv_fallback_delimiter(const std::optional<std::string>& name);

using CsvRow = std::vector<std::string>;
// Every record of the text; a blank line is a row without fields. Quoted
// fields may span lines; an unclosed quote keeps what was read. Never fails.
std::vector<CsvRow> read_csv_rows(std::string_view text, const CsvDialect& dialect);
// The same records handed one at a time with the byte range [begin, end) of
// their text (the line feed that ends a record left out; offsets count from
// after a leading BOM). The row is reused between calls; the callback returns
// false to stop.
void scan_csv_rows(std::string_view text, const CsvDialect& dialect,
                   const std::function<bool(CsvRow&, std::size_t begin, std::size_t end)>& on_row);

// The number tests of the header guess: a Python complex literal and a
// Python float literal ("1_000", "1e-5", "inf", "(3-4j)").
bool parses_as_complex(std::string_view text);
bool is_float_literal(std::string_view text);

// --head and --tail: at most one of them applies, head first.
struct CsvWindow {
  std::optional<std::int64_t> head;
  std::optional<std::int64_t> tail;
};

// A table of CSV rows kept as the text itself and the byte range of each
// record, drawn like an engine table: its column widths come from the widest
// cells alone, and its lines are produced a block of rows at a time (each
// record read again as it is drawn), so a large table streams holding little
// more than its text.
class CsvTable final : public vorn::Renderable, public vorn::LineRenderable {
 public:
  // The table's settings, columns and headers, without rows.
  const vorn::Table& layout() const { return layout_; }
  std::size_t row_count() const { return records_.size(); }
  // The fields of data row `index`.
  CsvRow row(std::size_t index) const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;
  vorn::Result<vorn::Unit, vorn::LineCallbackError> try_for_each_line(
      const vorn::Console& console, const vorn::ConsoleOptions& options,
      const vorn::LineCallback& callback) const override;

 private:
  friend std::unique_ptr<CsvTable> build_csv_table(std::string, std::optional<char32_t>,
                                                   const std::optional<std::string>&,
                                                   const std::optional<std::string>&, CsvWindow);
  static constexpr std::size_t NONE = SIZE_MAX;
  void add_row(const CsvRow& fields, std::size_t begin, std::size_t end);
  // The layout with one row of each column's widest cells by minimum and one
  // by maximum: it measures and lays out exactly as the whole table would.
  vorn::Table proxy() const;

  vorn::Table layout_;
  CsvDialect dialect_;
  std::string text_;
  std::vector<std::pair<std::size_t, std::size_t>> records_;
  // Per column, the record holding the cell with the largest minimum and the
  // one holding the largest maximum width, with that width.
  std::vector<std::pair<std::size_t, std::size_t>> widest_min_, widest_max_;
};

// The table of the text: dialect sniffed (or the fallback delimiter), header
// guessed, numeric columns right-justified in "bold green". None when no
// delimiter can be determined. The title and caption are console markup.
// The table keeps the text.
std::unique_ptr<CsvTable> build_csv_table(std::string text, std::optional<char32_t> fallback,
                                          const std::optional<std::string>& title,
                                          const std::optional<std::string>& caption, CsvWindow window);

}  // namespace vorn_cli
