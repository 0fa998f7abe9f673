// vorn_ext::data::table: table cells of document values.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vorn/justify.h"
#include "vorn/protocol.h"
#include "vorn_ext/data/node.h"

namespace vorn {
class Console;
class Table;
class Text;
}  // namespace vorn

namespace vorn_ext::data::table {

// The styled text of a table cell: a container's compact JSON cut to
// `max_chars` (40 when none) with "…" in "data.summary"; "null" in
// "data.null"; a string's escaped text (cut only when a maximum is given) with
// no style; any other value's unquoted scalar_text in its style.
vorn::Text cell_text(const vorn::Console& console, const Node& node, std::optional<std::size_t> max_chars);

// A document as a table of paths: a row for each node that is not opened (a
// scalar, an empty container, a container at `max_depth` or folded), in
// document order, with its path ("(root)" for the root), its cell_text (a
// container's summary in "data.summary") and, with `show_types`, its type
// in `type_style`; after the first `max_length` children of a container, a
// row "… N more" in "data.path" under the container's path. Every column
// folds. The table makes each row as it reads it and holds none: it borrows
// the console, the document and `folded`, which must outlive it.
struct PathTable {
  std::optional<std::size_t> max_depth;
  std::optional<std::size_t> max_length;
  std::optional<std::size_t> max_string;
  bool show_types = false;
  std::string_view type_style = "data.type";
  const std::unordered_set<Path, PathHash>* folded = nullptr;
};
vorn::Table path_table(const vorn::Console& console, const Node& root, const PathTable& options);

// A document as a table of records: the items of a sequence (or the document
// itself), a map record's entries as fields, any other record as the field
// "value". Columns are discovered in order of first appearance unless given;
// a column of numbers is right-justified unless a justification is given.
// Headers and the title are shown literally.
class TableView final : public vorn::Renderable {
 public:
  // Owns the document.
  explicit TableView(Node node);
  // Borrows a document that outlives the view.
  explicit TableView(const Node* node);

  std::optional<std::size_t> max_rows;
  std::optional<std::size_t> max_string;
  std::optional<std::vector<std::string>> columns;
  std::optional<std::string> title;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::pair<std::string, vorn::Justify>> justify;

  // Sets (replaces) the header text of a column.
  TableView& header(std::string column, std::string text);
  // Sets (replaces) the column list.
  TableView& with_columns(std::vector<std::string> list);

  // The table with its rows.
  vorn::Table to_table(const vorn::Console& console) const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // The table a line at a time, each row made as it is measured or drawn.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;

 private:
  class Rows;
  // The table without its rows, and the row source that makes them.
  vorn::Table framed(const vorn::Console& console, std::shared_ptr<const Rows>& rows) const;

  std::shared_ptr<const Node> owned_;
  const Node* node_;
};

}  // namespace vorn_ext::data::table
