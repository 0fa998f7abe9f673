/*
 * Runs a filterable list prompt: items or plain lines are ranked against a typed query, and the
 * ranked entries are what the cursor, the marks and the drawing work on. An event goes through
 * event(), which first settles a delayed ranking and takes in arrived data, then changes the
 * query, the cursor, the marks or the action menu and yields an outcome that handle() turns into
 * values. Two index spaces meet here: list.cursor and list.offset count rows of filter.entries,
 * while marks, paths, icons and picked results use item indices. Changes to the query or the input
 * go through refilter() or append_lines(), which keep filter, list and the cached texts and
 * matches in step. MultiSelect wraps a Select with marking turned on.
 */
#pragma once
// The member definitions of Select<T> and MultiSelect<T>: included only where
// the templates are instantiated (select.cpp, and a component of its own
// value type).

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "vorn/cells.h"
#include "vorn/protocol/renderable.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn/utf8.h"
#include "vorn_interact/components/select.h"
#include "vorn_interact/fatal.h"
#include "vorn_interact/fuzzy.h"

namespace vorn_interact::components::select {

namespace detail {

// Counts decoded characters, not bytes, because the match positions it is compared with in row()
// count characters too. The loop ends because each decode moves `i` forward by the bytes it took.
inline std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) {
    char32_t c = 0;
    i += vorn::utf8::decode(text, i, c);
  }
  return n;
}

// Parsed on the first call and shared afterwards; a failure to parse is reported as an internal
// error and gives a plain style.
inline const vorn::Style& dim_style() {
  static const vorn::Style style = [] {
    auto parsed = vorn::Style::parse("dim");
    if (parsed.ok()) return std::move(parsed).value();
    fatal::internal_error("a built-in style");
    return vorn::Style();
  }();
  return style;
}

inline std::optional<std::size_t> saturating_sub(std::size_t a, std::size_t b) {
  return a > b ? std::optional<std::size_t>(a - b) : std::nullopt;
}

// Whether `text` is the search text of `item` (label, then each further part
// after a line feed), compared without making it.
template <typename V>
bool search_text_is(const item::Item<V>& item, std::string_view text) {
  // substr clamps at the end of `text`, so a text shorter than the label compares unequal instead
  // of reading past it.
  if (text.substr(0, item.label.size()) != item.label) return false;
  std::size_t at = item.label.size();
  auto part = [&](std::string_view p) {
    // The size check must come first: it guarantees at + 1 <= text.size(), without which substr
    // would throw.
    if (at >= text.size() || text[at] != '\n' || text.substr(at + 1, p.size()) != p) return false;
    at += 1 + p.size();
    return true;
  };
  // Description, metadata values, then keywords: this order has to stay that of the item's
  // search_text(), or unchanged items would look changed and have their texts made again at every
  // ranking.
  if (item.description && !part(*item.description)) return false;
  for (const auto& entry : item.metadata)
    if (!part(entry.second)) return false;
  for (const std::string& keyword : item.keywords)
    if (!part(keyword)) return false;
  // Text left over means that a part the item once had is gone, so the cached text is out of date.
  return at == text.size();
}

// `label` shown (kit::shown), or as much of its start as fills `width`
// cells: the clusters up to the first that ends past the edge. A row is
// cropped to its width anyway, so a label of megabytes costs a drawing no
// more than a short one.
inline std::string shown_head(std::string_view label, std::size_t width) {
  // Starts with a generous number of bytes and doubles it when that does not fill the width. At
  // width 80 the first try takes 640 bytes; a label of up to 640 bytes is shown whole. The loop
  // ends at the latest when `take` reaches the label's size.
  for (std::size_t take = std::max<std::size_t>(256, width * 8);; take *= 2) {
    if (take >= label.size()) return kit::shown(label);
    // Cut before a character's first byte (a malformed run is cut anywhere).
    std::size_t cut = take;
    // A UTF-8 character has at most three continuation bytes, so three steps back reach its first
    // byte. If the cut falls on the last byte of a three-byte character, two steps back leave that
    // character out entirely.
    for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80; ++back) --cut;
    std::string head = kit::shown(label.substr(0, cut));
    // The last cluster handed over may have lost its marks to the cut; the
    // ones before it are whole.
    vorn::cells::GraphemeCursor clusters(head);
    vorn::cells::GraphemeSpan span, whole;
    std::size_t cells = 0;
    for (bool first = true; clusters.next(span); first = false) {
      // `whole` is the previous cluster, counted only once another one follows it and so proves it
      // complete. When the clusters run out before the width is passed, the outer loop tries again
      // with more bytes.
      if (!first) {
        cells += whole.width;
        if (cells > width) {
          head.resize(whole.end);
          return head;
        }
      }
      whole = span;
    }
  }
}

// Whether the item's search text is its label alone.
template <typename V>
bool label_only(const item::Item<V>& item) {
  // Such an item is ranked through a view of its label, with no text made for it. rank(),
  // texts_current() and row() must agree on this test.
  return !item.description && item.metadata.empty() && item.keywords.empty();
}

}  // namespace detail

template <typename T>
Select<T>::Select(std::string_view prompt, Items items_in) : prompt_(prompt), items(std::move(items_in)) {
  // Rows find their highlights as they are drawn: a ranking keeps none.
  filter.positions = false;
  // Sizes the marks by the member `items`; the parameter has already been moved from.
  list.clear_selection(items.size());
  refilter();
}

template <typename T>
void Select<T>::use_lines(LineStore lines) {
  lines_ = std::move(lines);
  // Marks are item indices, so those made for the earlier input are dropped and the new ones sized
  // to the lines.
  list.clear_selection(lines_->size());
  refilter();
}

template <typename T>
T Select<T>::value_at(std::size_t index) const {
  // Lines carry no value of their own, so one is derived from T: the index for std::size_t, the
  // text where T can be built from it, otherwise a default T. `if constexpr` keeps the text branch
  // from being compiled for a T that has no such constructor. The caller must pass an index below
  // item_count().
  if (!lines_) return items[index].value;
  if constexpr (std::is_same_v<T, std::size_t>) {
    return index;
  } else if constexpr (std::is_constructible_v<T, std::string_view>) {
    return T(label_at(index));
  } else {
    return T{};
  }
}

template <typename T>
Select<T>& Select<T>::query(std::string_view text) & {
  // Ranked at once, so a with_default() called after it finds its row among the entries that match
  // this query.
  filter.query = std::string(text);
  refilter();
  return *this;
}

