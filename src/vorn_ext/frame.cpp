/*
 * Turns the segments of a render into rows of runs over one text buffer, and reads them back as
 * cells, differences or terminal output. from_segments stores the text without its line breaks;
 * these survive as row ranges and run flags, from which encode puts whole segments together again.
 * Style ids hold only within one table, so diff compares style values. diff and encode_span both
 * work on the columns that cells yields, so a Change can be passed to encode_span as it is. Cell
 * texts point into the frame's buffer and must not outlive it.
 */
#include "vorn_ext/frame.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "vorn/cells.h"
#include "vorn/segment.h"
#include "vorn_ext/frame/regions.h"

namespace vorn_ext::frame {
namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

// Everything but the metadata: styles that differ only there share a bucket
// and are told apart by equality.
std::uint64_t style_hash(const vorn::Style& s) {
  std::uint64_t h = static_cast<std::uint64_t>(s.attr_set_mask()) << 16 | s.attr_on_bits();
  // Absent parts feed the fixed values 1, 2 and 3. A collision costs only one more comparison in
  // intern.
  h = mix(h, s.color() ? s.color()->hash() : 1);
  h = mix(h, s.bgcolor() ? s.bgcolor()->hash() : 2);
  h = mix(h, s.link() ? std::hash<std::string>{}(*s.link()) : 3);
  return h;
}

bool styles_equal(const vorn::Style* a, const vorn::Style* b) {
  // An absent style equals only another absent one, not a present style with nothing set.
  if (a == nullptr || b == nullptr) return a == b;
  return *a == *b;
}

// Offsets and lengths are kept in 32 bits, so a frame's text has to stay below 4 GiB.
std::uint32_t to_u32(std::size_t n) { return static_cast<std::uint32_t>(n); }

// "No index" in the column walks below.
constexpr std::size_t NONE = SIZE_MAX;

}  // namespace

StyleId StyleTable::intern(const std::optional<vorn::Style>& style) {
  if (!style) return 0;
  // A repeat of the previous style skips the hash. Zero in last_ means that nothing was interned
  // yet, as a present style never gets id 0.
  if (last_ != 0 && styles_[last_] && *styles_[last_] == *style) return last_;
  const std::uint64_t h = style_hash(*style);
  std::vector<StyleId>& bucket = buckets_[h];
  for (StyleId id : bucket) {
    if (styles_[id] && *styles_[id] == *style) {
      last_ = id;
      return id;
    }
  }
  const StyleId id = to_u32(styles_.size());
  styles_.push_back(*style);
  bucket.push_back(id);
  last_ = id;
  return id;
}

bool Placement::same_as(const Placement& o) const {
  if (row != o.row || column != o.column || width != o.width || height != o.height ||
      frame_index != o.frame_index) {
    return false;
  }
  // Two placements without a graphic match; key is asked only when both have one.
  if (!graphic || !o.graphic) return graphic == o.graphic;
  return graphic->key() == o.graphic->key();
}

void Frame::record_mark(std::uint32_t mark) {
  // Expects the run to be in runs_ already. The list stays empty until the first marked run, then
  // earlier runs are filled in with 0 and each later run adds an entry, so indexes match runs_. If
  // the third run is the first with a mark, 1, the list becomes {0, 0, 1}.
  if (mark != 0) {
    run_regions_.resize(runs_.size() - 1, 0);
    run_regions_.push_back(mark);
  } else if (!run_regions_.empty()) {
    run_regions_.push_back(0);
  }
}

