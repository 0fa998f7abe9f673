/*
 * Turns untrusted text into paintable lines and holds the state behind lists, filters, edit
 * fields, scroll views, split panes and action popups. The line helpers build on each other:
 * overlay joins slices and padded lines, and place and frame apply such steps to whole blocks.
 * State objects are plain structs that an owner feeds with keys, mouse events or queries and then
 * reads back for drawing. Text offsets come in three units, bytes, characters and cells, and the
 * helpers that convert between them go through the same UTF-8 decoder, so counts agree even on
 * malformed input.
 */
#include "vorn_interact/kit.h"

#include <algorithm>

#include "vorn/cells.h"
#include "vorn/utf8.h"
#include "vorn/console.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_interact/components/theme.h"
#include "vorn_interact/event.h"
#include "vorn_interact/fuzzy.h"
#include "vorn_interact/keymap.h"

namespace vorn_interact::kit {

// Tab and the optional newline are tested before the general C0 case, which would otherwise turn
// them into pictures as well. An ESC, 0x1B, comes out as U+241B.
void append_shown(std::string& out, char32_t c, bool keep_newline) {
  if (c == U'\t') {
    out += ' ';
  } else if (c == U'\n' && keep_newline) {
    out += '\n';
  } else if (c < 0x20) {
    vorn::utf8::append(out, 0x2400 + c);
  } else if (c == 0x7f) {
    vorn::utf8::append(out, 0x2421);
  } else if (c >= 0x80 && c <= 0x9f) {
    vorn::utf8::append(out, vorn::utf8::REPLACEMENT);
  } else {
    vorn::utf8::append(out, c);
  }
}

// Newlines are not kept, so a line feed becomes U+240A and the result stays on one line. The
// reserve is only a first guess, since a one-byte control grows to a three-byte picture.
std::string shown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    i += vorn::utf8::decode(text, i, c);
    append_shown(out, c, false);
  }
  return out;
}

std::size_t width(std::span<const vorn::Segment> line) { return vorn::line_cell_length(line); }

vorn::Line fit(std::span<const vorn::Segment> line, std::size_t width) {
  // The parameter hides the function of the same name, hence the qualified call.
  if (kit::width(line) > width) return vorn::Segment::adjust_line_length(line, width);
  return vorn::Line(line.begin(), line.end());
}

vorn::Line pad(std::span<const vorn::Segment> line, std::size_t width) {
  return vorn::Segment::adjust_line_length(line, width);
}

// Walks the line with a running cell position. With "a" followed by a two-cell character, slicing
// [0, 2) keeps "a"; the wide one covers cells 1 to 3, so its overlap of one cell becomes a single
// space and the columns after it do not shift.
vorn::Line slice(std::span<const vorn::Segment> line, std::size_t start, std::size_t end) {
  vorn::Line out;
  std::size_t position = 0;
  for (const vorn::Segment& segment : line) {
    // Skipped before the position is touched, because a control segment takes up no cells.
    if (segment.control) continue;
    if (position >= end) break;
    const std::size_t cells = segment.cell_length();
    // A segment wholly inside the range is copied as it is; splitting into graphemes is needed
    // only for one that an edge cuts.
    if (position >= start && position + cells <= end) {
      out.push_back(segment);
      position += cells;
      continue;
    }
    std::string text;
    for (const vorn::cells::GraphemeSpan& span : vorn::cells::split_graphemes(segment.text).spans) {
      const std::size_t from = position, to = position + span.width;
      if (from >= start && to <= end) {
        text.append(segment.text, span.start, span.end - span.start);
      } else if (from < end && to > start) {
        text.append(std::min(to, end) - std::max(from, start), ' ');
      }
      position = to;
    }
    if (!text.empty()) out.emplace_back(std::move(text), segment.style);
  }
  return out;
}

void ListState::step(long long delta, std::size_t height) {
  // Without rows there is no last row, and rows - 1 below would wrap around.
  if (rows == 0) return;
  // Saturates instead of overflowing: a step of any size stops at either end.
  if (delta >= 0) {
    const auto up = static_cast<unsigned long long>(delta);
    // Compares the step with the distance left to the last row rather than adding first. With 10
    // rows and the cursor at 7, the distance is 2, so a step of 5 lands on 9. The inner min makes
    // the distance 0 for a cursor left beyond a list that has shrunk.
    cursor = up >= rows - 1 - std::min(cursor, rows - 1) ? rows - 1 : cursor + static_cast<std::size_t>(up);
  } else {
    // Negated as an unsigned value, since the most negative long long has no positive counterpart.
    const unsigned long long down = 0ULL - static_cast<unsigned long long>(delta);
    cursor = down >= cursor ? 0 : cursor - static_cast<std::size_t>(down);
  }
  if (cursor < offset) {
    offset = cursor;
  } else if (cursor >= offset + height) {
    // Scrolls just far enough to make the cursor the last visible row: cursor 9 in a window of 5
    // gives offset 5, showing rows 5 to 9.
    offset = cursor + 1 - height;
  }
}

