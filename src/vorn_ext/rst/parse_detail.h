// Internal pieces shared by the sources of vorn_ext::rst: the line patterns,
// character classes and the readers the dispatcher calls. Not for use outside
// src/vorn_ext/rst.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn_ext/rst/parse.h"

namespace vorn {
class Regex;
}

namespace vorn_ext::rst::parse::detail {

// The line patterns, compiled once per process on first use.
struct Patterns {
  const vorn::Regex* bullet;
  const vorn::Regex* enumerator;
  const vorn::Regex* field;
  const vorn::Regex* option_part;
  const vorn::Regex* option;
  const vorn::Regex* substitution;
  const vorn::Regex* target;
  const vorn::Regex* footnote;
  const vorn::Regex* directive;
};
const Patterns& patterns();

// Every group of the match at the start of `line`, group 0 first; a group that
// took no part is empty. None on no match or an engine failure (or when the
// pattern is missing).
std::optional<std::vector<std::string>> captures(const vorn::Regex* regex, std::string_view line);

// Unicode White_Space, Alphabetic or Numeric (Nd, Nl, No), from ICU.
bool is_space(char32_t c);
bool is_alnum(char32_t c);
// Unicode white space removed at both ends, or only at the start.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);

inline bool is_blank(std::string_view line) { return trim(line).empty(); }
// Leading U+0020 count.
inline std::size_t indentation(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}
inline bool is_indented(std::string_view line) { return !line.empty() && line[0] == ' '; }
inline bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The inline parse of `text` flattened to its plain text.
std::string plain(std::string_view text);
// A section title of `text`, its inline markup flattened.
Block title(std::string_view text);
// Whether a node of a title is kept beside its text: a footnote reference
// (until it is labelled), a substitution reference or a link.
bool title_node(const parse::Inline& n);

// A hyperlink target named `name` (normalised; "_" for an anonymous one)
// whose block is `block`: a URI, or a reference ("name_") to another target
// held in `text`, or nothing (an internal target).
Block link_target(std::string name, const std::vector<std::string>& block);

// One inline node written at the end of `out`, and read back from `at` of
// `in` into `into` (its room kept), `at` moved past it.
void write_inline(std::string& out, const Inline& node);
void read_inline(std::string_view in, std::size_t& at, Inline& into);

// Whether a table cell's blocks are a paragraph of plain text that reads
// the same when it is read again as inline markup: such a cell may be kept
// as its text.
bool plain_cell(const std::vector<Block>& blocks);

// Readers called by the dispatcher: each returns its block (when it made one)
// and the index after what it consumed.
std::pair<Block, std::size_t> read_list(const Lines& lines, std::size_t i,
                                        const std::string& key);
std::pair<Block, std::size_t> read_field_list(const Lines& lines, std::size_t i);
std::pair<Block, std::size_t> read_option_list(const Lines& lines, std::size_t i);
std::pair<Block, std::size_t> read_definition_list(const Lines& lines,
                                                   std::size_t i);
std::pair<Block, std::size_t> read_grid_table(const Lines& lines, std::size_t i);
// None when the table is never closed.
std::optional<std::pair<Block, std::size_t>> read_simple_table(const Lines& lines,
                                                               std::size_t i);
// A line that starts a simple table: begins with "=", holds a blank and only
// "=" and blanks.
bool is_simple_border(std::string_view line);

}  // namespace vorn_ext::rst::parse::detail