Frame Frame::from_segments(std::span<const vorn::Segment> segments) {
  Frame f;
  std::size_t total = 0;
  for (const vorn::Segment& s : segments) total += s.text.size();
  f.text_.reserve(total);
  f.runs_.reserve(segments.size());
  std::uint32_t row_start = 0;

  for (const vorn::Segment& segment : segments) {
    if (segment.control) continue;
    StyleId id = 0;
    std::uint32_t mark = 0;
    if (segment.style) {
      if (segment.style->meta() == nullptr) {
        id = f.styles_.intern(segment.style);
      } else if (auto split = regions::split_region(*segment.style)) {
        // The style is interned without its region, so equal styles in different regions share an
        // id and only the mark tells them apart.
        id = f.styles_.intern(split->second);
        // emplace leaves a known region's entry alone, so it keeps its first index. The mark is
        // that index plus one, since 0 means no region.
        auto [it, added] = f.region_index_.emplace(split->first, to_u32(f.region_ids_.size()));
        if (added) f.region_ids_.push_back(split->first);
        mark = it->second + 1;
      } else {
        id = f.styles_.intern(segment.style);
      }
    }

    std::string_view rest = segment.text;
    std::uint8_t carried = 0;
    const auto add_run = [&](std::string_view piece, std::uint8_t flags) {
      Run run;
      run.start = to_u32(f.text_.size());
      run.len = to_u32(piece.size());
      run.cells = to_u32(vorn::cells::cell_len(piece));
      run.style = id;
      run.flags = flags;
      f.text_.append(piece);
      f.runs_.push_back(run);
      f.record_mark(mark);
    };
    // The piece before a break becomes a run even when empty, so that the break has a run to carry
    // its flag. "a\n\nb" gives "a" with BREAK_AFTER, "" with both flags and "b" with
    // CONTINUES_SEGMENT, on three rows.
    while (true) {
      const std::size_t nl = rest.find('\n');
      if (nl == std::string_view::npos) break;
      add_run(rest.substr(0, nl), carried | Run::BREAK_AFTER);
      f.rows_.emplace_back(row_start, to_u32(f.runs_.size()));
      row_start = to_u32(f.runs_.size());
      carried = Run::CONTINUES_SEGMENT;
      rest.remove_prefix(nl + 1);
    }
    if (!rest.empty()) add_run(rest, carried);
  }

  // Runs after the last break form a final row. With none left, the text ended in a break ("a\n"
  // is one row and sets the flag) or there was no text, which leaves rows_ empty and the flag
  // false.
  if (row_start < f.runs_.size()) {
    f.rows_.emplace_back(row_start, to_u32(f.runs_.size()));
  } else {
    f.ends_with_newline_ = !f.rows_.empty();
  }
  return f;
}

std::span<const Run> Frame::row(std::size_t r) const {
  const auto [first, last] = rows_[r];
  return std::span<const Run>(runs_.data() + first, last - first);
}

std::size_t Frame::row_width(std::size_t r) const {
  std::size_t w = 0;
  for (const Run& run : row(r)) w += run.cells;
  return w;
}

std::size_t Frame::width() const {
  std::size_t w = 0;
  for (std::size_t r = 0; r < rows_.size(); ++r) w = std::max(w, row_width(r));
  return w;
}

std::vector<Cell> Frame::cells(std::size_t r) const {
  const std::span<const Run> runs = row(r);
  std::size_t total = 0;
  for (const Run& run : runs) total += run.cells;
  std::vector<Cell> out;
  out.reserve(total);
  // Index of the last cell of non-zero width, and where pending zero-width
  // text (met before any such cell) begins in the text buffer.
  std::size_t last_visible = NONE;
  std::size_t pending_start = NONE;
  const char* base = text_.data();

  for (const Run& run : runs) {
    const std::string_view text = run_text(run);
    for (const vorn::cells::GraphemeSpan& g : vorn::cells::split_graphemes(text).spans) {
      const std::size_t begin = run.start + g.start;
      const std::size_t end = run.start + g.end;
      if (g.width > 0) {
        // Zero-width text at the row's start goes into the first visible cell; a row with nothing
        // else yields no cells.
        const std::size_t from = pending_start == NONE ? begin : pending_start;
        pending_start = NONE;
        const auto width = static_cast<std::uint8_t>(std::min<std::size_t>(g.width, 255));
        out.push_back(Cell{std::string_view(base + from, end - from), width, run.style});
        last_visible = out.size() - 1;
        // Continuation cells keep vector indexes equal to columns: a character of width 2 at
        // column 4 fills entries 4 and 5.
        for (std::size_t k = 1; k < g.width; ++k) {
          out.push_back(Cell{std::string_view(base + end, 0), 0, run.style});
        }
        continue;
      }
      // Zero-width text joins the last visible cell, not its continuation cells, even from a later
      // run, and so takes that cell's style. Extending the length is enough because a row's runs
      // lie side by side in the buffer.
      if (last_visible != NONE) {
        Cell& cell = out[last_visible];
        const std::size_t cell_end = static_cast<std::size_t>(cell.text.data() - base) + cell.text.size();
        if (cell_end == begin) {
          cell.text = std::string_view(cell.text.data(), cell.text.size() + (end - begin));
        }
      } else if (pending_start == NONE) {
        pending_start = begin;
      }
    }
  }
  return out;
}