// Returns the new state of the mark. An index past the end first grows the table with unmarked
// items.
bool ListState::toggle(std::size_t index) {
  if (index >= marks.size()) marks.resize(index + 1, false);
  marks[index] = !marks[index];
  return marks[index];
}

void ListState::set_selected(std::size_t index, bool value) {
  if (index >= marks.size()) marks.resize(index + 1, false);
  marks[index] = value;
}

// The indices come out in ascending item order, not in the order of marking.
std::vector<std::size_t> ListState::selected() const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    if (marks[i]) out.push_back(i);
  }
  return out;
}

std::size_t ListState::selected_count() const {
  return static_cast<std::size_t>(std::count(marks.begin(), marks.end(), true));
}

// Leaves exactly `count` unmarked items, so marks beyond a shortened list are dropped too.
void ListState::clear_selection(std::size_t count) { marks.assign(count, false); }

// Marks first, then rebuilds the list in item order, which discards the ranking. With parents
// {none, 0, 1} and a match on item 2, items 0, 1 and 2 come out with context true, true, false.
void keep_ancestors(std::vector<FilterEntry>& entries, const std::vector<std::optional<std::size_t>>& parents,
                    std::vector<bool>& context) {
  std::size_t size = parents.size();
  // An entry may have an index past the parent table; it then counts as a root, and the working
  // tables must still have room for it.
  for (const FilterEntry& e : entries) size = std::max(size, e.index + 1);
  std::vector<bool> keep(size, false);
  std::vector<std::optional<std::vector<std::size_t>>> slots(size);
  auto parent_of = [&](std::size_t i) -> std::optional<std::size_t> {
    return i < parents.size() ? parents[i] : std::nullopt;
  };
  for (FilterEntry& e : entries) {
    std::optional<std::size_t> up = parent_of(e.index);
    // A parent that is already kept ends the walk, because the walk that marked it has dealt with
    // its ancestors. A parent index outside the tables ends it too.
    for (std::size_t steps = 0; up && *up < size && steps < parents.size() && !keep[*up]; ++steps) {
      keep[*up] = true;
      up = parent_of(*up);
    }
    // Set after the walk, so that a kept item is one whose ancestors have been visited.
    keep[e.index] = true;
    slots[e.index] = std::move(e.positions);
  }
  entries.clear();
  context.clear();
  for (std::size_t i = 0; i < size; ++i) {
    if (!keep[i]) continue;
    // An item kept only as an ancestor has no slot; a match keeps its own
    // (possibly empty) positions and is never context.
    context.push_back(!slots[i].has_value());
    entries.push_back({i, slots[i] ? std::move(*slots[i]) : std::vector<std::size_t>{}});
  }
}

