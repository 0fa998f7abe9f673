// vorn::table: the grid renderable.
//
// A Table has columns (each with a header, a footer and layout options) and
// rows of cells, drawn with an optional box-drawing set, a title above and a
// caption below. Column widths are worked out per render from the content
// (natural widths, expansion by ratios, shrinking by wrapping, padding out);
// then each cell is wrapped to its column, padded, aligned vertically within
// its row and joined with the box characters of its section.
//
// The same line production serves vorn_render (all lines joined) and
// try_for_each_line (each line handed to a callback as soon as it is done), so
// both give the same lines. A table is only read while it renders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/box.h"
#include "vorn/justify.h"
#include "vorn/measure.h"
#include "vorn/padding.h"
#include "vorn/protocol/lines.h"
#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn/text.h"

namespace vorn {

// The content of a table cell, header, footer, title or caption, or of a tree
// label: console markup, styled text, or a shared renderable.
class Cell {
 public:
  using Shared = std::shared_ptr<const Renderable>;

  // An empty markup cell.
  Cell() : value_(std::string()) {}
  Cell(std::string markup) : value_(std::move(markup)) {}
  Cell(std::string_view markup) : value_(std::string(markup)) {}
  Cell(const char* markup) : value_(std::string(markup)) {}
  Cell(Text text) : value_(std::make_shared<const Text>(std::move(text))) {}
  // A text shared with its other holders (it is never changed).
  Cell(std::shared_ptr<const Text> text) : value_(std::move(text)) {}
  template <typename R, typename = std::enable_if_t<std::is_base_of_v<Renderable, R>>>
  Cell(std::shared_ptr<R> renderable) : value_(Shared(std::move(renderable))) {}

  const std::string* markup() const { return std::get_if<std::string>(&value_); }
  const Text* text() const {
    const SharedText* t = std::get_if<SharedText>(&value_);
    return t != nullptr ? t->get() : nullptr;
  }
  const Renderable* renderable() const {
    const Shared* r = std::get_if<Shared>(&value_);
    return r != nullptr ? r->get() : nullptr;
  }
  const Shared* shared_renderable() const { return std::get_if<Shared>(&value_); }

  // The cell's measurement at the options' max_width: (0, 0) when that is 0
  // or the content's maximum is 0; otherwise capped at max_width. Text and
  // markup measure by their plain text (widest word, widest line).
  Measurement measure_cell(const Console& console, const ConsoleOptions& options) const;

  // A markup or text cell as text: markup without "[" or ":" is taken as it
  // is; other markup goes through Console::render_str with `highlight`. A
  // renderable cell gives none.
  std::optional<Text> to_text(const Console& console, std::optional<bool> highlight) const;

 private:
  // Text is held through a pointer so that a cell stays small.
  using SharedText = std::shared_ptr<const Text>;
  std::variant<std::string, SharedText, Shared> value_;
};

struct Row {
  std::vector<Cell> cells;
  std::optional<StyleType> style;
  bool end_section = false;
};

struct Column {
  Cell header;
  Cell footer;
  std::optional<Style> header_style;
  std::optional<Style> footer_style;
  Style style;
  Justify justify = Justify::Left;
  VerticalAlign vertical = VerticalAlign::Top;
  Overflow overflow = Overflow::Ellipsis;
  std::optional<std::size_t> width;
  std::optional<std::size_t> min_width;
  std::optional<std::size_t> max_width;
  std::optional<std::uint64_t> ratio;
  bool no_wrap = false;
  // Unset: the table's highlight.
  std::optional<bool> highlight;
  // Laid over the text of the header cell (over its base style and spans).
  std::optional<Style> header_text_style;
};

struct ColumnOptions {
  // Applied only when set: the column defaults otherwise.
  std::optional<Style> header_style;
  std::optional<Style> footer_style;
  std::optional<VerticalAlign> vertical;
  std::optional<bool> highlight;
  std::optional<std::size_t> width;
  std::optional<std::size_t> min_width;
  std::optional<std::size_t> max_width;
  std::optional<std::uint64_t> ratio;
  Style style;
  bool no_wrap = false;
  Overflow overflow = Overflow::Ellipsis;
  Justify justify = Justify::Left;
};

// Body rows made when the table reads them, for tables too large to hold as
// rows: a render reads each row twice in order (once to measure, once to
// draw), so row(i) must give the same row every time.
class TableRowSource {
 public:
  virtual ~TableRowSource() = default;
  virtual std::size_t size() const = 0;
  // Row `index`, below size().
  virtual Row row(std::size_t index) const = 0;
};

// What a drawn row is. Body carries the row's style.
struct RowKind {
  enum class Kind { Header, Body, Footer };
  Kind kind = Kind::Body;
  Style row_style;