template <typename T>
Select<T>& Select<T>::with_default(std::size_t index) & {
  // An index out of range is ignored. One in range is kept as the default even when the query
  // hides its row; then the cursor stays where it is.
  if (index >= item_count()) return *this;
  default_ = index;
  // The default's row is also scrolled into the page, so the pointer shows.
  focus_item(index);
  return *this;
}

template <typename T>
std::size_t Select<T>::page_rows() const {
  // Chrome is the question line, the footer and, if set, the header. With a view of 10 rows, no
  // header and a height of 15, the page is min(15, 8) = 8 rows. A view too small for the chrome
  // still gets one row, so that scrolling has a page to work with.
  const std::size_t chrome = header ? 3 : 2;
  const std::size_t room = view_height > chrome ? view_height - chrome : 0;
  return std::max<std::size_t>(1, std::min(height, room));
}

template <typename T>
void Select<T>::follow_height(std::size_t height_now) {
  if (height_now == view_height) return;
  view_height = height_now;
  // A shorter view still shows the focused row, as after a key.
  list.step(0, page_rows());
}

template <typename T>
std::size_t Select<T>::window_rows() const {
  // Bounded by the number of items, not of matches, so the list keeps its height while a query
  // narrows it. With 5 items and a page of 8 the window has 5 rows, even if a single item matches.
  const std::size_t rows = page_rows();
  if (fixed_height) return rows;
  return std::max<std::size_t>(1, std::min(item_count(), rows));
}

template <typename T>
std::optional<std::size_t> Select<T>::focused() const {
  // Turns the cursor's row into an item index. There is none when nothing matches, so callers have
  // to handle the empty case.
  if (list.cursor < filter.entries.size()) return filter.entries.index(list.cursor);
  return std::nullopt;
}

template <typename T>
bool Select<T>::texts_current() const {
  if (lines_) {
    // The block itself, read in place; no event changes it.
    return filter.source && source_of_ == &*lines_ && filter.source_count == lines_->size();
  }
  // A source still set while there are no lines was left by earlier ones, so the texts have to be
  // rebuilt from the items.
  if (filter.source) return false;
  if (!filter.views || filter.views->size() != items.size() || label_sizes_.size() != items.size()) return false;
  // Items are compared with the views ranked last, so edits such as an added keyword are found
  // without anyone reporting them. The label's size is checked besides the text, because label
  // "a\nb" with description "c" and label "a" with description "b" and keyword "c" both give
  // "a\nb\nc".
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ItemType& item = items[i];
    const std::string_view text = (*filter.views)[i];
    if (detail::label_only(item)) {
      // A view of the label itself: current while the label keeps its
      // buffer and size.
      if (text.data() != item.label.data() || text.size() != item.label.size()) return false;
    } else if (item.label.size() != label_sizes_[i] || !detail::search_text_is(item, text)) {
      return false;
    }
  }
  return true;
}

template <typename T>
void Select<T>::refilter() {
  // Without keep_focus a non-empty query puts the cursor on the ranking's suggested row, while an
  // empty query leaves it on the item it was on.
  rank(false);
}

template <typename T>
void Select<T>::rank(bool keep_focus) {
  stale_ = false;
  // Read before the ranking replaces the entries, since afterwards the cursor's row may hold
  // another item.
  const std::optional<std::size_t> was = focused();
  filter.set_hidden(hidden);
  // The search texts are made again only when an item changed; while they stand, a query that extends the last ranked one is
  // ranked over that one's matches only.
  const bool current = texts_current();
  if (!current && lines_) {
    // Plain lines are ranked where they lie, with no view of each held.
    const LineStore* store = &*lines_;
    // The callback holds the address of the store inside lines_. source_of_ remembers that
    // address, so texts_current() notices when the store lies elsewhere, and the callback is then
    // made again.
    filter.source = [store](std::size_t i) { return (*store)[i]; };
    filter.source_count = store->size();
    source_of_ = store;
    filter.views.reset();
    label_sizes_.clear();
    search_texts_.clear();
    // Matches found in the old texts say nothing about the new ones, so the next ranking must look
    // at every entry.
    ranked_query_.reset();
  } else if (!current) {
    filter.source = nullptr;
    source_of_ = nullptr;
    // A label alone is its own search text, ranked in place; the other
    // texts are made and kept (reserved first, so that the views of short
    // ones stay put). The ranking keeps no highlights, so it needs no limits
    // to them: a drawn row trims its own.
    std::vector<std::string_view> views;
    views.reserve(item_count());
    label_sizes_.clear();
    label_sizes_.reserve(items.size());
    search_texts_.clear();
    // This count must use the same test as the loop below. One string more than reserved would
    // reallocate the vector, and the views of short strings, whose characters lie inside the
    // string object, would dangle.
    search_texts_.reserve(static_cast<std::size_t>(
        std::count_if(items.begin(), items.end(), [](const ItemType& item) { return !detail::label_only(item); })));
    for (const ItemType& item : items) {
      label_sizes_.push_back(item.label.size());
      if (detail::label_only(item)) {
        views.emplace_back(item.label);
      } else {
        views.emplace_back(search_texts_.emplace_back(item.search_text()));
      }
    }
    filter.views = std::move(views);
    ranked_query_.reset();
  }
  // What does not match "ma" cannot match "mai", so going from one to the other ranks the earlier
  // matches only. Deleting back to "m" is no extension and ranks everything again.
  const bool narrows = ranked_query_ && filter.query.starts_with(*ranked_query_);
  filter.refilter(narrows ? &ranked_matches_ : nullptr);
  // Cleared only after the ranking, which reads ranked_matches_ through the pointer passed above.
  ranked_query_.reset();
  ranked_matches_.clear();
  if (!filter.query.empty()) {
    // Context rows are shown without being matches themselves, so they are left out of the set a
    // longer query starts from.
    for (std::size_t i = 0; i < filter.entries.size(); ++i) {
      if (i >= filter.context.size() || !filter.context[i]) ranked_matches_.push_back(filter.entries.index(i));
    }
    ranked_query_ = filter.query;
  }
  // The keys of an earlier ranking no longer describe the entries.
  keys_.clear();
  keys_query_.reset();
  place(was, keep_focus);
}