// Rebuilds entries, context and focus from the query. The text comes from `source`, else `views`,
// else `texts`. Call it again after changing any of these inputs, the hidden flags, the limits or
// the parents, as nothing here tracks changes.
void FilterState::refilter(const std::vector<std::size_t>* within) {
  const bool typed = !query.empty();
  // Ranking with positions needs a span of views, so the source is read out into one first.
  // Without positions the source is handed to the ranking directly and views_ is not used.
  if (source && positions) {
    views_.clear();
    views_.reserve(source_count);
    for (std::size_t i = 0; i < source_count; ++i) views_.push_back(source(i));
  } else if (!source && !views) {
    // Refreshed on each call, because the views point into the strings of `texts`, which may have
    // been replaced since.
    views_.assign(texts.begin(), texts.end());
  }
  const std::span<const std::string_view> candidates =
      views && !source ? std::span<const std::string_view>(*views) : views_;
  // Emptied first: the old entries and the new ones are never held together.
  entries = FilterEntries();
  // An empty query skips the ancestor step: nothing has been filtered by text, and the context
  // flags all stay false.
  const bool tree = parents && typed;
  std::vector<FilterEntry> matches;
  auto take = [&](std::size_t index, std::vector<std::size_t> found) {
    // Hidden items are left out only while the query is empty; typing can bring them up as
    // matches.
    if (!typed && index < hidden.size() && hidden[index]) return;
    if (!found.empty() && index < limits.size()) {
      const std::size_t limit = limits[index];
      // Drops highlights at or past the item's limit: with limit 3, positions {1, 2, 5} become {1,
      // 2}. The entry itself stays even when no position is left.
      std::erase_if(found, [limit](std::size_t p) { return p >= limit; });
    }
    if (tree) {
      matches.push_back(FilterEntry{index, std::move(found)});
    } else if (found.empty()) {
      // The overload taking a bare index lets the entries do without position storage until some
      // entry needs it.
      entries.push_back(index);
    } else {
      entries.push_back(FilterEntry{index, std::move(found)});
    }
  };
  if (!positions) {
    // Indices alone: a long list holds no score or positions per match.
    const fuzzy::TextOf text =
        source ? source : fuzzy::TextOf([candidates](std::size_t i) { return candidates[i]; });
    const std::vector<std::size_t> order =
        fuzzy::rank_order(query, source ? source_count : candidates.size(), text, within);
    if (!tree) entries.reserve(order.size());
    for (std::size_t index : order) take(index, {});
  } else {
    fuzzy::Ranked ranked = within ? fuzzy::rank_within(query, candidates, *within) : fuzzy::rank(query, candidates);
    if (!tree) entries.reserve(ranked.size());
    for (auto& [index, match] : ranked) take(index, std::move(match.positions));
  }
  if (tree) {
    // Taken before keep_ancestors, which puts the matches in item order and may place an ancestor
    // in front of the best one.
    const std::optional<std::size_t> best =
        matches.empty() ? std::nullopt : std::optional<std::size_t>(matches.front().index);
    keep_ancestors(matches, *parents, context);
    entries.reserve(matches.size());
    for (FilterEntry& entry : matches) entries.push_back(std::move(entry));
    // Focus goes to the best match at its new row, not to an ancestor shown above it.
    focus = best ? position_of(*best) : std::nullopt;
    return;
  }
  context.assign(entries.size(), false);
  focus = entries.empty() ? std::nullopt : std::optional<std::size_t>(0);
}

// Searches the entries one by one and gives nothing when the item is filtered out.
std::optional<std::size_t> FilterState::position_of(std::size_t index) const {
  const std::vector<std::size_t>& shown = entries.indices();
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == index) return i;
  }
  return std::nullopt;
}

namespace {

// The byte offset of character `chars` of `text` (its size when beyond).
std::size_t byte_of(std::string_view text, std::size_t chars) {
  std::size_t i = 0;
  for (; i < text.size() && chars > 0; --chars) {
    char32_t c = 0;
    i += vorn::utf8::decode(text, i, c);
  }
  return i;
}

// Counts decoding steps, so its result fits the offsets of byte_of and chars_of on the same text,
// malformed bytes included.
std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) {
    char32_t c = 0;
    i += vorn::utf8::decode(text, i, c);
  }
  return n;
}

std::vector<char32_t> chars_of(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    i += vorn::utf8::decode(text, i, c);
    out.push_back(c);
  }
  return out;
}

// The last stop at or before `at`.
std::size_t stop_at_or_before(const std::vector<std::size_t>& stops, std::size_t at) {
  std::size_t best = 0;
  for (std::size_t s : stops) {
    // With ascending stops the last hit is the nearest one; the result is 0 when none qualifies.
    if (s <= at) best = s;
  }
  return best;
}

}  // namespace

namespace {

// Whether `text` holds at `at` the four-byte character F0 9F `third` and a
// last byte from `low` to `high`.
bool emoji_part_at(std::string_view text, std::size_t at, unsigned char third, unsigned char low,
                   unsigned char high) {
  return at + 4 <= text.size() && static_cast<unsigned char>(text[at]) == 0xF0 &&
         static_cast<unsigned char>(text[at + 1]) == 0x9F && static_cast<unsigned char>(text[at + 2]) == third &&
         static_cast<unsigned char>(text[at + 3]) >= low && static_cast<unsigned char>(text[at + 3]) <= high;
}

// A skin-tone modifier, U+1F3FB to U+1F3FF.
bool skin_tone_at(std::string_view text, std::size_t at) { return emoji_part_at(text, at, 0x8F, 0xBB, 0xBF); }

}  // namespace

