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
#include "vorn_cli/text_source.h"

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

// The row reader fed the text in pieces of any size (a quoted field, a line
// end or a character may be cut between two): each record is handed on as
// soon as it ends, so the rows are those of read_csv_rows of the whole text.
// The row is reused between calls; the callback returns false to stop. With
// `max_fields`, a row keeps only its first fields: the others are read past,
// not kept.
class CsvScanner {
 public:
  using OnRow = std::function<bool(CsvRow&)>;
  CsvScanner(const CsvDialect& dialect, OnRow on_row, std::size_t max_fields = SIZE_MAX)
      : dialect_(dialect), on_row_(std::move(on_row)), max_fields_(max_fields) {}
  // Reads the next piece; false once the callback asked to stop (later
  // pieces are then ignored).
  bool feed(std::string_view piece);
  // The end of the text: a record left open is handed on.
  void finish();

 private:
  enum class State : std::uint8_t { StartRecord, StartField, InField, InQuoted, QuoteInQuoted };
  void scan(std::string_view text);
  void end_field();
  void end_row();

  CsvDialect dialect_;
  OnRow on_row_;
  std::size_t max_fields_;
  Utf8Carry carry_;
  CsvRow row_;
  std::string field_;
  State state_ = State::StartRecord;
  bool more_ = true;
  bool started_ = false;
};

// The number tests of the header guess: a Python complex literal and a
// Python float literal ("1_000", "1e-5", "inf", "(3-4j)").
bool parses_as_complex(std::string_view text);
bool is_float_literal(std::string_view text);

// --head and --tail: at most one of them applies, head first.
struct CsvWindow {
  std::optional<std::int64_t> head;
  std::optional<std::int64_t> tail;
};

// What a table of a large text keeps of it.
//
// With a `sizing` budget, the columns (their widths, their number and which
// are numeric) come from the first shown rows whose fields hold that many
// bytes, so that a large text starts to be drawn at once; where the text can
// be read at its end (a file) and the window reaches it, the widths take in
// the rows of its last 64 KiB too. A cell between them wider than its
// column folds in it, and a row's fields past the last column join that
// column's cell, separated by the delimiter. A text within the budget draws
// as without it.
//
// `max_columns` is the widest the table can be drawn, in cells: each column
// takes at least one, its border, so columns past that many never show, and
// a row's fields past it are read past, not kept.
struct CsvLimits {
  std::optional<std::size_t> sizing;
  std::size_t max_columns = SIZE_MAX;
};

// A table of CSV rows that keeps no rows: built from a text that can be read
// again from its start (a string, or a file read in pieces), it keeps the
// header, the column settings and each column's widest cells, and reads the
// text again to draw, a block of rows at a time at the column widths of the
// whole table. A large table so streams holding little more than one block.
class CsvTable final : public vorn::Renderable, public vorn::LineRenderable {
 public:
  // The table's settings, columns and headers, without rows.
  const vorn::Table& layout() const { return layout_; }
  // The data rows the columns were sized from: every row shown, unless a
  // sizing budget cut the measuring short.
  std::size_t row_count() const { return count_; }
  // The fields of the data rows, in order (the text read again), each row
  // no longer than the table's limit of columns.
  std::vector<CsvRow> rows() const;
  // Why the text could not be read again as it was while the table was last
  // drawn (a file that changed underneath): the table then ended early.
  const std::optional<std::string>& read_error() const { return read_error_; }
  // A ready title or caption replaces the one given as markup (none keeps it).
  void relabel(std::optional<vorn::Text> title, std::optional<vorn::Text> caption);

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // The lines of vorn_render handed to `sink` as they are drawn.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;
  vorn::Result<vorn::Unit, vorn::LineCallbackError> try_for_each_line(
      const vorn::Console& console, const vorn::ConsoleOptions& options,
      const vorn::LineCallback& callback) const override;

 private:
  friend vorn::Result<std::unique_ptr<CsvTable>, std::string> build_csv_table(
      std::shared_ptr<const TextSource>, std::optional<char32_t>, const std::optional<std::string>&,
      const std::optional<std::string>&, CsvWindow, CsvLimits);
  // Hands the data rows of the window on in order, until the callback
  // returns false; a message when the text could not be read again.
  std::optional<std::string> for_each_row(const std::function<bool(CsvRow&)>& on_row) const;
  void measure_row(const CsvRow& fields);
  // The layout with one row of each column's widest cells by minimum and one
  // by maximum: it measures and lays out exactly as the whole table would.
  vorn::Table proxy() const;

  struct Widest {
    std::string text;
    std::size_t width = 0;
    bool set = false;
  };
  vorn::Table layout_;
  CsvDialect dialect_;
  std::size_t max_columns_ = SIZE_MAX;
  std::shared_ptr<const TextSource> text_;
  bool header_ = true;
  // The data rows shown start at first_ among the rows with fields and end
  // before end_ (at the end of the text when none). The columns are sized
  // from the first count_ of them: all of them, unless a sizing budget cut
  // the measuring short. shown_ is their number when it is known.
  std::size_t first_ = 0, count_ = 0;
  std::optional<std::size_t> end_, shown_;
  // Per column, the cell with the largest minimum and the one with the
  // largest maximum width (the first of equals).
  std::vector<Widest> widest_min_, widest_max_;
  mutable std::optional<std::string> read_error_;
};

// The sizing budget of a CSV file drawn as it is read: the columns of a
// larger file are sized from its first mebibyte of rows and its last rows.
inline constexpr std::size_t CSV_SIZING_BYTES = std::size_t{1} << 20;

// The table of the text: dialect sniffed (or the fallback delimiter), header
// guessed, numeric columns right-justified in "bold green". None when no
// delimiter can be determined. The title and caption are console markup.
// The text is read once for a sample, once more for the shown rows (and, with
// --tail, once to count them) and again each time the table is drawn; a
// message when it cannot be read.
// The limits keep a large text's table small (CsvLimits).
vorn::Result<std::unique_ptr<CsvTable>, std::string> build_csv_table(std::shared_ptr<const TextSource> text,
                                                                     std::optional<char32_t> fallback,
                                                                     const std::optional<std::string>& title,
                                                                     const std::optional<std::string>& caption,
                                                                     CsvWindow window,
                                                                     CsvLimits limits = {});
// The same of a text in memory, which never fails to read.
std::unique_ptr<CsvTable> build_csv_table(std::string text, std::optional<char32_t> fallback,
                                          const std::optional<std::string>& title,
                                          const std::optional<std::string>& caption, CsvWindow window,
                                          CsvLimits limits = {});

}  // namespace vorn_cli