template <typename T>
void Select<T>::place(std::optional<std::size_t> was, bool keep_focus) {
  // The ranking's suggested row is the fallback, used when nothing was focused or when the focused
  // item is no longer among the entries.
  const std::size_t hint = filter.focus.value_or(0);
  std::size_t cursor = hint;
  if (was) {
    if (const auto row = filter.position_of(*was)) cursor = filter.query.empty() || keep_focus ? *row : hint;
  }
  const std::size_t page = page_rows();
  if (keep_focus && cursor >= list.offset && cursor < list.offset + page) {
    // The window stays where it was while the focused row is in it.
    list.cursor = cursor;
    // list.rows has to follow the number of entries on both ways out, since the list moves its
    // cursor by it.
    list.rows = filter.entries.size();
    return;
  }
  list.cursor = cursor;
  list.rows = filter.entries.size();
  // Puts the cursor on the last row of the window, or starts at the top if it fits there: cursor
  // 12 with a page of 10 gives offset 3 (rows 3 to 12), cursor 4 gives offset 0.
  list.offset = cursor + 1 > page ? cursor + 1 - page : 0;
}

template <typename T>
void Select<T>::append_lines(LineStore more) {
  if (more.size() == 0) return;
  if (!lines_) {
    // Lines join plain lines only; a list of Items takes none.
    if (!items.empty()) return;
    lines_.emplace();
  }
  // Whether the search texts were those of every line so far: then the new
  // lines' views are added to them and the ranking only has to take in the
  // new lines.
  const bool current = texts_current();
  const std::size_t from = lines_->size();
  lines_->append(std::move(more));
  const std::size_t count = lines_->size();
  // Existing marks stay valid because lines are added only at the end and keep their indices; the
  // new lines start unmarked.
  list.marks.resize(count, false);
  if (!current) {
    rank(list.cursor != 0 || filter.query.empty());
    return;
  }
  // Keeps texts_current() true for the longer store, so the next ranking can still build on the
  // matches known so far.
  filter.source_count = count;
  // Only the earlier matches and the new lines can match the query ranked.
  if (ranked_query_) {
    // The new lines are added unranked. That is enough, as ranked_matches_ has to contain every
    // possible match of a longer query, and the next ranking drops those that fail.
    for (std::size_t i = from; i < count; ++i) ranked_matches_.push_back(i);
  }
  // A query typed but not ranked yet is ranked with the new lines later.
  if (stale_) return;
  if (merge_lines(from)) return;
  // After 3 lines, 2 more simply become entries 3 and 4, and cursor and offset stay as they are.
  // Hidden entries or parents rule this shortcut out, since the entries then need not be all lines
  // in input order.
  if (filter.query.empty() && hidden.empty() && !filter.parents) {
    // No query: every line is shown in input order, so the new ones follow.
    for (std::size_t i = from; i < count; ++i) filter.entries.push_back(i);
    filter.context.resize(filter.entries.size(), false);
    if (!filter.focus) filter.focus = 0;
    list.rows = filter.entries.size();
    return;
  }
  // The best match stays under a cursor left on it; a row moved to keeps its item.
  rank(list.cursor != 0);
}

template <typename T>
bool Select<T>::merge_lines(std::size_t from) {
  // Ranks the new lines alone and merges them into the kept keys. It returns false, with nothing
  // changed, where the order does not come from the keys alone: hidden entries, parents or a blank
  // query. The caller must then rank in full.
  if (!lines_ || !hidden.empty() || filter.parents || fuzzy::blank(filter.query)) return false;
  const LineStore& store = *lines_;
  const std::size_t count = store.size();
  // Taken before the entries are rebuilt below, so that place() can find the item again at its new
  // row.
  const std::optional<std::size_t> was = focused();
  std::vector<std::string_view> views;
  // keys_query_ is unset after a full ranking, so the first arrival that follows builds the keys
  // and later ones reuse them.
  if (keys_query_ != filter.query) {
    // Once per query: the keys of the entries the lines so far gave, made
    // by ranking those lines again (in the same order).
    views.reserve(filter.entries.size());
    for (std::size_t i = 0; i < filter.entries.size(); ++i) views.push_back(store[filter.entries.index(i)]);
    keys_ = fuzzy::rank_keys(filter.query, views);
    for (fuzzy::Key& key : keys_) key.index = filter.entries.index(key.index);
    keys_query_ = filter.query;
  }
  views.clear();
  views.reserve(count - from);
  for (std::size_t i = from; i < count; ++i) views.push_back(store[i]);
  std::vector<fuzzy::Key> added = fuzzy::rank_keys(filter.query, views);
  views = std::vector<std::string_view>();
  for (fuzzy::Key& key : added) key.index += from;
  // The new lines come after the others, so two equal keys keep input
  // order: the merge is the ranking of every line at once.
  // The blocks are kept from one arrival to the next: a large fresh one
  // costs a page fault a page.
  merged_.clear();
  merged_.reserve(keys_.size() + added.size());
  // Both ranges must already be sorted by fuzzy::before. On a tie std::merge takes from the first
  // range, which is why the older keys are passed first.
  std::merge(keys_.begin(), keys_.end(), added.begin(), added.end(), std::back_inserter(merged_), fuzzy::before);
  // The swap leaves the old block in merged_, where the next arrival fills it again.
  keys_.swap(merged_);
  filter.entries.clear();
  filter.entries.reserve(keys_.size());
  // These matches are complete for this query over all lines, so they replace the set that
  // append_lines() had filled up with unranked ones.
  ranked_matches_.clear();
  ranked_matches_.reserve(keys_.size());
  for (const fuzzy::Key& key : keys_) {
    filter.entries.push_back(key.index);
    ranked_matches_.push_back(key.index);
  }
  filter.context.assign(filter.entries.size(), false);
  filter.focus = filter.entries.empty() ? std::nullopt : std::optional<std::size_t>(0);
  ranked_query_ = filter.query;
  // The best match stays under a cursor left on it; a row moved to keeps its item.
  place(was, list.cursor != 0);
  return true;
}

template <typename T>
void Select<T>::replace_items(Items next) {
  // Starts over with other items: query, default, marks, cursor and the per-index extras all go,
  // as they refer to the old indices. Compare reload(), which carries over what it can find again
  // by label.
  list.clear_selection(next.size());
  items = std::move(next);
  // filter.source outlives the lines here; the ranking below sees the mismatch through
  // texts_current() and builds views of the new items before anything is ranked.
  lines_.reset();
  paths.clear();
  prefixes.clear();
  icons.clear();
  hidden.clear();
  path_source.reset();
  guides.reset();
  filter.query.clear();
  default_.reset();
  menu.reset();
  list.cursor = 0;
  last_click.reset();
  // A fresh start: no focus is carried over from the old entries.
  filter.entries.clear();
  refilter();
}