// Runs one cluster behind the cursor it reads from, since a cluster is complete only once the next
// is known not to be a skin tone. For a thumb, a tone and "a", the thumb is held, the tone extends
// it, and reading "a" releases the pair while "a" becomes the held one.
bool EditClusters::next(vorn::cells::GraphemeSpan& out) {
  for (vorn::cells::GraphemeSpan span; cells_.next(span);) {
    if (!holding_) {
      held_ = span;
      holding_ = true;
      continue;
    }
    // A skin tone belongs to the emoji before it.
    if (text_[span.start] == '\xF0' && skin_tone_at(text_, span.start)) {
      held_.end = span.end;
      held_.width += span.width;
      continue;
    }
    out = held_;
    held_ = span;
    return true;
  }
  // The input has run out: the cluster still held is handed over once, and after that there is
  // nothing left to return.
  if (!holding_) return false;
  out = held_;
  holding_ = false;
  return true;
}

std::vector<vorn::cells::GraphemeSpan> edit_clusters(std::string_view text) {
  std::vector<vorn::cells::GraphemeSpan> spans;
  EditClusters clusters(text);
  for (vorn::cells::GraphemeSpan span; clusters.next(span);) spans.push_back(span);
  return spans;
}

std::size_t TextBuffer::len() const { return count_chars(text); }

// An "e" with a combining accent followed by "x" gives 0, 2, 3, and an empty text gives just 0.
// Characters are counted from one cluster start to the next, so the text is not recounted from the
// beginning for each cluster.
std::vector<std::size_t> TextBuffer::stops() const {
  std::vector<std::size_t> out;
  std::size_t byte = 0, chars = 0;
  EditClusters clusters(text);
  for (vorn::cells::GraphemeSpan span; clusters.next(span);) {
    chars += count_chars(std::string_view(text).substr(byte, span.start - byte));
    out.push_back(chars);
    byte = span.start;
  }
  const std::size_t total = count_chars(text);
  if (out.empty() || out.back() != total) out.push_back(total);
  return out;
}

void TextBuffer::insert(std::string_view piece) {
  // Malformed bytes are stored as U+FFFD so that counts in characters and the
  // stored bytes agree.
  std::string clean;
  for (std::size_t i = 0; i < piece.size();) {
    char32_t c = 0;
    i += vorn::utf8::decode(piece, i, c);
    vorn::utf8::append(clean, c);
  }
  // The cursor is a public field and may lie past the end after the text was replaced.
  cursor = std::min(cursor, len());
  text.insert(byte_of(text, cursor), clean);
  cursor += count_chars(clean);
  // The new piece may join the text after it. Inserting "e" in front of a lone combining accent
  // leaves the cursor at 1, inside the new cluster, so it moves on to the stop at 2.
  for (std::size_t s : stops()) {
    if (s >= cursor) {
      cursor = s;
      break;
    }
  }
}

namespace {

// Offsets are in characters and `from` must not exceed `to`. Both are converted before the erase,
// which would shift the second; offsets past the end fall on the end.
void erase_chars(std::string& text, std::size_t from, std::size_t to) {
  const std::size_t a = byte_of(text, from), b = byte_of(text, to);
  text.erase(a, b - a);
}

}  // namespace

// Deletes back to the previous stop, so a whole cluster goes at once. Returns false when there is
// nothing before the cursor.
bool TextBuffer::backspace() {
  if (cursor == 0) return false;
  std::size_t p = 0;
  for (std::size_t s : stops()) {
    if (s < cursor) p = s;
  }
  erase_chars(text, p, cursor);
  // The stops are computed again because the erase can join its neighbours. Removing the "x"
  // between two regional indicators leaves one flag with stops 0 and 2, so a cursor at 1 goes back
  // to 0.
  cursor = stop_at_or_before(stops(), p);
  return true;
}

bool TextBuffer::del() {
  if (cursor >= len()) return false;
  std::size_t q = cursor;
  for (std::size_t s : stops()) {
    if (s > cursor) {
      q = s;
      break;
    }
  }
  erase_chars(text, cursor, q);
  // The cursor index does not change by itself, but the characters on both sides of it may now
  // form one cluster, which it must not split.
  cursor = stop_at_or_before(stops(), cursor);
  return true;
}

// Skips spaces before the cursor, then the word before them. In "foo bar  " with the cursor at 9
// it goes back to 7, then to 4, leaving "foo ". Only U+0020 separates words, so punctuation goes
// with its word.
void TextBuffer::delete_word() {
  const std::vector<char32_t> cps = chars_of(text);
  std::size_t at = std::min(cursor, cps.size());
  std::size_t i = at;
  while (i > 0 && cps[i - 1] == U' ') --i;
  while (i > 0 && cps[i - 1] != U' ') --i;
  erase_chars(text, i, at);
  cursor = stop_at_or_before(stops(), i);
}

