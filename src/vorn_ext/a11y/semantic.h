#pragma once
// vorn_ext::a11y::semantic: what the system draws, as linear text for a screen
// reader: one statement per line, without colours, borders, rules or padding,
// link targets spelled out and tables read as records. Nothing here keeps
// state, reports an error or starts a thread.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn {
class Renderable;
class Table;
class Text;
}  // namespace vorn

namespace vorn_ext::a11y::semantic {

// A thing that gives its own screen-reader text for a width in cells.
class AccessibleText {
 public:
  virtual ~AccessibleText() = default;
  virtual std::string accessible_text(std::size_t width) const = 0;
};

// The plain text, with the target of every linked span written after the
// linked words (" <target>").
std::string accessible_text(const vorn::Text& text);
// The markup parsed and spoken as a Text; a markup error gives the string
// unchanged.
std::string accessible_text(std::string_view markup);
// The table drawn without wrapping and read back: title lines, "Table with {n}
// row(s)[, columns: ...]", "Row {i}: {header}: {cell}; ...", caption lines.
std::string accessible_text(const vorn::Table& table, std::size_t width);

// clean_lines of plain_lines, without indentation.
std::string semantic_text(const vorn::Renderable& renderable, std::size_t width);
// The renderable drawn plainly (no colour, no emoji, no highlighting) at
// `width` cells (at least 1), split at line ends; a final empty piece dropped.
std::vector<std::string> plain_lines(const vorn::Renderable& renderable, std::size_t width);
// Lines with box drawing and block elements blanked and words squashed; rules
// dropped, blank lines never leading, trailing or doubled; joined with "\n".
std::string clean_lines(std::span<const std::string> lines, bool keep_indentation);
// True when the line holds a structural character ("-", "=", "+", "|", box
// drawing) and nothing but spaces besides.
bool is_structural(std::string_view line);
// The words of the text joined by single spaces.
std::string squash(std::string_view text);

// A column as cells [start, end) of a drawn line.
using ColumnRange = std::pair<std::size_t, std::size_t>;

// Columns from the junctions of a rule line, else from the cells the rows
// occupy (one blank cell joins, two or more separate).
std::vector<ColumnRange> table_columns(std::optional<std::string_view> rule,
                                       std::span<const std::string> rows);
// Per column, the lines' slices with bars and box drawing blanked, joined by a
// space and squashed.
std::vector<std::string> row_cells(std::span<const std::string> lines,
                                   std::span<const ColumnRange> columns);
// Each character of the line with the cell it starts at.
std::vector<std::pair<char32_t, std::size_t>> cells(std::string_view line);
// The characters starting in cells [start, end).
std::string slice_cells(std::string_view line, std::size_t start, std::size_t end);

}  // namespace vorn_ext::a11y::semantic