template <typename T>
void Select<T>::reload(Items next) {
  // Labels are what connects the old items to the new, since indices may shift. They are copied
  // because the views from label_at() do not outlive the old items.
  std::optional<std::string> focused_label;
  if (const auto index = focused(); index && *index < item_count()) focused_label = std::string(label_at(*index));
  std::unordered_set<std::string> marked;
  // Marks must be read before clear_selection() below wipes them. Matching by label means that of
  // two new items sharing a marked label both become marked.
  for (std::size_t i : list.selected()) {
    if (i < item_count()) marked.insert(std::string(label_at(i)));
  }
  list.clear_selection(next.size());
  if (!marked.empty()) {
    for (std::size_t i = 0; i < next.size(); ++i) {
      if (marked.count(next[i].label) != 0) list.set_selected(i, true);
    }
  }
  items = std::move(next);
  lines_.reset();
  paths.clear();
  prefixes.clear();
  icons.clear();
  hidden.clear();
  path_source.reset();
  guides.reset();
  // The default is kept by index, not by label, and dropped only when the new list is too short
  // for it.
  if (default_ && *default_ >= items.size()) default_.reset();
  menu.reset();
  last_click.reset();
  // Saved because the ranking moves the window; the scroll position is restored below around the
  // focused row.
  const std::size_t offset = list.offset;
  refilter();
  if (!focused_label) return;
  // The first item with the label wins. If the query hides it, the search stops and the cursor
  // stays where the ranking put it.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].label != *focused_label) continue;
    if (const auto row = filter.position_of(i)) {
      const std::size_t page = page_rows();
      list.cursor = *row;
      // Moves the old window no further than needed. With a page of 10 and old offset 5, row 3
      // gives offset 3, row 8 keeps 5 and row 20 gives 11.
      list.offset = std::min(offset, *row);
      if (*row >= list.offset + page) list.offset = *row + 1 - page;
    }
    break;
  }
}

template <typename T>
void Select<T>::focus_item(std::size_t index) {
  // An item that the query hides has no row, and then neither cursor nor window moves. Otherwise
  // the window scrolls just far enough to show the row at its nearer edge.
  const auto row = filter.position_of(index);
  if (!row) return;
  const std::size_t page = page_rows();
  list.cursor = *row;
  if (*row < list.offset) {
    list.offset = *row;
  } else if (*row >= list.offset + page) {
    list.offset = *row + 1 - page;
  }
}

template <typename T>
item::ActionTarget Select<T>::target(std::size_t index) const {
  item::ActionTarget t;
  t.index = index;
  t.kind = target_kind;
  // Out of range, the target carries its index and kind but no label or path.
  if (index >= item_count()) return t;
  t.label = std::string(label_at(index));
  // The path comes from the first that has one: the stored paths, the path source (which may
  // decline an index), the guides, and last the label itself.
  if (index < paths.size()) {
    t.path = paths[index];
  } else if (auto from_source = path_source && *path_source ? (*path_source)(index) : std::nullopt) {
    t.path = std::move(*from_source);
  } else if (guides) {
    t.path = guides->path(index, [this](std::size_t i) -> std::string_view {
      return i < item_count() ? label_at(i) : std::string_view();
    });
  } else {
    t.path = t.label;
  }
  return t;
}

template <typename T>
void Select<T>::set_status(const std::optional<std::string>& message) {
  // The message takes the footer's place until the next key, mouse or paste event clears it, or
  // until it is set to nothing.
  if (!message) {
    status.reset();
    return;
  }
  status = vorn::Line{vorn::Segment("  " + kit::shown(*message), theme.muted_style)};
}

template <typename T>
std::optional<Duration> Select<T>::tick() {
  using namespace std::chrono_literals;
  const Duration poll = 100ms;
  // While a channel is open the wait is at most 100 ms, so arrivals show without a key press: a
  // tick_every of 250 ms becomes 100 ms, one of 40 ms stays. With no channel left, tick_every
  // alone decides.
  if (incoming || incoming_lines) return tick_every ? std::min(*tick_every, poll) : poll;
  return tick_every;
}

template <typename T>
void Select<T>::intake() {
  std::optional<Items> newest;
  // Of several lists that arrived only the newest is loaded, as each replaces the one before.
  // Alternative 0 carries a value, 2 retires the channel, and the remaining one leaves it open for
  // the next event.
  for (; incoming;) {
    auto received = incoming->try_receive();
    if (received.index() == 0) {
      newest = std::move(std::get<0>(received));
    } else {
      if (received.index() == 2) incoming.reset();
      break;
    }
  }
  if (newest) reload(std::move(*newest));
  if (!incoming_lines) return;
  // Everything that came since the last event is added (and ranked) at once.
  std::optional<LineStore> arrived;
  for (;;) {
    auto received = incoming_lines->try_receive();
    if (received.index() == 0) {
      if (arrived) {
        // Lines add up instead of replacing each other, so every batch is kept, in order of
        // arrival.
        arrived->append(std::move(std::get<0>(received)));
      } else {
        arrived = std::move(std::get<0>(received));
      }
    } else {
      if (received.index() == 2) incoming_lines.reset();
      break;
    }
  }
  if (arrived) append_lines(std::move(*arrived));
  // No more lines: the keys that merged them go.
  if (!incoming_lines) {
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity for the
    // rest of the prompt.
    std::vector<fuzzy::Key>().swap(keys_);
    std::vector<fuzzy::Key>().swap(merged_);
    keys_query_.reset();
  }
}

template <typename T>
void Select<T>::step(long long delta) {
  list.step(delta, page_rows());
}

template <typename T>
Picked Select<T>::pick_focused() {
  const auto index = focused();
  // With no focused row nothing is picked, even if hidden items are marked.
  if (!index) return std::nullopt;
  if (multi) {
    Indices chosen;
    // Marks take precedence over the cursor, and marked items that the query hides are included.
    // With no marks the focused item is picked, as in a single choice.
    for (std::size_t i : list.selected()) {
      if (i < item_count()) chosen.push_back(i);
    }
    if (!chosen.empty()) return component::Done<Indices>{std::move(chosen)};
  }
  return component::Done<Indices>{Indices{*index}};
}

template <typename T>
std::vector<item::Action> Select<T>::actions_for(std::size_t index) const {
  if (index >= item_count()) return {};
  // Plain lines have no item object and so no actions of their own; shared actions still apply to
  // them.
  const ItemType* item = item_at(index);
  const std::vector<item::Action> none;
  const std::vector<item::Action>& own = item ? item->actions : none;
  // The target copies the label (and makes its path): it is made only for
  // an acceptance test to look at, not on every drawing and key.
  const bool tested = std::any_of(shared_actions.entries().begin(), shared_actions.entries().end(),
                                  [](const auto& entry) { return entry.second && *entry.second; });
  return shared_actions.for_target(tested ? target(index) : item::ActionTarget{}, own);
}