  static RowKind header() { return {Kind::Header, Style()}; }
  static RowKind footer() { return {Kind::Footer, Style()}; }
  static RowKind body(Style row_style) { return {Kind::Body, std::move(row_style)}; }
};

// The lines of a table's one-line body rows, kept by a render for the next
// render of a table that carries the same memo (see Table::row_memo). Made by
// table::new_row_memo; safe to share between threads.
class TableRowMemo;

class Table final : public Renderable, public LineRenderable, public OwnedTableRows {
 public:
  // The default table: HEAVY_HEAD box, padding (0, 1, 0, 1), header shown.
  Table() = default;
  static Table create() { return Table(); }
  // No box, padding 0, collapse_padding on, pad_edge, show_header and
  // show_edge off.
  static Table grid();

  // ---- Builder steps ----
  Table& with_title(std::string markup);
  Table& with_caption(std::string markup);
  Table& with_title_text(Text text);
  Table& with_caption_text(Text text);
  Table& with_style(Style s);
  Table& with_border_style(Style s);
  Table& with_row_styles(std::vector<StyleType> styles);

  // ---- Columns ----
  Table& add_column_cell(Cell header, Justify justify);
  Table& add_column_justify(std::string_view header, Justify justify);
  Table& add_column_with(Cell header, const ColumnOptions& options);
  // Set a field of the last column; nothing without columns.
  Table& column_footer(Cell footer);
  Table& column_style(Style s);
  Table& column_header_fill(Style s);
  Table& column_footer_fill(Style s);

  // ---- Rows ----
  // Appends the row; blank columns are added first while the row has more
  // cells than the table has columns (their highlight is the table's now).
  Table& push_row(std::vector<Cell> cells, std::optional<StyleType> row_style = std::nullopt,
                  bool end_section = false);
  Table& add_row_with(std::vector<Cell> cells, std::optional<StyleType> row_style,
                      bool end_section);
  Table& add_row_cells(std::vector<Cell> cells);
  Table& add_row(const std::vector<std::string>& cells);
  Table& add_row_text(std::vector<Text> cells);
  OwnedTableRows& extend_owned_rows(std::vector<std::vector<std::string>> rows) override;

  // ---- Widths and measurement ----
  // Measurement of the column (padding included) at the options' max_width.
  Measurement measure_column(const Console& console, const ConsoleOptions& options,
                             std::size_t index) const;
  // One width per column for `width` cells left after the borders.
  std::vector<std::size_t> column_widths(const Console& console, const ConsoleOptions& options,
                                         std::size_t width) const;
  // (left, right) drawing padding per column for the widths, narrowed until
  // it fits each width (the larger side gives way first, the left on a tie).
  std::vector<std::pair<std::size_t, std::size_t>> cell_paddings(
      std::span<const std::size_t> widths) const;
  // Width of the borders and joins for the current box, edge and columns.
  std::size_t extra_width() const;

  // ---- Rendering ----
  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;
  Measurement measure(const Console& console, const ConsoleOptions& options) const override;
  // The lines of vorn_render handed over as they are drawn; rows whose cells
  // are each one line of text go as styled runs.
  void vorn_render_stream(const Console& console, const ConsoleOptions& options,
                          SegmentSink& sink) const override;
  Result<Unit, LineCallbackError> try_for_each_line(const Console& console,
                                                    const ConsoleOptions& options,
                                                    const LineCallback& callback) const override;