void TextBuffer::delete_to_start() {
  erase_chars(text, 0, cursor);
  cursor = 0;
}

void TextBuffer::left() {
  std::size_t p = 0;
  for (std::size_t s : stops()) {
    if (s < cursor) p = s;
  }
  cursor = p;
}

// A cursor at or past the last stop finds no later one; the final min then brings it back to the
// end if it was beyond.
void TextBuffer::right() {
  for (std::size_t s : stops()) {
    if (s > cursor) {
      cursor = s;
      break;
    }
  }
  cursor = std::min(cursor, len());
}

void TextBuffer::end() { cursor = len(); }

// One mask per character, not per cluster or cell, so a cursor counted in characters points at the
// same place in the masked text.
std::string TextBuffer::masked(std::string_view text, std::optional<char32_t> mask) {
  if (!mask) return std::string(text);
  std::string out;
  const std::size_t n = count_chars(text);
  for (std::size_t i = 0; i < n; ++i) vorn::utf8::append(out, *mask);
  return out;
}

// Drops whole clusters from the left until the cursor fits. For "abcdef" with the cursor at 6 and
// a width of 4, the column is 6, so 3 cells are skipped and "def" is returned with column 3. The
// right side is not cropped here; the text may run past the width.
TextBuffer::Window TextBuffer::window(std::size_t width, std::optional<char32_t> mask) const {
  std::string shown = masked(text, mask);
  const std::size_t cursor_byte = byte_of(shown, cursor);
  const auto spans = edit_clusters(shown);
  std::size_t column = 0;
  for (const auto& span : spans) {
    if (span.start < cursor_byte) column += span.width;
  }
  const std::size_t w = std::max<std::size_t>(width, 1);
  // The cursor needs a cell of its own, so a column equal to the width already counts as too far.
  if (column < w) return {std::move(shown), column};
  const std::size_t skip = column + 1 - w;
  std::size_t dropped = 0, k = 0;
  while (k < spans.size() && dropped < skip && spans[k].start < cursor_byte) dropped += spans[k++].width;
  const std::size_t from = k < spans.size() ? spans[k].start : shown.size();
  return {shown.substr(from), column > dropped ? column - dropped : 0};
}

// Putting "XY" at column 2 of "abcdef" gives "ab", "XY", "ef". The left part is padded, so a base
// shorter than the column still puts the top in the right place.
vorn::Line overlay(std::span<const vorn::Segment> base, std::size_t column, std::span<const vorn::Segment> top) {
  vorn::Line out = pad(slice(base, 0, column), column);
  out.insert(out.end(), top.begin(), top.end());
  const std::size_t after = column + width(top), base_width = width(base);
  if (after < base_width) {
    vorn::Line rest = slice(base, after, base_width);
    out.insert(out.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
  }
  return out;
}

void place(vorn::Lines& block, std::size_t column, std::size_t row, const vorn::Lines& top,
           const std::optional<vorn::Style>& backdrop) {
  // Restyled before the block grows and before the overlay, so the backdrop touches neither the
  // added lines nor the top's own styles.
  if (backdrop) {
    for (vorn::Line& line : block) line = restyle(line, *backdrop);
  }
  if (block.size() < row + top.size()) block.resize(row + top.size());
  for (std::size_t j = 0; j < top.size(); ++j) block[row + j] = overlay(block[row + j], column, top[j]);
}

vorn::Line restyle(std::span<const vorn::Segment> line, const vorn::Style& style) {
  vorn::Line out;
  out.reserve(line.size());
  for (const vorn::Segment& segment : line) {
    if (segment.control) {
      out.push_back(segment);
    } else {
      out.emplace_back(segment.text, segment.style ? vorn::Style::combine(*segment.style, style) : style);
    }
  }
  return out;
}

// Each of CR and LF yields a replacement, so a CR LF pair yields two. Tab and line breaks are
// handled before the needs_picture test, which is true for them as well and would drop them.
std::string pasted(std::string_view text, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    i += vorn::utf8::decode(text, i, c);
    if (c == U'\t') {
      out += ' ';
    } else if (c == U'\n' || c == U'\r') {
      out += replacement;
    } else if (!needs_picture(c)) {
      vorn::utf8::append(out, c);
    }
  }
  return out;
}

