#pragma once
// vorn_interact::components::select: the fuzzy-filtered choice lists.
//
// A Select<T> is a question with an editable query over items carrying values
// of type T: typing ranks every item with the fuzzy matcher and shows the
// matches in a window of rows under a pointer, with an optional preview of the
// focused item beside or below the list, per-item actions in a popup menu,
// marks for multiple choice and an optional tree presentation (views.h). The
// list never looks inside a value; it stores, copies and returns it.
//
// Marks belong to item indices (a hidden item stays marked); the cursor and
// the window offset count visible rows. Without a terminal the list asks its
// question as numbered lines (`ask`). Select<T> answers the focused item's
// value, MultiSelect<T> the values of the marked items.
//
// Instances for item indices, strings and string views are compiled once in
// select.cpp; another value type includes select_impl.h where it instantiates
// the template.

#include <algorithm>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vorn/segment.h"
#include "vorn_interact/channel.h"
#include "vorn_interact/component.h"
#include "vorn_interact/components/guides.h"
#include "vorn_interact/components/names.h"
#include "vorn_interact/components/theme.h"
#include "vorn_interact/item.h"
#include "vorn_interact/keymap.h"
#include "vorn_interact/fuzzy.h"
#include "vorn_interact/kit.h"

namespace vorn_interact::components::select {

using component::Duration;
using Indices = std::vector<std::size_t>;
// What the shared event routine gives: no outcome (carry on), Done with item
// indices, Cancel or Ignored.
using Picked = std::optional<component::Flow<Indices>>;

// Where the focused item's preview goes: auto is right from 72 columns on.
enum class Placement : std::uint8_t { Auto = 0, Right = 1, Below = 2, Hidden = 3 };

// Context "select": pick, cancel, up, down, page-up, page-down, first, last,
// mark, mark-up, mark-all, clear, delete, actions, and reload (no keys).
keymap::Keymap select_keymap();
// Context "menu": up, down, run, close.
keymap::Keymap menu_keymap();

// The "  {text}" footer of the counts and key hints.
std::string footer_text(std::size_t entries, std::size_t items, std::optional<std::size_t> marked,
                        const std::optional<std::string>& note, const std::optional<event::Key>& actions_key);

// The item indices a line answer names: numbers (1-based) or fuzzy names,
// comma-separated when `multi`, repeats dropped; `fallback` answers an empty
// line. Fails with "no item matches {token}", "nothing chosen" or, at the end
// of input without a fallback, the input-ended failure.
vorn::Result<Indices, policy::NotInteractive> parse_answer(std::optional<std::string_view> line, bool multi,
                                                           std::span<const std::string> search_texts,
                                                           const Indices& fallback);

// Plain lines, each a label alone: the compact form of a long list of lines,
// with no Item per line. A line's item index is its value (or, for a value
// made from text, its label). The text is held in blocks that never move once
// written, so a view of a line stays valid while more lines are added.
struct LineStore {
  // The usual size of a block; a longer line gets a block of its own size.
  static constexpr std::size_t BLOCK = std::size_t{1} << 20;

  // The size of a new block here.
  std::size_t block = BLOCK;
  std::vector<std::string> blocks;
  // Where each line ends in its block.
  std::vector<std::size_t> ends;
  // The first line of each block.
  std::vector<std::size_t> firsts;

  void push_back(std::string_view line) {
    if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < line.size()) {
      // Never the string's own small buffer, which moves with it.
      blocks.emplace_back().reserve(std::max({block, line.size(), std::size_t{64}}));
      firsts.push_back(ends.size());
    }
    blocks.back().append(line);
    ends.push_back(blocks.back().size());
  }
  // The lines of `more` after these: a block mostly filled is taken over as
  // it is, the lines of one with much room left are copied.
  void append(LineStore&& more) {
    for (std::size_t b = 0; b < more.blocks.size(); ++b) {
      const std::size_t first = more.firsts[b];
      const std::size_t last = b + 1 < more.blocks.size() ? more.firsts[b + 1] : more.ends.size();
      std::string& taken = more.blocks[b];
      if (taken.size() >= taken.capacity() / 2) {
        firsts.push_back(ends.size());
        ends.insert(ends.end(), more.ends.begin() + static_cast<std::ptrdiff_t>(first),
                    more.ends.begin() + static_cast<std::ptrdiff_t>(last));
        blocks.push_back(std::move(taken));
      } else {
        for (std::size_t i = first; i < last; ++i) {
          const std::size_t start = i == first ? 0 : more.ends[i - 1];
          push_back(std::string_view(taken).substr(start, more.ends[i] - start));
        }
      }
    }
  }
  std::size_t size() const { return ends.size(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t b =
        static_cast<std::size_t>(std::upper_bound(firsts.begin(), firsts.end(), i) - firsts.begin()) - 1;
    const std::size_t start = i == firsts[b] ? 0 : ends[i - 1];
    return std::string_view(blocks[b]).substr(start, ends[i] - start);
  }
  // The bytes of text held (the lines, not the room kept for more).
  std::size_t text_size() const {
    std::size_t n = 0;
    for (const std::string& block : blocks) n += block.size();
    return n;
  }
};

template <typename T>
class Select : public component::Component<T> {
 public:
  using Value = T;
  using ItemType = item::Item<T>;
  using Items = std::vector<ItemType>;