template <typename T>
Picked Select<T>::run_action(std::size_t index, const item::Action& action) {
  // Closing the menu destroys its actions, so `action` must not refer to one inside it; event()
  // moves the chosen one out first.
  menu.reset();
  // The result looks like an ordinary pick of one item; chosen_action is what tells the caller
  // that an action was run.
  chosen_action = action.id;
  return component::Done<Indices>{Indices{index}};
}

template <typename T>
keymap::Keymap Select<T>::visible_keymap() const {
  if (menu) return menu_keymap();
  // Leaves out bindings that have no effect in this setup. event() treats their keys as typed
  // characters, so showing them would mislead.
  keymap::Keymap shown("select");
  for (keymap::Binding& binding : keymap_.bindings()) {
    const std::string& a = binding.action;
    if (!multi && (a == "mark" || a == "mark-up" || a == "mark-all")) continue;
    if (!reload_source && a == "reload") continue;
    shown.add(std::move(binding));
  }
  return shown;
}

template <typename T>
Picked Select<T>::finish(Picked outcome) {
  if (!outcome) return outcome;
  // Records the outcome as the text render_view() then shows instead of the list, such as "a, b"
  // for two picks. Outcomes other than a pick or a cancellation pass through unrecorded.
  if (const auto* done = std::get_if<component::Done<Indices>>(&*outcome)) {
    std::string text;
    for (std::size_t i : done->value) {
      if (i >= item_count()) continue;
      if (!text.empty()) text += ", ";
      text += label_at(i);
    }
    answer = Answered{std::move(text)};
  } else if (std::holds_alternative<component::Cancel>(*outcome)) {
    answer = Cancelled{};
  }
  return outcome;
}

template <typename T>
bool Select<T>::keyed_actions() const {
  // Looks at every action, whether or not its acceptance test would pass for the focused row.
  // Answering true too often merely costs an extra ranking.
  for (const auto& [action, filter] : shared_actions.entries())
    if (action.key) return true;
  for (const ItemType& item : items) {
    for (const item::Action& action : item.actions)
      if (action.key) return true;
  }
  return false;
}

