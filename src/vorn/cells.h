// vorn::cells: terminal cell widths of characters and strings.
//
// One width table is chosen for the whole process on the first lookup, from the
// UNICODE_VERSION environment variable (unset, unparsable or unknown-newer means
// the newest table) and the terminal (kitty, named by TERM=xterm-kitty or
// KITTY_WINDOW_ID, draws spacing marks in no cell of their own; every other
// terminal gives them one), and never changes afterwards. Everything else here is a pure
// function over immutable tables, safe from any thread.
//
// Strings are UTF-8. Offsets are byte offsets. A malformed byte counts as one
// character of width 1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/cell_widths.h"

namespace vorn::cells {

using cell_widths::CellRange;
using cell_widths::CellTable;

// The process-wide table, chosen on first use (thread-safe).
CellTable cell_table();

// Whether the process-wide table gives spacing marks (general category Mc)
// no cell: the terminal is kitty. Chosen with the table.
bool spacing_marks_zero();

// "major.minor.patch" with each part trimmed and read as a signed 64-bit decimal
// (optional sign); missing parts are 0, parts past the third must still be
// numbers but are ignored. Empty when any part is not a number.
std::optional<std::array<std::int64_t, 3>> parse_version(std::string_view version);

// The table for a requested version: the exact match, else the newest shipped
// version below it ("4.1.0" for anything older); unparsable or newer than every
// shipped version gives "17.0.0".
CellTable table_for(std::string_view version);

// Width of one code point in cells (0, 1 or 2) under the selected table. C0/C1
// controls and DEL are 0.
std::size_t char_cell_width(char32_t c);

// Width of a string in cells. A zero width joiner between two emoji (a
// pictographic character, with the marks, selectors and modifiers after it, and
// a pictographic character) makes the second add nothing; any other joiner is
// just a zero-width character. U+FE0F widens the preceding narrow-to-wide emoji
// by one cell.
std::size_t cell_len(std::string_view text);

// cell_len of the same text given as code points, the way to measure one that
// comes as code points (such as a Python str read with PyUnicode_AsUCS4). A
// surrogate or a value past U+10FFFF counts as U+FFFD, as a malformed byte does.
std::size_t cell_len(std::u32string_view text);

// True when `c` is in the class of characters that every table gives width 1.
bool is_single_cell(char32_t c);

struct GraphemeSpan {
  std::size_t start = 0;  // byte offset
  std::size_t end = 0;    // byte offset, exclusive
  std::size_t width = 0;  // cells

  bool operator==(const GraphemeSpan&) const = default;
};

struct Graphemes {
  std::vector<GraphemeSpan> spans;
  std::size_t total = 0;
};

// Splits text into clusters: a character of non-zero width with the zero-width
// characters, joiners and selectors that follow it, and the emoji a joiner joins
// to it (as in cell_len). Only a leading run of zero-width characters forms a
// span of width 0. The total equals cell_len.
Graphemes split_graphemes(std::string_view text);

// The clusters of split_graphemes handed over one at a time, each once the
// characters after it are known (a selector may still widen it), so that a
// long text needs no list of them.
class GraphemeCursor {
 public:
  explicit GraphemeCursor(std::string_view text);
  // The next cluster; false after the last.
  bool next(GraphemeSpan& out);

 private:
  std::string_view text_;
  const std::uint16_t* row_;
  std::size_t i_ = 0;
  char32_t last_ = 0;
  bool emoji_ = false;
  bool open_ = false;
  GraphemeSpan span_;
};

// The non-empty pieces of chop_cells(text, width), as byte ranges of `text`,
// handed over one at a time.
class CellChunks {
 public:
  CellChunks(std::string_view text, std::size_t width);
  // The next piece [start, end); false after the last.
  bool next(std::size_t& start, std::size_t& end);

 private:
  std::string_view text_;
  std::size_t width_;
  bool single_;
  GraphemeCursor clusters_;
  std::size_t chunk_start_ = 0;
  std::size_t running_ = 0;
  bool done_ = false;
};

// The text cropped or padded with spaces to exactly `total` cells. A wide
// character that straddles the edge is replaced by a space.
std::string set_cell_size(std::string_view text, std::size_t total);

// The text cut into consecutive pieces of at most `width` cells, never splitting
// a cluster; a cluster wider than `width` stands alone (after an empty piece when
// it comes first). Width 0, or a text of width 0, gives the whole text as one
// piece; an empty text no piece.
std::vector<std::string> chop_cells(std::string_view text, std::size_t width);

// The text split at cell position `cut`: (before, after). A cluster straddling
// the cut is replaced by a space on each side.
std::pair<std::string, std::string> split_text_inner(std::string_view text, std::size_t cut);

}  // namespace vorn::cells