  // The base style of a cell of column `index` in a row of `kind`.
  Style cell_style(const Console& console, std::size_t index, const RowKind& kind) const;
  // The style of body row `index`: the cycled row style, the row's own on top.
  Style get_row_style(const Console& console, std::size_t index) const;
  // The plain text of a title or caption cell (empty for a renderable).
  static std::string annotation_plain(const Console& console, const Cell& cell);
  // The wrapped lines of a title or caption at `width` (none when empty, a
  // renderable, or at width 0).
  Lines render_annotation(const Console& console, const ConsoleOptions& options,
                          const Cell& cell, const StyleType& style, Justify justify,
                          std::size_t width) const;
  // Padded cell lines: `top` and `bottom` blank lines, each line fitted to
  // `width` between `left` and `right` blanks, all in `style`. Nothing when
  // left + width + right is 0.
  static Lines pad_cell_lines(const Lines& lines, std::size_t width, std::size_t left,
                              std::size_t right, std::size_t top, std::size_t bottom,
                              const Style& style);

  // ---- Fields ----
  std::vector<Column> columns;
  std::vector<Row> rows;
  // When set, the body rows come from here and `rows` is not read.
  std::shared_ptr<const TableRowSource> row_source;
  std::optional<Cell> title;
  std::optional<Cell> caption;
  std::optional<std::size_t> width;
  std::optional<std::size_t> min_width;
  std::optional<Box> box = vorn::box::HEAVY_HEAD;
  std::optional<bool> safe_box;
  PaddingSizes padding{0, 1, 0, 1};
  bool collapse_padding = false;
  bool pad_edge = true;
  bool expand = false;
  bool show_header = true;
  bool show_footer = false;
  bool show_edge = true;
  bool show_lines = false;
  std::size_t leading = 0;
  Style style;
  std::vector<StyleType> row_styles;
  StyleType header_style = StyleType("table.header");
  StyleType footer_style = StyleType("table.footer");
  Style border_style;
  std::optional<StyleType> title_style;
  std::optional<StyleType> caption_style;
  Justify title_justify = Justify::Center;
  Justify caption_justify = Justify::Center;
  bool highlight = false;
  // When set, a render keeps the line of each body row drawn as one line of
  // plain text cells and progress bars, and takes it again for a row whose
  // cells are the same (the same text objects, equal bars) when everything
  // else the row's drawing reads is as it was: the column widths and
  // settings, the options, the console's theme and switches. The lines are
  // the same segments a new drawing would give.
  std::shared_ptr<TableRowMemo> row_memo;

 private:
  // What one render (or one measure) knows about the cells of every column,
  // gathered in a single pass: the text measurements and the parsed markup.
  struct Prepared;
  Prepared prepare(const Console& console, bool for_render) const;
  Measurement measure_column_with(const Console& console, const ConsoleOptions& options,
                                  std::size_t index, const Prepared& prepared) const;
  std::vector<std::size_t> column_widths_with(const Console& console,
                                              const ConsoleOptions& options, std::size_t width,
                                              const Prepared& prepared) const;
  // Padding counted in fixed widths and limits, and padding drawn with cells.
  std::size_t padding_width(std::size_t index) const;
  std::pair<std::size_t, std::size_t> cell_padding(std::size_t index) const;
  std::size_t body_rows() const { return row_source ? row_source->size() : rows.size(); }
  Style row_style_of(const Console& console, std::size_t index, const Row& row) const;
  template <typename Emit>
  bool produce(const Console& console, const ConsoleOptions& options, Emit&& emit) const;
};

namespace table {

using vorn::Cell;
using vorn::Column;
using vorn::ColumnOptions;
using vorn::Row;
using vorn::RowKind;
using vorn::Table;

// An empty memo for Table::row_memo.
std::shared_ptr<TableRowMemo> new_row_memo();

// A title or caption string rendered through the console's markup (no
// highlighting); its plain text labels a streamed table's region.
Text annotation_plain(const Console& console, std::string_view markup);

}  // namespace table

}  // namespace vorn