// `width` excludes the side borders, so each row is width + 2 cells. For width 10 and title "Hi",
// the top border holds one dash, " Hi " in 4 cells and 5 more dashes.
vorn::Lines frame(const vorn::Lines& lines, std::size_t width, const std::optional<std::string>& title,
                  const std::optional<vorn::Style>& style) {
  auto repeat = [](std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  vorn::Lines out;
  vorn::Line top = {vorn::Segment("\u256d", style)};
  if (title && width >= 4) {
    top.emplace_back("\u2500", style);
    // The title is untrusted text: shown, never obeyed.
    vorn::Line name = fit(vorn::Line{vorn::Segment(" " + shown(*title) + " ", style)}, width - 1);
    const std::size_t cells = kit::width(name);
    top.insert(top.end(), name.begin(), name.end());
    if (width - 1 > cells) top.emplace_back(repeat("\u2500", width - 1 - cells), style);
  } else {
    top.emplace_back(repeat("\u2500", width), style);
  }
  top.emplace_back("\u256e", style);
  out.push_back(std::move(top));
  for (const vorn::Line& line : lines) {
    vorn::Line row = {vorn::Segment("\u2502", style)};
    // Cropping or padding to the exact width keeps the right border in one column.
    vorn::Line inner = pad(line, width);
    row.insert(row.end(), std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
    row.emplace_back("\u2502", style);
    out.push_back(std::move(row));
  }
  out.push_back({vorn::Segment("\u2570", style), vorn::Segment(repeat("\u2500", width), style),
                 vorn::Segment("\u256f", style)});
  return out;
}

// Groups neighbouring characters of the same state into one segment: "abc" with position 1 gives
// "a", "b" and "c", while positions 1 and 2 give "a" and "bc". Positions must ascend without
// duplicates, since `next` moves on only at an exact hit and a position already passed would block
// those after it.
vorn::Line highlight(std::string_view text, std::span<const std::size_t> positions,
                     const std::optional<vorn::Style>& base, const vorn::Style& highlight) {
  const vorn::Style lit = base ? vorn::Style::combine(*base, highlight) : highlight;
  vorn::Line out;
  std::string run;
  bool run_lit = false;
  std::size_t next = 0;
  auto flush = [&] {
    // Prevents an empty first segment when character 0 is already a match.
    if (run.empty()) return;
    out.emplace_back(std::move(run), run_lit ? std::optional<vorn::Style>(lit) : base);
    // A moved-from string has unspecified contents, so it is cleared before reuse.
    run.clear();
  };
  std::size_t index = 0;
  for (std::size_t i = 0; i < text.size(); ++index) {
    const std::size_t start = i;
    char32_t c = 0;
    i += vorn::utf8::decode(text, i, c);
    const bool matched = next < positions.size() && positions[next] == index;
    if (matched) ++next;
    if (matched != run_lit) {
      flush();
      run_lit = matched;
    }
    run.append(text, start, i - start);
  }
  flush();
  return out;
}

vorn::Line icon(const vorn::Text& text) {
  vorn::ConsoleBuilder builder;
  builder.width = 4096;
  const vorn::Console console = builder.build();
  const vorn::ConsoleOptions options = console.options().update_width(4096);
  // Wrapping is switched off on a copy, leaving the caller's text unchanged.
  vorn::Text copy = text;
  copy.set_no_wrap(true);
  const vorn::Lines lines = console.render_lines(vorn::TextRenderable(std::move(copy)), options, false);
  vorn::Line out;
  if (lines.empty()) return out;
  for (const vorn::Segment& s : lines.front()) {
    if (!s.text.empty()) out.push_back(s);
  }
  return out;
}

vorn::Line question(const components::Theme& theme, std::string_view prompt) {
  return {vorn::Segment(theme.question, theme.question_style), vorn::Segment(" "),
          vorn::Segment(std::string(prompt), theme.prompt_style), vorn::Segment(" "),
          vorn::Segment("\u203a", theme.muted_style), vorn::Segment(" ")};
}

// Returns true for a known name even when the offset does not move, so at either end the action
// still counts as handled.
bool ScrollState::act(std::string_view name, std::size_t height) {
  // With a height of 0 a page still moves by one line.
  const std::size_t page = std::max<std::size_t>(height, 1);
  const std::size_t top = max_offset(height);
  // The min with `top` also repairs an offset left too large by content that shrank: with total 50
  // and height 10, going back one from 95 gives 40, not 94.
  auto back = [&](std::size_t n) { return std::min(top, offset > n ? offset - n : 0); };
  auto ahead = [&](std::size_t n) { return std::min(top, offset + n); };
  if (name == "top") {
    offset = 0;
  } else if (name == "bottom") {
    offset = top;
  } else if (name == "page-up") {
    offset = back(page);
  } else if (name == "page-down") {
    offset = ahead(page);
  } else if (name == "scroll-up") {
    offset = back(1);
  } else if (name == "scroll-down") {
    offset = ahead(1);
  } else {
    return false;
  }
  return true;
}

// These bindings are repeated in keymap(), so a change to one needs the same change in the other.
bool ScrollState::handle_key(const event::Key& key, std::size_t height) {
  using event::KeyCode;
  if (key.ctrl || key.alt) return false;
  // Zero for keys that are not characters, so the letter comparisons below fail for them.
  const char32_t c = key.code == KeyCode::Char ? key.character : 0;
  if (key.code == KeyCode::Up || c == U'k') return act("scroll-up", height);
  if (key.code == KeyCode::Down || c == U'j') return act("scroll-down", height);
  if (key.code == KeyCode::PageUp || c == U'b') return act("page-up", height);
  if (key.code == KeyCode::PageDown || c == U' ') return act("page-down", height);
  if (key.code == KeyCode::Home || c == U'g') return act("top", height);
  if (key.code == KeyCode::End || c == U'G') return act("bottom", height);
  return false;
}

bool ScrollState::handle_mouse(const event::Mouse& mouse, std::size_t height) {
  const std::size_t top = max_offset(height);
  if (mouse.kind == event::MouseKind::WheelUp) {
    offset = std::min(top, offset > 3 ? offset - 3 : 0);
    return true;
  }
  if (mouse.kind == event::MouseKind::WheelDown) {
    offset = std::min(top, offset + 3);
    return true;
  }
  return false;
}

// With total 80, thickness 1 and minimums 10 and 20, the upper bound is 59: a value of 70 becomes
// 59 and 3 becomes 10.
std::size_t Divider::clamp(std::size_t value, std::size_t total) const {
  const std::size_t taken = thickness + min_second;
  std::size_t hi = total > taken ? total - taken : 0;
  // When both minimums do not fit, the first pane wins: a total of 15 in that setup gives 10. The
  // result still does not exceed the total, so a total of 6 gives 6.
  hi = std::max(hi, std::min(total, min_first));
  return std::min(std::max(value, min_first), hi);
}

bool Divider::hit(std::size_t pointer, std::size_t start) const {
  // The first test keeps the subtraction from wrapping. A divider without thickness can still be
  // grabbed on one cell.
  return pointer >= start && pointer - start < std::max<std::size_t>(thickness, 1);
}

void Divider::drag(std::size_t pointer, std::size_t total) {
  if (dragging) position = clamp(pointer, total);
}

void Divider::nudge(long long delta, std::size_t current, std::size_t total) {
  std::size_t moved;
  if (delta < 0) {
    // Adding 1 before negating avoids overflow at the smallest long long: -5 gives 4 + 1 = 5.
    const auto down = static_cast<std::size_t>(-(delta + 1)) + 1;
    moved = current > down ? current - down : 0;
  } else {
    const auto up = static_cast<std::size_t>(delta);
    moved = current > SIZE_MAX - up ? SIZE_MAX : current + up;
  }
  // The move starts from `current`, the place in use, so a divider without a stored position gets
  // one here.
  position = clamp(moved, total);
}

std::size_t Divider::resolve(std::size_t total, std::size_t fallback) const {
  // Clamps on reading and leaves the stored position alone, so a divider squeezed by a small total
  // returns to its place when the total grows. The fallback is passed through unclamped.
  return position ? clamp(*position, total) : fallback;
}

// A left press starts a drag only on the divider, and a press elsewhere ends one. Drag and release
// are reported as used only during such a drag, so the caller can pass other events on. The value
// is the clamped position for a drag and the raw pointer otherwise.
Divider::Used Divider::handle_mouse(const event::Mouse& mouse, std::size_t pointer, std::size_t start,
                                    std::size_t total) {
  using event::MouseButton;
  using event::MouseKind;
  if (mouse.kind == MouseKind::Press && mouse.button == MouseButton::Left) {
    dragging = hit(pointer, start);
    return {dragging, pointer};
  }
  if (mouse.kind == MouseKind::Release) {
    if (!dragging) return {false, pointer};
    dragging = false;
    return {true, pointer};
  }
  if (mouse.kind == MouseKind::Drag && mouse.button == MouseButton::Left && dragging) {
    position = clamp(pointer, total);
    return {true, *position};
  }
  return {false, pointer};
}

// The action names are those that act() accepts, and the keys match handle_key.
keymap::Keymap ScrollState::keymap(std::string_view context) {
  using keymap::keys;
  return keymap::Keymap(std::string(context))
      .bind("scroll-up", keys("up k"), "scroll up")
      .bind("scroll-down", keys("down j"), "scroll down")
      .bind("page-up", keys("pageup b"), "page up")
      .bind("page-down", keys("pagedown space"), "page down")
      .bind("top", keys("home g"), "to the top")
      .bind("bottom", keys("end G"), "to the bottom");
}

namespace {

constexpr std::string_view MENU_FOOTER = "  \u2191\u2193 move \u00b7 enter run \u00b7 esc close";

}  // namespace

// Each row takes 4 cells for the pointer column, the label, and 2 cells of gap before the key. A
// label of 40 cells with a one-cell key needs 47, plus 2 for the frame's sides. The footer text
// sets the least width.
std::pair<std::size_t, std::size_t> ActionMenu::size() const {
  std::size_t label = 0, key_part = 0;
  for (const item::Action& a : actions) {
    label = std::max(label, vorn::cells::cell_len(a.label));
    if (a.key) key_part = std::max(key_part, vorn::cells::cell_len(a.key->to_string()) + 2);
  }
  const std::size_t width = std::max(label + 4 + key_part, vorn::cells::cell_len(MENU_FOOTER)) + 2;
  return {width, actions.size() + 1};
}

// Returns a decision and changes nothing but `focus`; running the action or closing the popup is
// up to the caller.
ActionMenu::Outcome ActionMenu::handle(const event::Event& event, std::size_t first_row) {
  if (const auto* mouse = std::get_if<event::Mouse>(&event)) {
    if (!mouse->is_click()) return Stay{};
    // The row is compared with first_row before subtracting, as the difference would wrap above
    // the menu. A click on the footer or outside the rows closes it.
    if (mouse->row >= first_row && mouse->row - first_row < actions.size()) return Run{actions[mouse->row - first_row]};
    return Close{};
  }
  const auto* pressed = std::get_if<event::Key>(&event);
  if (pressed == nullptr) return Stay{};
  using event::KeyCode;
  const std::size_t n = actions.size();
  // Tested before the action keys, so the opening key closes the menu even when an action is bound
  // to it.
  if (pressed->code == KeyCode::Escape || *pressed == key) return Close{};
  if (pressed->code == KeyCode::Enter) {
    if (focus < n) return Run{actions[focus]};
    return Stay{};
  }
  if (pressed->code == KeyCode::Tab || pressed->code == KeyCode::Down) {
    // The max avoids a modulo by zero for an empty menu.
    focus = (focus + 1) % std::max<std::size_t>(n, 1);
    return Stay{};
  }
  if (pressed->code == KeyCode::Up) {
    // Adding n first keeps the unsigned value from going below zero: with 3 actions, focus 0 wraps
    // to 2.
    focus = n == 0 ? 0 : (focus + n - 1) % n;
    return Stay{};
  }
  for (const item::Action& a : actions) {
    // When two actions share a key, the first in the list runs.
    if (a.key && *a.key == *pressed) return Run{a};
  }
  return Stay{};
}

// Produces one line per action in list order, then the footer, which is the layout that handle()
// assumes when it maps a click to an action. The frame is not drawn here.
vorn::Lines ActionMenu::render(const components::Theme& theme, std::size_t width) const {
  std::size_t longest = 0;
  for (const item::Action& a : actions) longest = std::max(longest, vorn::cells::cell_len(shown(a.label)));
  vorn::Lines out;
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const item::Action& a = actions[i];
    // Labels may come from plug-ins: shown, never obeyed.
    const std::string label = shown(a.label);
    vorn::Line line;
    if (i == focus) {
      line.emplace_back("  " + theme.pointer + " ", theme.pointer_style);
      line.emplace_back(label, theme.focused_style);
    } else {
      line.emplace_back("    ");
      line.emplace_back(label);
    }
    if (a.key) {
      // Both lengths are measured on the shown form of the label, so the difference cannot wrap.
      // With a longest label of 6, one of 4 gets 2 spaces plus the fixed 2, which lines the keys
      // up.
      const std::size_t gap = longest - vorn::cells::cell_len(label);
      line.emplace_back(std::string(gap, ' ') + "  " + a.key->to_string(), theme.muted_style);
    }
    out.push_back(fit(line, width));
  }
  out.push_back(fit(vorn::Line{vorn::Segment(std::string(MENU_FOOTER), theme.muted_style)}, width));
  return out;
}

}  // namespace vorn_interact::kit