std::vector<Change> Frame::diff(const Frame& previous) const {
  std::vector<Change> out;
  const std::size_t rows = std::max(height(), previous.height());
  for (std::size_t r = 0; r < rows; ++r) {
    const std::vector<Cell> mine = r < height() ? cells(r) : std::vector<Cell>();
    const std::vector<Cell> theirs = r < previous.height() ? previous.cells(r) : std::vector<Cell>();
    const std::size_t columns = std::max(mine.size(), theirs.size());
    std::size_t open = NONE;
    for (std::size_t c = 0; c < columns; ++c) {
      // A column that only one frame has counts as different: three columns against five that
      // begin alike give the change [3, 5).
      bool equal = c < mine.size() && c < theirs.size();
      if (equal) {
        const Cell& a = mine[c];
        const Cell& b = theirs[c];
        equal = a.text == b.text && a.width == b.width &&
                styles_equal(styles_.get(a.style), previous.styles_.get(b.style));
      }
      if (!equal && open == NONE) open = c;
      if (equal && open != NONE) {
        out.push_back(Change{r, open, c});
        open = NONE;
      }
    }
    if (open != NONE) out.push_back(Change{r, open, columns});
  }
  return out;
}

std::string Frame::plain() const {
  std::string out;
  out.reserve(text_.size() + rows_.size());
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    if (r > 0) out.push_back('\n');
    for (const Run& run : row(r)) out.append(run_text(run));
  }
  if (ends_with_newline_) out.push_back('\n');
  return out;
}

Frame Frame::merged() const {
  Frame f;
  // Runs keep their style ids and marks, so the tables behind them are copied whole.
  f.styles_ = styles_;
  f.region_ids_ = region_ids_;
  f.region_index_ = region_index_;
  f.placements_ = placements_;
  f.ends_with_newline_ = ends_with_newline_;
  f.text_.reserve(text_.size());
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    const std::uint32_t first = to_u32(f.runs_.size());
    const auto [begin, end] = rows_[r];
    for (std::uint32_t i = begin; i < end; ++i) {
      const Run& run = runs_[i];
      // Empty runs vanish, but their row is still recorded below, so the height stays the same.
      if (run.len == 0) continue;
      const std::uint32_t mark = run_region(i);
      // Once the list has entries it has one per run, so its back belongs to the last run.
      const std::uint32_t last_mark = f.run_regions_.empty() ? 0 : f.run_regions_.back();
      const std::string_view text = run_text(run);
      // The size check keeps a row's first run from joining the row above.
      if (f.runs_.size() > first && f.runs_.back().style == run.style && last_mark == mark) {
        Run& last = f.runs_.back();
        last.len += run.len;
        last.cells += run.cells;
        f.text_.append(text);
        continue;
      }
      // Flags stay 0, as a joined run may span several segments; encode then writes the line
      // breaks outside the styles.
      Run fresh;
      fresh.start = to_u32(f.text_.size());
      fresh.len = run.len;
      fresh.cells = to_u32(vorn::cells::cell_len(text));
      fresh.style = run.style;
      f.text_.append(text);
      f.runs_.push_back(fresh);
      f.record_mark(mark);
    }
    f.rows_.emplace_back(first, to_u32(f.runs_.size()));
  }
  return f;
}

void Frame::flush(std::string& out, std::string_view text, const vorn::Style* style,
                  std::optional<vorn::ColorSystem> color_system) {
  if (style != nullptr && color_system) {
    out.append(style->render(text, color_system));
  } else {
    out.append(text);
  }
}

