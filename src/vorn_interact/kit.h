#pragma once
// vorn_interact::kit: pieces shared by the interactive components.
//
// `shown` makes a text safe to paint or to write on a line prompt: a tab
// becomes a space, the other C0 controls and DEL become their Control Pictures
// (U+2400 + code, U+2421), the C1 controls become U+FFFD. ScrollState::keymap
// is the scrolling keymap of a context.

#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/cells.h"
#include "vorn/segment.h"
#include "vorn_interact/item.h"

namespace vorn_interact::keymap {
class Keymap;
}
namespace vorn_interact::event {
struct Key;
struct Mouse;
}
namespace vorn {
class Style;
class Text;
}
namespace vorn_interact::components {
struct Theme;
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

// The visible entries of a filtered list, read as FilterEntry values: an item
// index each, and match positions held only once some entry has any, so that
// a long list ranked without positions keeps one index per entry.
class FilterEntries {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = FilterEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = FilterEntry;

    const_iterator() = default;
    const_iterator(const FilterEntries* owner, std::size_t at) : owner_(owner), at_(at) {}
    FilterEntry operator*() const { return (*owner_)[at_]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++at_;
      return was;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

   private:
    const FilterEntries* owner_ = nullptr;
    std::size_t at_ = 0;
  };
  using iterator = const_iterator;

  std::size_t size() const { return index_.size(); }
  bool empty() const { return index_.empty(); }
  void clear() {
    index_.clear();
    positions_.clear();
  }
  void reserve(std::size_t count) { index_.reserve(count); }
  void push_back(FilterEntry entry) {
    if (!entry.positions.empty() && positions_.size() < index_.size()) positions_.resize(index_.size());
    if (!entry.positions.empty() || !positions_.empty()) positions_.push_back(std::move(entry.positions));
    index_.push_back(entry.index);
  }
  // An entry without positions.
  void push_back(std::size_t index) {
    if (!positions_.empty()) positions_.emplace_back();
    index_.push_back(index);
  }
  // The item index of entry `i`.
  std::size_t index(std::size_t i) const { return index_[i]; }
  FilterEntry operator[](std::size_t i) const {
    return FilterEntry{index_[i], i < positions_.size() ? positions_[i] : std::vector<std::size_t>{}};
  }
  FilterEntry front() const { return (*this)[0]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, index_.size()}; }
  const std::vector<std::size_t>& indices() const { return index_; }
  bool operator==(const FilterEntries& other) const {
    if (index_ != other.index_) return false;
    for (std::size_t i = 0; i < index_.size(); ++i) {
      const bool mine = i < positions_.size() && !positions_[i].empty();
      const bool theirs = i < other.positions_.size() && !other.positions_[i].empty();
      if ((mine || theirs) && (!mine || !theirs || positions_[i] != other.positions_[i])) return false;
    }
    return true;
  }

 private:
  std::vector<std::size_t> index_;
  // Empty while no entry has positions; then one per entry.
  std::vector<std::vector<std::size_t>> positions_;
};

// The filtered and ranked view of a list of items for a typed query.
struct FilterState {
  std::optional<std::size_t> focus;
  std::string query;
  std::vector<std::string> texts;
  std::vector<bool> hidden;
  std::vector<std::size_t> limits;
  FilterEntries entries;
  std::vector<bool> context;
  std::optional<std::vector<std::optional<std::size_t>>> parents;
  // When set, ranked in place of `texts`: one search text per item, viewing
  // strings that the owner keeps alive and unchanged meanwhile.
  std::optional<std::vector<std::string_view>> views;
  // When set, ranked in place of `views` and `texts`: `source_count` items,
  // the search text of item i being source(i) (called from several threads
  // at once), for texts the owner keeps alive and unchanged meanwhile.
  std::function<std::string_view(std::size_t)> source;
  std::size_t source_count = 0;
  // False: the entries carry no positions (a list finds those of the rows it
  // draws with `fuzzy::fuzzy`, trimmed by `limits` like these).
  bool positions = true;

  void set_hidden(std::vector<bool> flags) { hidden = std::move(flags); }
  void set_highlight_limits(std::vector<std::size_t> l) { limits = std::move(l); }
  void set_tree(std::vector<std::optional<std::size_t>> p) { parents = std::move(p); }
  // With `within`, only those item indices are ranked (the matches of a
  // query that the current one extends).
  void refilter(const std::vector<std::size_t>* within = nullptr);
  std::optional<std::size_t> position_of(std::size_t index) const;

  // Views of `texts` for one ranking, kept so that the next one reuses the
  // block (a large fresh block costs a page fault a page).
  std::vector<std::string_view> views_;
};

