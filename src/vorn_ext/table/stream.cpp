/*
 * Keeps keyed rows in insertion order, drops the oldest beyond a capacity and draws a window of
 * them, reusing lines from earlier frames. index_ maps a key to a sequence number and entries_
 * maps that number to the row, so the two must change together. A real change of a row's values
 * gives it a new revision, and render_lines compares that with the revision in the caller's Cache
 * to decide what to prepare again. A frame is stitched together from separately drawn pieces,
 * head, rows and foot, which a shared measuring row keeps aligned.
 */
#include "vorn_ext/table/stream.h"

#include <algorithm>

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/text_render.h"
#include "vorn_ext/table/data.h"

namespace vorn_ext::table::stream {

void Cache::invalidate() {
  rows.clear();
  layout.reset();
}

void Cache::reset_stats() { frames = rows_prepared = rows_rendered = relayouts = 0; }

StreamingTable::StreamingTable(std::vector<Column> columns, std::optional<std::size_t> capacity, Frame frame)
    : capacity_(capacity), columns_(std::move(columns)), frame_(std::move(frame)) {}

bool StreamingTable::upsert(Key key, Row values) {
  // A stored row gets exactly columns_.size() values here, so later code may index its cells by
  // column without checking the row's length.
  values = data::normalize(std::move(values), columns_.size());
  if (auto it = index_.find(key); it != index_.end()) {
    Entry& e = entries_.at(it->second);
    // An equal row keeps its revision, so its cached lines stay valid. An update also keeps the
    // row's sequence number and place; only an insertion returns true.
    if (e.values == values) return false;
    ++revision_;
    e.values = std::move(values);
    e.revision = revision_;
    return false;
  }
  // Numbers are not reused: a key removed and inserted again goes to the end under a new number
  // and cannot match an old cache entry.
  const std::uint64_t seq = next_sequence_++;
  ++revision_;
  index_.emplace(key, seq);
  entries_.emplace(seq, Entry{std::move(values), key, revision_});
  evict();
  return true;
}

bool StreamingTable::update_cell(Key key, std::size_t column, Value value) {
  auto it = index_.find(key);
  if (it == index_.end() || column >= columns_.size()) return false;
  Entry& e = entries_.at(it->second);
  // True means that the cell exists, not that it changed.
  if (e.values[column] == value) return true;
  ++revision_;
  e.values[column] = std::move(value);
  e.revision = revision_;
  return true;
}

const Row* StreamingTable::find(Key key) const {
  auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  return &entries_.at(it->second).values;
}

std::optional<Row> StreamingTable::remove(Key key) {
  auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  auto entry = entries_.find(it->second);
  Row values = std::move(entry->second.values);
  entries_.erase(entry);
  index_.erase(it);
  return values;
}

void StreamingTable::clear() {
  // The eviction count, the revision and the next sequence number are left as they are, so new
  // rows cannot be taken for cached old ones.
  entries_.clear();
  index_.clear();
}

void StreamingTable::evict() {
  if (!capacity_) return;
  while (entries_.size() > *capacity_) {
    auto first = entries_.begin();
    // The key is read from the entry, so the entry itself is erased last. With capacity 3, a
    // fourth row pushes out the one with the lowest sequence number; with capacity 0 even the new
    // row leaves at once.
    index_.erase(first->second.key);
    evicted_keys_.push_back(first->second.key);
    entries_.erase(first);
    ++evicted_;
  }
}

std::vector<std::uint64_t> StreamingTable::order() const {
  std::vector<std::uint64_t> out;
  out.reserve(entries_.size());
  for (const auto& [seq, e] : entries_) out.push_back(seq);
  if (!sort.empty()) {
    std::vector<const Row*> values;
    values.reserve(out.size());
    // This loop has the same iteration order as the one above, so position p in values belongs to
    // out[p].
    for (const auto& [seq, e] : entries_) values.push_back(&e.values);
    const std::vector<std::size_t> pos = sort::sorted_positions(values, sort);
    std::vector<std::uint64_t> sorted;
    sorted.reserve(out.size());
    for (std::size_t p : pos) sorted.push_back(out[p]);
    out = std::move(sorted);
  }
  return out;
}

Visible StreamingTable::visible() const {
  if (sort.empty() && window.kind != Window::Kind::All) {
    // Insertion order: the window's rows are read from one end of the map,
    // without listing every row.
    const std::size_t L = entries_.size();
    const std::size_t n = std::min(window.count, L);
    Visible v;
    v.rows.reserve(n);
    if (window.kind == Window::Kind::Head) {
      auto it = entries_.begin();
      for (std::size_t i = 0; i < n; ++i, ++it) v.rows.push_back(it->first);
      v.before = evicted_;
      v.after = L - n;
    } else {
      auto it = entries_.end();
      // n is at most L, so this cannot step past the beginning. With 10 rows, 5 evicted and a tail
      // of 3, before becomes 7 + 5 = 12.
      for (std::size_t i = 0; i < n; ++i) --it;
      for (; it != entries_.end(); ++it) v.rows.push_back(it->first);
      v.before = (L - n) + evicted_;
    }
    return v;
  }
  std::vector<std::uint64_t> all = order();
  const std::size_t L = all.size();
  Visible v;
  switch (window.kind) {
    case Window::Kind::All:
      v.rows = std::move(all);
      v.before = evicted_;
      break;
    case Window::Kind::Head: {
      const std::size_t n = std::min(window.count, L);
      v.rows.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
      v.before = evicted_;
      v.after = L - n;
      break;
    }
    case Window::Kind::Tail: {
      const std::size_t n = std::min(window.count, L);
      v.rows.assign(all.end() - static_cast<std::ptrdiff_t>(n), all.end());
      v.before = (L - n) + evicted_;
      break;
    }
  }
  return v;
}

std::vector<std::pair<Key, Row>> StreamingTable::rows() const {
  std::vector<std::pair<Key, Row>> out;
  out.reserve(entries_.size());
  for (const auto& [seq, e] : entries_) out.emplace_back(e.key, e.values);
  return out;
}

vorn::Lines StreamingTable::indicator(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                      std::size_t count, std::string_view word) {
  vorn::Text text = vorn::Text::styled(
      fmt::format("{} {} {} row{}", console.ascii_only() ? "..." : "…", count, word, count == 1 ? "" : "s"),
      vorn::StyleType(style(console, "table.more")));
  text.set_no_wrap(true);
  text.set_overflow(vorn::Overflow::Ellipsis);
  vorn::ConsoleOptions o = options;
  o.height.reset();
  return console.render_lines(vorn::TextRenderable(std::move(text)), o, false);
}

vorn::Lines StreamingTable::table_lines(const vorn::Table& table, const vorn::Console& console,
                                        const vorn::ConsoleOptions& options) {
  vorn::Lines out;
  (void)table.try_for_each_line(console, options, [&](vorn::Line&& line) -> vorn::Result<vorn::Unit, vorn::LineCallbackError> {
    out.push_back(std::move(line));
    return vorn::Unit{};
  });
  return out;
}

vorn::Lines StreamingTable::render_rows(const std::vector<vorn::Text>& header_texts, bool show_header, bool title,
                                        bool caption, const std::vector<const std::vector<vorn::Text>*>& body,
                                        const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  // This is a copy, so leaving out the title or caption for one piece does not alter the table's
  // own frame.
  Frame f = frame_;
  if (!title) f.title.reset();
  if (!caption) f.caption.reset();
  vorn::Table t = f.table(columns_, header_texts, show_header, true);
  for (const auto* row : body) t.add_row_text(*row);
  return table_lines(t, console, options);
}

vorn::Lines StreamingTable::render_lines(Cache& cache, const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const {
  ++cache.frames;
  const Visible v = visible();
  const std::vector<vorn::Text> header_texts = headers(console, columns_, sort);
  vorn::Lines out;
  auto append = [&](vorn::Lines lines, std::size_t from, std::size_t to) {
    // Both bounds apply, so passing the largest size_t as the end means up to the last line.
    for (std::size_t i = from; i < to && i < lines.size(); ++i) out.push_back(std::move(lines[i]));
  };
  if (v.before > 0) {
    vorn::Lines ind = indicator(console, options, v.before, "earlier");
    append(std::move(ind), 0, static_cast<std::size_t>(-1));
  }
  {
    // Rows outside the window lose their cache entry, which bounds the cache by the window; a row
    // that returns is prepared afresh.
    std::unordered_map<std::uint64_t, char> keep;
    for (std::uint64_t s : v.rows) keep.emplace(s, 1);
    std::erase_if(cache.rows, [&](const auto& kv) { return !keep.contains(kv.first); });
  }
  if (columns_.empty() || v.rows.empty()) {
    Frame f = frame_;
    append(table_lines(f.table(columns_, header_texts, true, true), console, options), 0, static_cast<std::size_t>(-1));
  } else {
    // Prepare rows whose revision changed.
    for (std::uint64_t s : v.rows) {
      const Entry& e = entries_.at(s);
      auto it = cache.rows.find(s);
      if (it != cache.rows.end() && it->second.revision == e.revision) continue;
      RowCache rc;
      rc.revision = e.revision;
      for (std::size_t c = 0; c < columns_.size(); ++c) {
        rc.cells.push_back(columns_[c].cell(e.values[c]));
        rc.widths.push_back(rc.cells.back().measurement().maximum);
      }
      cache.rows[s] = std::move(rc);
      ++cache.rows_prepared;
    }
    // Column widths and the measuring row.
    const std::size_t ncols = std::min(columns_.size(), header_texts.size());
    std::vector<std::size_t> widths(ncols);
    std::vector<const vorn::Text*> source(ncols);
    for (std::size_t i = 0; i < ncols; ++i) {
      widths[i] = header_texts[i].measurement().maximum;
      source[i] = &header_texts[i];
    }
    for (std::uint64_t s : v.rows) {
      const RowCache& rc = cache.rows.at(s);
      for (std::size_t i = 0; i < ncols && i < rc.widths.size(); ++i) {
        // The strict comparison leaves the header as source on a tie. In the end source points at
        // the widest text of each column, either in header_texts or in the cache.
        if (rc.widths[i] > widths[i]) {
          widths[i] = rc.widths[i];
          source[i] = &rc.cells[i];
        }
      }
    }
    // This row holds each column's widest text, so the pieces drawn with it lay out their columns
    // from the same maximum widths.
    std::vector<vorn::Text> measuring;
    measuring.reserve(ncols);
    for (const vorn::Text* t : source) measuring.push_back(*t);
    LayoutKey key{widths, options.max_width, console.ascii_only(), console.legacy_windows(), console.safe_box()};
    // Lines depend on the column widths and console settings in the key, so a change in the key
    // drops them for all cached rows; the prepared cells remain.
    if (!cache.layout || *cache.layout != key) {
      for (auto& [s, rc] : cache.rows) rc.lines.reset();
      cache.layout = std::move(key);
      ++cache.relayouts;
    }
    const std::size_t e = frame_.box && frame_.show_edge ? 1 : 0;
    // Head: the title, the top edge, the header and its separator.
    const std::size_t a = render_rows(header_texts, false, false, false, {&measuring}, console, options).size();
    // k counts the top edge plus the measuring row. If that row takes one line between two edges,
    // a is 3, e is 1 and k is 2.
    const std::size_t k = a >= e ? a - e : 0;
    vorn::Lines head = render_rows(header_texts, true, true, false, {&measuring}, console, options);
    const std::size_t b = head.size();
    // The last k lines are the measuring row and the bottom edge, which replaces the top edge in
    // the count. With k at 2, a head of five lines keeps three: top edge, header and separator.
    append(std::move(head), 0, b >= k ? b - k : 0);
    // Rows, rendered only when their cache has no lines.
    for (std::uint64_t s : v.rows) {
      RowCache& rc = cache.rows.at(s);
      if (!rc.lines) {
        vorn::Lines both = render_rows(header_texts, false, false, false, {&measuring, &rc.cells}, console, options);
        // The copy below starts after the top edge and measuring row and stops before the bottom
        // edge: of four lines with k at 2, only index 2, the row itself, is kept.
        const std::size_t end = both.size() >= e ? both.size() - e : 0;
        vorn::Lines mine;
        for (std::size_t i = k; i < end; ++i) mine.push_back(std::move(both[i]));
        rc.lines = std::move(mine);
        ++cache.rows_rendered;
      }
      for (const vorn::Line& l : *rc.lines) out.push_back(l);
    }
    // Foot: the bottom edge and the caption.
    append(render_rows(header_texts, false, false, true, {&measuring}, console, options), k, static_cast<std::size_t>(-1));
  }
  if (v.after > 0) append(indicator(console, options, v.after, "more"), 0, static_cast<std::size_t>(-1));
  return out;
}

std::string StreamingTable::accessible_text(std::size_t width) const {
  vorn::ConsoleBuilder b;
  b.width = std::max<std::size_t>(width, 1);
  const vorn::Console scratch = b.build();
  vorn::Table t = frame_.table(columns_, headers(scratch, columns_, sort), true, true);
  // Only the window's rows are read out, without the notices about hidden rows.
  for (std::uint64_t s : visible().rows) {
    const Entry& e = entries_.at(s);
    std::vector<vorn::Text> cells;
    for (std::size_t c = 0; c < columns_.size(); ++c) cells.push_back(columns_[c].cell(e.values[c]));
    t.add_row_text(std::move(cells));
  }
  return a11y::semantic::accessible_text(t, std::max<std::size_t>(width, 1));
}

}  // namespace vorn_ext::table::stream