const StyleTable& Frame::styles_for(std::optional<vorn::ColorSystem> color_system, bool no_color,
                                    StyleTable& storage) const {
  // Without a colour system flush ignores styles, so no copy is needed. Otherwise the result
  // refers to `storage`, which must outlive it.
  if (!no_color || !color_system) return styles_;
  storage = styles_.without_colors();
  return storage;
}

StyleTable StyleTable::without_colors() const {
  StyleTable out;
  out.styles_.reserve(styles_.size());
  // Drops the constructor's entry 0, because the loop copies this table's own; keeping both would
  // shift the ids by one.
  out.styles_.clear();
  for (const auto& s : styles_) {
    out.styles_.push_back(s ? std::optional<vorn::Style>(s->without_color()) : std::nullopt);
  }
  return out;
}

std::string Frame::encode(std::optional<vorn::ColorSystem> color_system, bool no_color) const {
  StyleTable storage;
  const StyleTable& styles = styles_for(color_system, no_color, storage);
  const auto style_of = [&](StyleId id) { return styles.get(id); };
  std::string out;
  out.reserve(text_.size() * 2);
  // Collects a whole segment, breaks included, so that its style renders it in one call: "ab\ncd"
  // lies on two rows but reaches flush as one text.
  std::string pending;
  StyleId current = 0;
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    const bool more = r + 1 < rows_.size() || ends_with_newline_;
    const std::span<const Run> runs = row(r);
    // from_segments gives each row at least one run; rows without runs come from merged.
    if (runs.empty()) {
      if (more) {
        flush(out, pending, style_of(current), color_system);
        pending.clear();
        out.push_back('\n');
      }
      continue;
    }
    for (const Run& run : runs) {
      if (!run.continues_segment()) {
        flush(out, pending, style_of(current), color_system);
        pending.clear();
        current = run.style;
      }
      pending.append(run_text(run));
      if (run.break_after()) pending.push_back('\n');
    }
    // A break that no run carries is not in `pending`, so it is written here, after the styled
    // text.
    if (more && !runs.back().break_after()) {
      flush(out, pending, style_of(current), color_system);
      pending.clear();
      out.push_back('\n');
    }
  }
  flush(out, pending, style_of(current), color_system);
  return out;
}

std::string Frame::encode_span(std::size_t r, std::size_t start, std::size_t end,
                               std::optional<vorn::ColorSystem> color_system,
                               bool no_color) const {
  StyleTable storage;
  const StyleTable& styles = styles_for(color_system, no_color, storage);
  const auto style_of = [&](StyleId id) { return styles.get(id); };
  const std::vector<Cell> row_cells = cells(r);
  std::string out;
  // Columns past the row's end produce nothing, so the tail of a shrunk row gives an empty text.
  if (start >= end || start >= row_cells.size()) return out;
  // A span starting inside a wide character cannot show it, so a space holds that column. Later
  // continuation cells add nothing, as their character already fills them.
  const auto shown = [](const Cell& c) -> std::string_view {
    return c.text.empty() && c.width == 0 ? std::string_view(" ") : c.text;
  };
  StyleId pending_style = row_cells[start].style;
  std::string pending(shown(row_cells[start]));
  const std::size_t stop = std::min(end, row_cells.size());
  for (std::size_t c = start + 1; c < stop; ++c) {
    const Cell& cell = row_cells[c];
    const bool continuation = cell.text.empty() && cell.width == 0;
    // Under `no_color` different ids may have equal styles; comparing values writes such cells
    // together.
    if (!styles_equal(style_of(cell.style), style_of(pending_style))) {
      flush(out, pending, style_of(pending_style), color_system);
      pending.assign(shown(cell));
      pending_style = cell.style;
    } else if (!continuation) {
      pending.append(cell.text);
    } else if (pending.empty()) {
      pending.push_back(' ');
    }
  }
  flush(out, pending, style_of(pending_style), color_system);
  return out;
}

}  // namespace vorn_ext::frame