template <typename T>
Picked Select<T>::event(const event::Event& e, std::size_t width, std::size_t height_now, bool defer) {
  using event::MouseKind;
  // A ranking left for later is made now, unless this event only edits the
  // query again: a typed character or a deletion that neither the keymap nor
  // an item's action (which would depend on the focused row) claims
  // otherwise. The edit ranks the query it makes (or leaves it for later
  // again), so keys that arrive together are ranked once.
  bool typing = false;
  // An empty result from this function means that the event was used and the prompt goes on;
  // Ignored hands the event back to the caller.
  if (const auto* k = std::get_if<event::Key>(&e); k && stale_ && !menu) {
    const std::optional<std::string> bound = keymap_.action(*k);
    const bool plain = k->code == event::KeyCode::Char && !k->ctrl && !k->alt;
    typing = ((!bound && plain) || bound == "delete") && !keyed_actions();
  }
  if (!typing) settle();
  // Height before intake: placing the cursor after new data depends on page_rows(), which must
  // know the current height.
  follow_height(height_now);
  intake();
  const auto* key = std::get_if<event::Key>(&e);
  const auto* mouse = std::get_if<event::Mouse>(&e);
  const auto* paste = std::get_if<event::Paste>(&e);
  // Only input from the user dismisses a status message; a tick or another event leaves it
  // readable.
  if (key || mouse || paste) status.reset();

  // An open menu takes the event: past this block nothing reaches the list, so keys do not edit
  // the query behind it.
  if (menu) {
    const auto index = focused();
    if (!index) return std::nullopt;
    const auto [menu_width, menu_height] = menu->size();
    const std::size_t rows_above = header_rows();
    if (mouse && mouse->is_click()) {
      // The same geometry as the popup in render_view(); change both together. At width 80 a menu
      // 20 wide gives a box of 22 at column 29, so columns 29 to 50 count as inside.
      const std::size_t box = std::min(std::max<std::size_t>(width, 2), menu_width + 2);
      const std::size_t left = width > box ? (width - box) / 2 : 0;
      // The frame's top and bottom rows count as outside: with rows_above 1 and a menu of 3 rows,
      // rows 2 to 4 are inside.
      const bool outside = mouse->column < left || mouse->column >= left + box || mouse->row <= rows_above ||
                           mouse->row >= rows_above + menu_height + 1;
      if (outside) {
        menu.reset();
        return std::nullopt;
      }
    }
    kit::ActionMenu::Outcome outcome = menu->handle(e, rows_above + 1);
    if (std::holds_alternative<kit::ActionMenu::Close>(outcome)) {
      menu.reset();
      return std::nullopt;
    }
    if (auto* run = std::get_if<kit::ActionMenu::Run>(&outcome)) {
      // Moved into a local because run_action() resets the menu that owns it.
      const item::Action action = std::move(run->action);
      return finish(run_action(*index, action));
    }
    return std::nullopt;
  }

  if (paste) {
    // Changing the query puts other items on the rows, so a click made before must not count as
    // the first of a pair.
    last_click.reset();
    filter.query += kit::pasted(paste->text, " ");
    refilter();
    return std::nullopt;
  }

  if (mouse) {
    const auto index = focused();
    bool right = false;
    // Works out where render_view() draws the divider. The 72 column limit, the 45 percent share
    // and the minimum of 20 have to match those used there, or clicks would land on the wrong
    // side.
    if (const ItemType* item = index ? item_at(*index) : nullptr; item && item->preview && preview != Placement::Hidden) {
      right = preview == Placement::Right || (preview == Placement::Auto && width >= 72);
    }
    std::size_t split = width;
    if (right) split = divider.resolve(width, std::min(width, std::max<std::size_t>(45 * width / 100, 20)));
    const std::size_t top = header_rows();
    const bool inside = mouse->row >= top && mouse->row < top + window_rows();
    switch (mouse->kind) {
      case MouseKind::Press: {
        if (mouse->button != event::MouseButton::Left) break;
        // The divider is tested before the rows, so that grabbing it does not also move the
        // cursor.
        if (right && inside && divider.hit(mouse->column, split)) {
          divider.press(mouse->column, split);
          break;
        }
        if (inside && (!right || mouse->column < split)) {
          // Screen row to entry: a click on row 4 with the list starting at row 1 and offset 10
          // means entry 13.
          const std::size_t entry = mouse->row - top + list.offset;
          if (entry < filter.entries.size()) {
            // The second click on a row picks it, with no time limit. The cursor is compared too,
            // since the wheel may have moved it in between.
            if (last_click == entry && list.cursor == entry) return finish(pick_focused());
            list.cursor = entry;
            last_click = entry;
          }
        }
        break;
      }
      // Ends a drag wherever the button is released, inside the list or not.
      case MouseKind::Release: divider.dragging = false; break;
      case MouseKind::Drag:
        if (mouse->button == event::MouseButton::Left && divider.dragging) divider.drag(mouse->column, width);
        break;
      case MouseKind::Move: break;
      case MouseKind::WheelUp: step(-1); break;
      case MouseKind::WheelDown: step(1); break;
    }
    return std::nullopt;
  }

  if (!key) return std::nullopt;
  last_click.reset();
  if (const auto index = focused()) {
    std::vector<item::Action> actions = actions_for(*index);
    // The menu key goes before the actions' own keys, and those before the keymap, so an action
    // can take over a key that the list would use otherwise.
    if (keymap_.is(*key, "actions") && !actions.empty()) {
      menu = kit::ActionMenu{std::move(actions), 0, *key};
      return std::nullopt;
    }
    for (const item::Action& action : actions) {
      if (action.key && *action.key == *key) return finish(run_action(*index, item::Action(action)));
    }
  }
  std::optional<std::string> action = keymap_.action(*key);
  // An unbound special key is tried again without modifiers: Shift+Down acts as Down if it has no
  // binding of its own. Characters are excluded, so Ctrl+X does not turn into a binding of plain
  // x.
  if (!action && key->code != event::KeyCode::Char && (key->shift || key->ctrl || key->alt)) {
    event::Key bare = *key;
    bare.shift = bare.ctrl = bare.alt = false;
    action = keymap_.action(bare);
  }
  // Also the fallback for bound keys whose action does not apply here, so they type their
  // character. Keys that type nothing are reported as Ignored.
  auto character = [&]() -> Picked {
    if (key->code == event::KeyCode::Char && !key->ctrl && !key->alt) {
      vorn::utf8::append(filter.query, key->character);
      // More keys already typed: one ranking of the last query serves them
      // all (the next event or drawing makes it).
      if (defer) {
        stale_ = true;
      } else {
        refilter();
      }
      return std::nullopt;
    }
    return component::Ignored{};
  };
  if (!action) return character();
  const std::string& id = *action;
  // Larger than any real list, yet half the range of long long, so it can be negated or have a row
  // number added without overflow. The page size is capped by it for the same reason.
  constexpr long long FAR = 1LL << 62;
  if (id == "pick") return finish(pick_focused());
  if (id == "cancel") return finish(component::Cancel{});
  if (id == "up" || id == "down") {
    step(id == "up" ? -1 : 1);
    return std::nullopt;
  }
  if (id == "page-up" || id == "page-down") {
    const auto page = static_cast<long long>(std::min<std::size_t>(page_rows(), FAR));
    step(id == "page-up" ? -page : page);
    return std::nullopt;
  }
  if (id == "first" || id == "last") {
    step(id == "first" ? -FAR : FAR - 1);
    return std::nullopt;
  }
  if (id == "clear") {
    filter.query.clear();
    refilter();
    return std::nullopt;
  }
  if (id == "delete") {
    std::string& q = filter.query;
    if (!q.empty()) {
      // Steps back over continuation bytes so that a whole character goes: for a two-byte "é" both
      // bytes are erased, never leaving half of it in the query.
      std::size_t cut = q.size() - 1;
      while (cut > 0 && (static_cast<unsigned char>(q[cut]) & 0xC0) == 0x80) --cut;
      q.erase(cut);
      if (defer) {
        stale_ = true;
      } else {
        refilter();
      }
    }
    return std::nullopt;
  }
  if (id == "reload") {
    // With nothing to reload from, the key counts as ordinary typing.
    if (!reload_source) return character();
    reload(reload_source());
    return std::nullopt;
  }
  if (multi && (id == "mark" || id == "mark-up")) {
    if (const auto index = focused()) {
      list.toggle(*index);
      // Moves on after marking, so repeating the key marks a run of rows downwards or upwards.
      step(id == "mark" ? 1 : -1);
    }
    return std::nullopt;
  }
  if (multi && id == "mark-all") {
    // Acts on the rows shown: if one of them is unmarked all become marked, otherwise all lose
    // their marks. Items that the query hides keep theirs.
    bool any_unmarked = false;
    for (const kit::FilterEntry& entry : filter.entries) {
      if (entry.index >= list.marks.size() || !list.marks[entry.index]) any_unmarked = true;
    }
    for (const kit::FilterEntry& entry : filter.entries) list.set_selected(entry.index, any_unmarked);
    return std::nullopt;
  }
  return character();
}

template <typename T>
component::Flow<T> Select<T>::handle(const event::Event& e, const component::Context& context) {
  // When more input is waiting the ranking of an edited query may be put off; the next event or
  // drawing catches up.
  Picked picked = event(e, context.width, context.height, context.input_waiting);
  if (!picked) return component::Continue{};
  if (auto* done = std::get_if<component::Done<Indices>>(&*picked)) {
    // A single choice uses the first index. An empty or outdated pick leaves the prompt running
    // instead of reading past the items.
    if (!done->value.empty() && done->value.front() < item_count()) {
      return component::Done<T>{value_at(done->value.front())};
    }
    return component::Continue{};
  }
  if (std::holds_alternative<component::Cancel>(*picked)) return component::Cancel{};
  if (std::holds_alternative<component::Ignored>(*picked)) return component::Ignored{};
  return component::Continue{};
}

template <typename T>
std::optional<T> Select<T>::default_value() const {
  // Checked again here because the number of items may have changed since the default was set.
  if (default_ && *default_ < item_count()) return value_at(*default_);
  return std::nullopt;
}

template <typename T>
std::vector<T> Select<T>::values(const Indices& indices) const {
  std::vector<T> out;
  out.reserve(indices.size());
  for (std::size_t i : indices) {
    // Indices past the end are skipped, so the result may be shorter than the list passed in.
    if (i < item_count()) out.push_back(value_at(i));
  }
  return out;
}

// ---- Drawing ----

