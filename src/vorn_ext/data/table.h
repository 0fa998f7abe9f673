// vorn_ext::data::table: table cells of document values.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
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

  vorn::Table to_table(const vorn::Console& console) const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;

 private:
  std::shared_ptr<const Node> owned_;
  const Node* node_;
};

}  // namespace vorn_ext::data::table
