#pragma once
// vorn_interact::kit: pieces shared by the interactive components.
//
// `shown` makes a text safe to paint or to write on a line prompt: a tab
// becomes a space, the other C0 controls and DEL become their Control Pictures
// (U+2400 + code, U+2421), the C1 controls become U+FFFD. ScrollState::keymap
// is the scrolling keymap of a context.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/segment.h"

namespace vorn_interact::keymap {
class Keymap;
}

namespace vorn_interact::kit {

// The picture of one character, or the character itself when it needs none.
// `keep_newline` leaves line feeds as they are.
void append_shown(std::string& out, char32_t c, bool keep_newline);
// Whether `c` is a character that `shown` replaces.
constexpr bool needs_picture(char32_t c) {
  return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f);
}
// `text` made safe to paint (malformed bytes become U+FFFD).
std::string shown(std::string_view text);

// Line routines. Widths are in cells; control segments have none.
std::size_t width(std::span<const vorn::Segment> line);
// The line cropped to `width` cells when wider (a narrower one is not padded).
vorn::Line fit(std::span<const vorn::Segment> line, std::size_t width);
// The line cropped or padded with unstyled spaces to exactly `width` cells.
vorn::Line pad(std::span<const vorn::Segment> line, std::size_t width);
// The cells [start, end) of the line, control segments dropped; half of a
// wide character cut by either edge becomes a space.
vorn::Line slice(std::span<const vorn::Segment> line, std::size_t start, std::size_t end);

// The cursor, scroll window and marks of a list of rows. Marks are by item
// index and grow on demand (a missing one is unmarked).
struct ListState {
  std::vector<bool> marks;
  std::size_t rows = 0;
  std::size_t cursor = 0;
  std::size_t offset = 0;

  // Moves the cursor by `delta` rows (clamped to the rows) and scrolls a
  // window of `height` rows to keep it in view.
  void step(long long delta, std::size_t height);
  bool toggle(std::size_t index);
  void set_selected(std::size_t index, bool value);
  std::vector<std::size_t> selected() const;
  std::size_t selected_count() const;
  void clear_selection(std::size_t count);
};

struct FilterEntry {
  std::size_t index = 0;
  std::vector<std::size_t> positions;

  bool operator==(const FilterEntry&) const = default;
};

// The matches of a tree (`parents` by item index) with every ancestor of a
// match, in item order; `context` is true for an entry kept only as an
// ancestor. A cyclic parent table ends the walk after as many steps as there
// are parents.
void keep_ancestors(std::vector<FilterEntry>& entries, const std::vector<std::optional<std::size_t>>& parents,
                    std::vector<bool>& context);

// The filtered and ranked view of a list of items for a typed query.
struct FilterState {
  std::optional<std::size_t> focus;
  std::string query;
  std::vector<std::string> texts;
  std::vector<bool> hidden;
  std::vector<std::size_t> limits;
  std::vector<FilterEntry> entries;
  std::vector<bool> context;
  std::optional<std::vector<std::optional<std::size_t>>> parents;

  void set_hidden(std::vector<bool> flags) { hidden = std::move(flags); }
  void set_highlight_limits(std::vector<std::size_t> l) { limits = std::move(l); }
  void set_tree(std::vector<std::optional<std::size_t>> p) { parents = std::move(p); }
  void refilter();
  std::optional<std::size_t> position_of(std::size_t index) const;
};

// A one-line edit buffer whose cursor (in characters) stays on grapheme
// cluster boundaries.
struct TextBuffer {
  std::string text;
  std::size_t cursor = 0;

  void insert(std::string_view piece);
  bool backspace();
  bool del();
  void delete_word();
  void delete_to_start();
  void left();
  void right();
  void end();
  std::size_t len() const;
  // The character offsets where clusters start, then the character count.
  std::vector<std::size_t> stops() const;

  // `mask` repeated once per character of `text`, or `text` itself.
  static std::string masked(std::string_view text, std::optional<char32_t> mask);
  struct Window {
    std::string text;
    std::size_t column = 0;
    bool operator==(const Window&) const = default;
  };
  // The part of the (masked) text a field of `width` cells shows and the
  // cursor's column in it.
  Window window(std::size_t width, std::optional<char32_t> mask) const;
};

struct ScrollState {
  // scroll-up "up k", scroll-down "down j", page-up "pageup b", page-down
  // "pagedown space", top "home g", bottom "end G", in the given context.
  static keymap::Keymap keymap(std::string_view context);
};

}  // namespace vorn_interact::kit