  // The items, each an Item or a label that is also its value; the query empty.
  Select(std::string_view prompt, Items items);
  // The items as plain lines; `items` stays empty until other items replace
  // them (`replace_items`, `reload`). A template, so that `{}` still names
  // no items rather than an empty block.
  template <std::same_as<LineStore> L>
  Select(std::string_view prompt, L lines) : Select(prompt, Items{}) {
    use_lines(std::move(lines));
  }
  // A member template, so that an explicit instantiation of Select over a
  // type not made from text leaves it out (clang 14 otherwise instantiates it).
  template <typename U = T>
    requires std::is_constructible_v<U, std::string_view>
  static Items labels(std::span<const std::string_view> labels) {
    Items out;
    out.reserve(labels.size());
    for (std::string_view label : labels) {
      ItemType item;
      item.value = U(label);
      item.label = std::string(label);
      out.push_back(std::move(item));
    }
    return out;
  }

  // Builders.
  Select& query(std::string_view text) &;
  Select&& query(std::string_view text) && { return std::move(query(text)); }
  // Remembers item `index` and focuses its row (scrolled into the page); an
  // index beyond the items changes nothing.
  Select& with_default(std::size_t index) &;
  Select&& with_default(std::size_t index) && { return std::move(with_default(index)); }

  // The visible entries for the current query; the cursor keeps the focused
  // item while the query is empty and goes to the best match otherwise.
  void refilter();
  // Makes the ranking that typing left for later (see `event`), if any.
  void settle() {
    if (stale_) refilter();
  }
  // More plain lines after the last (a list of plain lines, or one with no
  // items yet): the query ranks them too and the focused item keeps its focus.
  void append_lines(LineStore more);
  // A fresh start with other items: query, marks, default, cursor, side lists,
  // tree guides and menu cleared.
  void replace_items(Items items);
  // A fresh version of the same items: marks, focus and window follow labels;
  // the query stays.
  void reload(Items items);
  // Focuses the row of item `index` and scrolls it into the page, if shown.
  void focus_item(std::size_t index);
  // The action target of item `index` (below the item count).
  item::ActionTarget target(std::size_t index) const;
  // The status line "  {message}" in the muted style, or none.
  void set_status(const std::optional<std::string>& message);
  // Rows of one page: max(1, min(height, view height - chrome)).
  std::size_t page_rows() const;
  // The rows the window shows: the page rows, no more than the items unless fixed.
  std::size_t window_rows() const;
  // Takes the view's height, scrolling the focused row into a shorter view.
  void follow_height(std::size_t height_now);
  // The focused item's index, when the cursor is on a visible entry.
  std::optional<std::size_t> focused() const;

  // Events.
  // `defer`: more input is already waiting, so a typed character may leave
  // the ranking to the next event or drawing.
  Picked event(const event::Event& event, std::size_t width, std::size_t height, bool defer = false);
  void step(long long delta);
  Picked pick_focused();
  std::vector<item::Action> actions_for(std::size_t index) const;
  Picked run_action(std::size_t index, const item::Action& action);
  keymap::Keymap visible_keymap() const;

  // Drawing.
  component::View render_view(const component::Context& context);
  vorn::Lines list_lines(std::size_t width) const;
  vorn::Line row(std::size_t position, std::size_t width) const;
  vorn::Line footer(std::size_t width) const;
  // Icons drawn once, by item index; none for an item without one.
  void set_icons(const std::vector<std::optional<std::string>>& texts);

  // Without a terminal: the numbered question, one line read.
  vorn::Result<Indices, policy::NotInteractive> ask(policy::LineIo& io) const;

  // The single choice as a component.
  component::Flow<T> handle(const event::Event& e, const component::Context& context) override;
  component::View render(const component::Context& context) override { return render_view(context); }
  std::optional<Duration> tick() override;
  bool mouse() const override { return mouse_; }
  keymap::Keymap keymap() const override { return visible_keymap(); }
  std::optional<T> default_value() const override;
  component::Prompted<T> prompt(policy::LineIo& io) override;

  // The value of each index (in range), in order.
  std::vector<T> values(const Indices& indices) const;

  // The items, whether held as Items or as plain lines.
  std::size_t item_count() const { return lines_ ? lines_->size() : items.size(); }
  // The label of item `index` (below the item count).
  std::string_view label_at(std::size_t index) const {
    return lines_ ? (*lines_)[index] : std::string_view(items[index].label);
  }
  // Item `index` when the items are Items and it is in range, else none.
  const ItemType* item_at(std::size_t index) const {
    return !lines_ && index < items.size() ? &items[index] : nullptr;
  }