// The clusters an editor moves over and deletes: those of
// vorn::cells::split_graphemes (a flag is one of them), with an emoji's skin
// tone, which it measures as a cell of its own, joined to the emoji, so that
// no edit leaves half an emoji behind.
std::vector<vorn::cells::GraphemeSpan> edit_clusters(std::string_view text);

// The clusters of edit_clusters handed over one at a time.
class EditClusters {
 public:
  explicit EditClusters(std::string_view text) : text_(text), cells_(text) {}
  // The next cluster; false after the last.
  bool next(vorn::cells::GraphemeSpan& out);

 private:
  std::string_view text_;
  vorn::cells::GraphemeCursor cells_;
  vorn::cells::GraphemeSpan held_;
  bool holding_ = false;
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

// `top` laid over `base` from `column` (the base filled with spaces up to it),
// the base's cells after the top line kept; control segments dropped.
vorn::Line overlay(std::span<const vorn::Segment> base, std::size_t column, std::span<const vorn::Segment> top);
// `top` laid over `block` from (`column`, `row`), the block first restyled with
// `backdrop` when given and extended with empty lines as needed.
void place(vorn::Lines& block, std::size_t column, std::size_t row, const vorn::Lines& top,
           const std::optional<vorn::Style>& backdrop);
// Each non-control segment with `style` combined on top of its own.
vorn::Line restyle(std::span<const vorn::Segment> line, const vorn::Style& style);
// Pasted text for a one-line field: tab to space, each CR and LF to
// `replacement`, other controls dropped.
std::string pasted(std::string_view text, std::string_view replacement);
// A box with curved corners around `lines`, `width` inner cells, an optional
// title in the top border (from width 4); borders in `style`.
vorn::Lines frame(const vorn::Lines& lines, std::size_t width, const std::optional<std::string>& title,
                  const std::optional<vorn::Style>& style);
// `text` in runs: characters at `positions` (ascending character indices) in
// `highlight` (over `base` when given), the rest in `base`.
vorn::Line highlight(std::string_view text, std::span<const std::size_t> positions,
                     const std::optional<vorn::Style>& base, const vorn::Style& highlight);

// The first line of `text` rendered without wrapping (at most 4096 cells),
// empty segments dropped: a small styled mark such as an icon.
vorn::Line icon(const vorn::Text& text);
// The question line: mark, space, prompt, space, "›" muted, space.
vorn::Line question(const components::Theme& theme, std::string_view prompt);

// The vertical scroll position of a text view: every operation keeps
// offset <= total - height (0 when the content fits).
struct ScrollState {
  std::size_t total = 0;
  std::size_t offset = 0;

  std::size_t max_offset(std::size_t height) const { return total > height ? total - height : 0; }
  // One of "top", "bottom", "page-up", "page-down", "scroll-up",
  // "scroll-down"; false for any other name.
  bool act(std::string_view name, std::size_t height);
  // The fixed scroll keys (no control or alt) and the wheel (three lines).
  bool handle_key(const event::Key& key, std::size_t height);
  bool handle_mouse(const event::Mouse& mouse, std::size_t height);

  // scroll-up "up k", scroll-down "down j", page-up "pageup b", page-down
  // "pagedown space", top "home g", bottom "end G", in the given context.
  static keymap::Keymap keymap(std::string_view context);
};

// The draggable border between two panes along one axis.
struct Divider {
  std::optional<std::size_t> position;
  std::size_t min_first = 0;
  std::size_t min_second = 0;
  std::size_t thickness = 1;
  bool dragging = false;

  std::size_t clamp(std::size_t value, std::size_t total) const;
  bool hit(std::size_t pointer, std::size_t start) const;
  void press(std::size_t pointer, std::size_t start) { dragging = hit(pointer, start); }
  void drag(std::size_t pointer, std::size_t total);
  void nudge(long long delta, std::size_t current, std::size_t total);
  std::size_t resolve(std::size_t total, std::size_t fallback) const;
  struct Used {
    bool used = false;
    std::size_t value = 0;
    bool operator==(const Used&) const = default;
  };
  Used handle_mouse(const event::Mouse& mouse, std::size_t pointer, std::size_t start, std::size_t total);
};

// The popup listing the actions of the focused item; `key` is the key that
// opened it (pressing it again closes the menu).
struct ActionMenu {
  std::vector<item::Action> actions;
  std::size_t focus = 0;
  event::Key key;

  struct Stay {};
  struct Close {};
  struct Run {
    item::Action action;
  };
  using Outcome = std::variant<Stay, Close, Run>;

  // Width and height with room for the frame's sides and the footer line.
  std::pair<std::size_t, std::size_t> size() const;
  // `first_row` is the screen row of the first action line.
  Outcome handle(const event::Event& event, std::size_t first_row);
  vorn::Lines render(const components::Theme& theme, std::size_t width) const;
};

}  // namespace vorn_interact::kit