template <typename T>
vorn::Line Select<T>::row(std::size_t position, std::size_t width) const {
  vorn::Line line;
  // A row or item out of range draws as an empty line. Otherwise the parts are joined in a fixed
  // order and cut to the width once, at the end.
  if (position >= filter.entries.size()) return line;
  const kit::FilterEntry& entry = filter.entries[position];
  if (entry.index >= item_count()) return line;
  const ItemType* item = item_at(entry.index);
  const std::string_view item_label = label_at(entry.index);
  const bool here = position == list.cursor;
  if (here) {
    line.emplace_back(theme.pointer + " ", theme.pointer_style);
  } else {
    line.emplace_back("  ");
  }
  if (multi) {
    const bool marked = entry.index < list.marks.size() && list.marks[entry.index];
    if (marked) {
      line.emplace_back(theme.marked + " ", theme.marked_style);
    } else {
      line.emplace_back(theme.unmarked + " ", theme.muted_style);
    }
  }
  std::string prefix;
  // Guides take precedence over stored prefixes.
  if (guides) {
    prefix = guides->prefix(entry.index);
  } else if (entry.index < prefixes.size()) {
    prefix = kit::shown(prefixes[entry.index]);
  }
  if (!prefix.empty()) {
    if (plain_prefix) {
      line.emplace_back(std::move(prefix));
    } else {
      line.emplace_back(std::move(prefix), theme.muted_style);
    }
  }
  if (entry.index < icons.size() && icons[entry.index]) {
    line.insert(line.end(), icons[entry.index]->begin(), icons[entry.index]->end());
    line.emplace_back(" ");
  }
  const bool context = position < filter.context.size() && filter.context[position];
  std::optional<vorn::Style> base;
  // Context wins over focus: a focused context row keeps the pointer but is drawn muted.
  if (context) {
    base = theme.muted_style;
  } else if (here) {
    base = theme.focused_style;
  }
  // The highlights of a drawn row, from the item as it is now; those past
  // the label (in the description or a keyword) are not shown.
  std::vector<std::size_t> positions;
  if (!context && !filter.query.empty()) {
    if (!item || detail::label_only(*item)) {
      if (auto match = fuzzy::fuzzy(filter.query, item_label)) positions = std::move(match->positions);
    } else if (auto match = fuzzy::fuzzy(filter.query, item->search_text())) {
      // Positions count characters of the whole search text. For label "build" and description
      // "make all" the limit is 5, so a match on the "m" at position 6 is dropped.
      const std::size_t limit = detail::char_count(item_label);
      positions = std::move(match->positions);
      std::erase_if(positions, [limit](std::size_t p) { return p >= limit; });
    }
  }
  // Labels come from outside: each character keeps its place, controls shown.
  vorn::Line label = kit::highlight(detail::shown_head(item_label, width), positions, base, theme.match_style);
  line.insert(line.end(), std::make_move_iterator(label.begin()), std::make_move_iterator(label.end()));
  if (item && item->description) line.emplace_back("  " + kit::shown(*item->description), theme.muted_style);
  return kit::fit(line, width);
}

template <typename T>
vorn::Lines Select<T>::list_lines(std::size_t width) const {
  const std::size_t n = window_rows();
  vorn::Lines out;
  out.reserve(n);
  for (std::size_t p = list.offset; p < filter.entries.size() && out.size() < n; ++p) out.push_back(row(p, width));
  // window_rows() is at least 1, so the resize below cannot cut this message off.
  if (filter.entries.empty()) out.push_back(kit::fit(vorn::Line{vorn::Segment("  no matches", theme.muted_style)}, width));
  // Fills up with blank lines, so the footer stays in place when few rows match.
  out.resize(n);
  return out;
}

template <typename T>
vorn::Line Select<T>::footer(std::size_t width) const {
  if (status) return kit::fit(*status, width);
  std::optional<event::Key> key;
  // The key for the menu is offered only when the focused item has an action to show.
  if (const auto index = focused(); index && !actions_for(*index).empty()) key = actions_key;
  const std::optional<std::size_t> marked = multi ? std::optional<std::size_t>(list.selected_count()) : std::nullopt;
  return kit::fit(vorn::Line{vorn::Segment(footer_text(filter.entries.size(), item_count(), marked, footer_note, key),
                                           theme.muted_style)},
                  width);
}

template <typename T>
component::View Select<T>::render_view(const component::Context& context) {
  // A query edited but not ranked yet must be ranked before drawing, or the rows would belong to
  // the earlier query.
  settle();
  const std::size_t w = context.width;
  follow_height(context.height);
  component::View view;
  vorn::Line first = kit::question(theme, kit::shown(prompt_));
  // Once answered or cancelled, the prompt shrinks to a single line without a cursor.
  if (std::holds_alternative<Cancelled>(answer)) {
    first.emplace_back("cancelled", theme.muted_style);
    view.lines.push_back(kit::fit(first, w));
    return view;
  }
  if (const auto* answered = std::get_if<Answered>(&answer)) {
    first.emplace_back(kit::shown(answered->text), theme.answer_style);
    view.lines.push_back(kit::fit(first, w));
    return view;
  }
  const std::string query = kit::shown(filter.query);
  // Measured before the query is added to the line, otherwise its width would count twice.
  const std::size_t column = kit::width(first) + vorn::cells::cell_len(query);
  first.emplace_back(query);
  view.lines.push_back(kit::fit(first, w));
  if (header) {
    vorn::Line line{vorn::Segment(multi ? "    " : "  ")};
    line.insert(line.end(), header->begin(), header->end());
    view.lines.push_back(kit::fit(line, w));
  }

  const auto index = focused();
  std::shared_ptr<const vorn::Renderable> pane;
  if (const ItemType* item = index ? item_at(*index) : nullptr; item && item->preview && preview != Placement::Hidden) {
    pane = item->preview->renderable();
  }
  const bool right = pane && (preview == Placement::Right || (preview == Placement::Auto && w >= 72));
  auto append = [&](vorn::Lines lines) {
    for (vorn::Line& line : lines) view.lines.push_back(std::move(line));
  };
  if (pane && right) {
    // Three cells go to the separator: at width 100, with a divider left at its default, the list
    // gets 45 and the pane 52. In a very narrow view the pane still gets one column.
    const std::size_t list_width = divider.resolve(w, std::min(w, std::max<std::size_t>(20, w * 45 / 100)));
    const std::size_t pane_width = std::max<std::size_t>(1, list_width + 3 <= w ? w - (list_width + 3) : 0);
    const vorn::Lines shown_pane = context.lines_at(*pane, pane_width);
    const vorn::Lines rows = list_lines(list_width);
    // The list decides the height; a longer preview is cut at its last row.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      vorn::Line line = kit::pad(rows[i], list_width);
      line.emplace_back(" \u2502 ", theme.border_style);
      if (i < shown_pane.size()) {
        vorn::Line piece = kit::fit(shown_pane[i], pane_width);
        line.insert(line.end(), std::make_move_iterator(piece.begin()), std::make_move_iterator(piece.end()));
      }
      view.lines.push_back(std::move(line));
    }
    view.lines.push_back(footer(w));
  } else if (pane) {
    append(list_lines(w));
    view.lines.push_back(footer(w));
    std::string rule;
    for (std::size_t i = 0; i < w; ++i) rule += "\u2500";
    view.lines.push_back({vorn::Segment(std::move(rule), theme.border_style)});
    const vorn::Lines shown_pane = context.lines_at(*pane, w);
    // Below the list the preview is limited by preview_height, not by the list's height.
    for (std::size_t i = 0; i < shown_pane.size() && i < preview_height; ++i) {
      view.lines.push_back(kit::fit(shown_pane[i], w));
    }
  } else {
    append(list_lines(w));
    view.lines.push_back(footer(w));
  }

  if (menu) {
    const std::size_t menu_width = menu->size().first;
    const std::size_t box = std::min(std::max<std::size_t>(w, 2), menu_width + 2);
    const std::size_t inner = box >= 2 ? box - 2 : 0;
    std::optional<std::string> title;
    if (index && *index < item_count()) title = "Actions \u00b7 " + std::string(label_at(*index));
    const vorn::Lines popup = kit::frame(menu->render(theme, inner), inner, title, theme.border_style);
    // Placed last, over lines that are already complete, starting at the first list row. The early
    // return leaves the view without a text cursor while the menu is open.
    kit::place(view.lines, w > box ? (w - box) / 2 : 0, header ? 2 : 1, popup, detail::dim_style());
    return view;
  }
  // Kept on the last column when the query is wider than the view: at width 80, column 95 becomes
  // 79.
  view.cursor = std::make_pair(std::size_t{0}, std::min(column, w > 0 ? w - 1 : 0));
  return view;
}