  kit::FilterState filter;
  std::optional<std::size_t> default_;
  std::optional<std::size_t> last_click;
  kit::Divider divider{std::nullopt, 12, 12, 3, false};
  std::optional<channel::Receiver<Items>> incoming;
  // Plain lines still arriving from another thread, each message added after
  // the last (`append_lines`) at the start of an event.
  std::optional<channel::Receiver<LineStore>> incoming_lines;
  std::string prompt_;
  Items items;
  kit::ListState list;
  Theme theme = Theme::default_theme();
  item::Actions shared_actions;
  keymap::Keymap keymap_ = select_keymap();
  std::vector<std::string> paths;
  std::vector<std::string> prefixes;
  std::vector<std::optional<vorn::Line>> icons;
  std::vector<bool> hidden;
  std::optional<std::string> chosen_action;
  std::optional<kit::ActionMenu> menu;
  std::optional<views::Guides> guides;
  std::optional<vorn::Line> header;
  std::optional<std::string> footer_note;
  std::optional<vorn::Line> status;
  Answer answer;
  std::optional<Duration> tick_every;
  std::size_t height = 10;
  std::size_t preview_height = 10;
  std::shared_ptr<const std::function<std::optional<std::string>(std::size_t)>> path_source;
  std::size_t view_height = std::numeric_limits<std::size_t>::max();
  // Called on the loop's thread by the "reload" action; none when empty.
  std::function<Items()> reload_source;
  event::Key actions_key = event::Key::chr(U'k', false, true);
  bool multi = false;
  bool plain_prefix = false;
  bool fixed_height = false;
  bool mouse_ = false;
  Placement preview = Placement::Auto;
  item::TargetKind target_kind = item::TargetKind::Item;

 private:
  // Whether filter.views still describes the items.
  bool texts_current() const;
  // Whether a shared or item action is bound to a key.
  bool keyed_actions() const;
  Picked finish(Picked outcome);
  T value_at(std::size_t index) const;
  void use_lines(LineStore lines);
  void intake();
  // `refilter`, the focused item kept focused when it is still shown.
  void rank(bool keep_focus);
  // The cursor and window after a ranking: on the row of `was` (the item
  // focused before) or the best match, as `rank` places them.
  void place(std::optional<std::size_t> was, bool keep_focus);
  // Lines `from` on, just added, ranked alone and merged into the ranking of
  // the query over the lines before them; false when the ranking is not one
  // of plain lines by a query (nothing done).
  bool merge_lines(std::size_t from);
  std::size_t header_rows() const { return header ? 2 : 1; }
  // The byte length of each label when the search texts were made.
  std::vector<std::size_t> label_sizes_;
  // The search texts of the items with more than a label, in item order; a
  // label alone is ranked in place (filter.views views it).
  std::vector<std::string> search_texts_;
  // The last query ranked and the item indices it matched.
  std::optional<std::string> ranked_query_;
  std::vector<std::size_t> ranked_matches_;
  bool stale_ = false;
  std::optional<LineStore> lines_;
  // The lines `filter.source` reads.
  const LineStore* source_of_ = nullptr;
  // While lines arrive under a query: the rank keys of the entries, in
  // their order, and the query they rank for (made again when it changed).
  std::vector<fuzzy::Key> keys_;
  std::vector<fuzzy::Key> merged_;
  std::optional<std::string> keys_query_;
};

// The multiple choice: a Select with marks, answering the marked items (or
// the focused one when nothing is marked).
template <typename T>
class MultiSelect : public component::Component<std::vector<T>> {
 public:
  using Items = typename Select<T>::Items;

  MultiSelect(std::string_view prompt, Items items);
  template <std::same_as<LineStore> L>
  MultiSelect(std::string_view prompt, L lines) : select(prompt, std::move(lines)) {
    select.multi = true;
  }

  // Marks the items of `indices` below the item count; others are ignored.
  MultiSelect& marked(const Indices& indices) &;
  MultiSelect&& marked(const Indices& indices) && { return std::move(marked(indices)); }
  MultiSelect& query(std::string_view text) & {
    select.query(text);
    return *this;
  }
  MultiSelect&& query(std::string_view text) && { return std::move(query(text)); }

  component::Flow<std::vector<T>> handle(const event::Event& e, const component::Context& context) override;
  component::View render(const component::Context& context) override { return select.render_view(context); }
  std::optional<Duration> tick() override { return select.tick(); }
  bool mouse() const override { return select.mouse_; }
  keymap::Keymap keymap() const override { return select.visible_keymap(); }
  // The marked items' values in item order (empty when none is marked).
  std::optional<std::vector<T>> default_value() const override;
  component::Prompted<std::vector<T>> prompt(policy::LineIo& io) override;

  Select<T> select;
};

extern template class Select<std::size_t>;
extern template class Select<std::string>;
extern template class Select<std::string_view>;
extern template class MultiSelect<std::size_t>;
extern template class MultiSelect<std::string>;
extern template class MultiSelect<std::string_view>;

}  // namespace vorn_interact::components::select