template <typename T>
void Select<T>::set_icons(const std::vector<std::optional<std::string>>& texts) {
  // Icons are looked up by item index, so an item without one still takes an empty slot; skipping
  // it would shift all that follow.
  icons.clear();
  icons.reserve(texts.size());
  for (const auto& text : texts) {
    if (text) {
      icons.emplace_back(kit::icon(vorn::Text(kit::shown(*text))));
    } else {
      icons.emplace_back(std::nullopt);
    }
  }
}

// ---- Without a terminal ----

template <typename T>
vorn::Result<Indices, policy::NotInteractive> Select<T>::ask(policy::LineIo& io) const {
  io.write(kit::shown(prompt_) + "\n");
  std::vector<std::string> texts;
  texts.reserve(item_count());
  for (std::size_t i = 0; i < item_count(); ++i) {
    const ItemType* item = item_at(i);
    // Numbers start at 1 for the reader, while the indices used everywhere else start at 0.
    std::string line = fmt::format("  {}) {}", i + 1, kit::shown(label_at(i)));
    if (item && item->description) line += " \u2014 " + kit::shown(*item->description);
    io.write(line + "\n");
    // The answer is matched against the same search texts as an interactive query, descriptions
    // and keywords included.
    texts.push_back(item ? item->search_text() : std::string(label_at(i)));
  }
  io.write(multi ? "Numbers or names, separated by commas: " : "Number or name: ");
  Indices fallback;
  if (multi) {
    // The fallback handed to the parser is the marked items in a multiple choice and the default
    // in a single one; it may be empty.
    for (std::size_t i : list.selected()) {
      if (i < item_count()) fallback.push_back(i);
    }
  } else if (default_ && *default_ < item_count()) {
    fallback.push_back(*default_);
  }
  policy::LineResult line = io.read_line();
  if (!line.ok()) return vorn::err(std::move(line).error());
  const std::optional<std::string>& read = line.value();
  // End of input is passed on as no line at all, which the parser can tell from an empty line.
  return parse_answer(read ? std::optional<std::string_view>(*read) : std::nullopt, multi, texts, fallback);
}

template <typename T>
component::Prompted<T> Select<T>::prompt(policy::LineIo& io) {
  auto chosen = ask(io);
  if (!chosen.ok()) return vorn::err(std::move(chosen).error());
  const Indices& indices = chosen.value();
  // With no usable index there is no value to return, so this is reported as input that ended.
  if (indices.empty() || indices.front() >= item_count()) return vorn::err(policy::NotInteractive::input_ended());
  return std::optional<T>(value_at(indices.front()));
}

// ---- Multiple choice ----

template <typename T>
MultiSelect<T>::MultiSelect(std::string_view prompt, Items items) : select(prompt, std::move(items)) {
  select.multi = true;
}


template <typename T>
MultiSelect<T>& MultiSelect<T>::marked(const Indices& indices) & {
  // Adds to the marks already set, and ignores indices out of range.
  for (std::size_t i : indices) {
    if (i < select.item_count()) select.list.set_selected(i, true);
  }
  return *this;
}

template <typename T>
component::Flow<std::vector<T>> MultiSelect<T>::handle(const event::Event& e, const component::Context& context) {
  Picked picked = select.event(e, context.width, context.height);
  if (!picked) return component::Continue{};
  if (auto* done = std::get_if<component::Done<Indices>>(&*picked)) {
    // All picked items are returned, or the focused one alone when none is marked.
    return component::Done<std::vector<T>>{select.values(done->value)};
  }
  if (std::holds_alternative<component::Cancel>(*picked)) return component::Cancel{};
  if (std::holds_alternative<component::Ignored>(*picked)) return component::Ignored{};
  return component::Continue{};
}

template <typename T>
std::optional<std::vector<T>> MultiSelect<T>::default_value() const {
  // Unlike the single choice this always yields a value: with no marks it is an empty vector.
  Indices marked_items;
  for (std::size_t i : select.list.selected()) {
    if (i < select.item_count()) marked_items.push_back(i);
  }
  return select.values(marked_items);
}

template <typename T>
component::Prompted<std::vector<T>> MultiSelect<T>::prompt(policy::LineIo& io) {
  auto chosen = select.ask(io);
  if (!chosen.ok()) return vorn::err(std::move(chosen).error());
  // An empty selection is a valid answer here and gives an empty vector, where Select reports an
  // error.
  return std::optional<std::vector<T>>(select.values(chosen.value()));
}

}  // namespace vorn_interact::components::select
