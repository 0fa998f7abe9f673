/*
 * Turns two texts, decoded terminal output or a finished diff into the rows of a drawn diff. The
 * factories all end in one that stores the lines, the ops and whether each side lacks its final
 * newline. For drawing, the ops are grouped into hunks, each hunk is cut into runs of one kind,
 * and rows are made from the runs. Rows are either collected into blocks, which measuring and
 * drawing under a height need, or made one at a time and streamed. Both ways share the run
 * cutting, the row maker and the option handling, and have to show the same result.
 */
#include "vorn_ext/diff/view.h"

#include <algorithm>
#include <optional>
#include <span>

#include "vorn/ansi.h"
#include "vorn/console.h"
#include "vorn/theme.h"
#include "vorn_ext/event.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::diff {

namespace {

// Removes at most one line feed and then at most one carriage return, in that order: "a\r\n"
// becomes "a", "a\n\n" becomes "a\n". A carriage return at the end goes even when no line feed
// followed it.
std::string_view strip_terminator(std::string_view piece) {
  if (!piece.empty() && piece.back() == '\n') piece.remove_suffix(1);
  if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
  return piece;
}

// A plain line as drawn: the text is the caller's (a file, a test's output),
// so a control character in it (ESC, C1) is shown in its visible form rather
// than handed to the terminal; a line without any is taken as it is.
vorn::Text shown_line(std::string_view piece) {
  const std::string_view line = strip_terminator(piece);
  if (!sanitize::has_terminal_controls(line)) return vorn::Text(line);
  return vorn::Text(sanitize::sanitize_terminal_controls(line));
}

// Only the last piece decides: {"a\n", "b"} lacks its newline, {"a\n"} does not. No pieces at all
// means an empty text, which lacks nothing.
bool missing_newline(const std::vector<std::string>& compared) {
  return !compared.empty() && (compared.back().empty() || compared.back().back() != '\n');
}

// The views borrow from `a` and `b`, so no line is copied for the comparison.
std::vector<Op> diff_strings(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::vector<std::string_view> av(a.begin(), a.end()), bv(b.begin(), b.end());
  return diff_slices(av, bv);
}

// Compares how two lines look rather than how their spans are stored, by matching their reduced
// segments in text, control and style.
bool same_signature(const vorn::Text& a, const vorn::Text& b) {
  const std::vector<vorn::Segment> sa = signature(a), sb = signature(b);
  if (sa.size() != sb.size()) return false;
  for (std::size_t i = 0; i < sa.size(); ++i) {
    if (sa[i].text != sb[i].text || sa[i].control != sb[i].control || sa[i].style != sb[i].style) return false;
  }
  return true;
}

// Built on first use and then shared. It is the default theme, not a console's, so whether a line
// counts as restyled does not depend on where it is drawn.
const vorn::Theme& plain_theme() {
  static const vorn::Theme theme = vorn::Theme::default_theme();
  return theme;
}

}  // namespace

// The compared pieces keep their terminators and control characters; only the shown lines are
// stripped and cleaned. Two lines can therefore differ and still look alike, such as "a\r\n" and
// "a\n".
DiffView DiffView::make(std::string_view old_text, std::string_view new_text) {
  std::vector<std::string> a = split_lines(old_text), b = split_lines(new_text);
  // A text without any control character (line feeds and tabs aside) is
  // read once, not line by line.
  auto display = [](const std::vector<std::string>& pieces, std::string_view text) {
    const bool clean = !sanitize::has_terminal_controls(text);
    std::vector<vorn::Text> out;
    out.reserve(pieces.size());
    for (const std::string& p : pieces) {
      if (clean) out.emplace_back(strip_terminator(p));
      else out.push_back(shown_line(p));
    }
    return out;
  };
  return from_parts(display(a, old_text), display(b, new_text), a, b, false);
}

DiffView DiffView::ansi(std::string_view old_text, std::string_view new_text) {
  auto decode = [](std::string_view text, std::vector<vorn::Text>& shown, std::vector<std::string>& compared) {
    // One decoder serves a whole text, so any state it holds carries from line to line, and the
    // other side starts with a fresh one.
    vorn::AnsiDecoder decoder;
    for (const std::string& piece : split_lines(text)) {
      vorn::Text t = decoder.decode_line(strip_terminator(piece));
      // The key holds the text without its styling, so a line whose colours alone changed compares
      // as equal and is left for from_parts to mark as Restyled.
      std::string key = t.plain();
      // The line feed is put back because the missing-newline check reads it from the last key. A
      // carriage return before it is not, so here, unlike in make, "a\r\n" and "a\n" compare as
      // equal. back() needs a non-empty piece, which split_lines has to provide.
      if (piece.back() == '\n') key.push_back('\n');
      shown.push_back(std::move(t));
      compared.push_back(std::move(key));
    }
  };
  std::vector<vorn::Text> a, b;
  std::vector<std::string> ac, bc;
  decode(old_text, a, ac);
  decode(new_text, b, bc);
  return from_parts(std::move(a), std::move(b), ac, bc, true);
}

// Computes the ops from the compared strings, and for decoded text goes over the equal stretches
// again to separate lines whose style changed. The shown and compared lists of a side must run in
// parallel, since ops found on one index the other.
DiffView DiffView::from_parts(std::vector<vorn::Text> old_lines, std::vector<vorn::Text> new_lines,
                              const std::vector<std::string>& old_compared,
                              const std::vector<std::string>& new_compared, bool ansi) {
  std::vector<ViewOp> ops;
  for (const Op& op : diff_strings(old_compared, new_compared)) {
    ops.push_back({op.old(), Tag(op.tag), op.new_range()});
  }
  DiffView view = from_ops(std::move(old_lines), std::move(new_lines), std::move(ops), old_compared, new_compared);
  if (!ansi) return view;
  std::vector<ViewOp> split;
  for (const ViewOp& op : view.ops_) {
    if (op.tag != Tag::Equal) {
      split.push_back(op);
      continue;
    }
    // The shorter side bounds the walk, so every index pair stays inside both ranges.
    const std::size_t n = std::min(op.old.second - op.old.first, op.new_.second - op.new_.first);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t a = op.old.first + k, b = op.new_.first + k;
      // A pair outside the stored lines cannot be compared and stays Equal.
      const Tag tag = (a < view.old_lines_.size() && b < view.new_lines_.size() &&
                       !same_signature(view.old_lines_[a], view.new_lines_[b]))
                          ? Tag::Restyled
                          : Tag::Equal;
      if (!split.empty() && split.back().tag == tag && split.back().old.second == a && split.back().new_.second == b) {
        ++split.back().old.second;
        ++split.back().new_.second;
      } else {
        split.push_back({{a, a + 1}, tag, {b, b + 1}});
      }
    }
  }
  view.ops_ = std::move(split);
  return view;
}

// The ops are stored without being checked against the lines; hunk_runs does the limiting when
// rows are made. Only the last entry of each compared list matters here, so a caller may pass just
// that one.
DiffView DiffView::from_ops(std::vector<vorn::Text> old_lines, std::vector<vorn::Text> new_lines,
                            std::vector<ViewOp> ops, const std::vector<std::string>& old_compared,
                            const std::vector<std::string>& new_compared) {
  DiffView view;
  view.old_lines_ = std::move(old_lines);
  view.new_lines_ = std::move(new_lines);
  view.ops_ = std::move(ops);
  view.old_missing_newline_ = missing_newline(old_compared);
  view.new_missing_newline_ = missing_newline(new_compared);
  return view;
}

DiffView DiffView::from_diff(const TextDiff& diff) {
  auto display = [](const std::vector<std::string_view>& lines) {
    std::vector<vorn::Text> out;
    out.reserve(lines.size());
    for (std::string_view l : lines) out.push_back(shown_line(l));
    return out;
  };
  // Whether a side lacks its final newline is read from its last line alone.
  auto last = [](const std::vector<std::string_view>& lines) {
    return lines.empty() ? std::vector<std::string>() : std::vector<std::string>{std::string(lines.back())};
  };
  std::vector<ViewOp> ops;
  // The ops of the diff are taken over as they are; nothing is compared again here.
  for (const Op& op : diff.ops) ops.push_back({op.old(), Tag(op.tag), op.new_range()});
  const std::vector<std::string_view> old_lines = diff.old_lines(), new_lines = diff.new_lines();
  DiffView view = from_ops(display(old_lines), display(new_lines), std::move(ops), last(old_lines), last(new_lines));
  view.context = diff.context;
  return view;
}

DiffView& DiffView::titles(std::string old_title, std::string new_title) {
  title_pair = std::pair(std::move(old_title), std::move(new_title));
  return *this;
}

std::tuple<std::size_t, std::size_t, std::size_t> DiffView::stats() const {
  std::size_t added = 0, removed = 0, restyled = 0;
  // A reversed range counts as empty instead of wrapping around: {5, 3} gives 0.
  auto len = [](Range r) { return r.second > r.first ? r.second - r.first : 0; };
  for (const ViewOp& op : ops_) {
    if (op.tag == Tag::Insert) added += len(op.new_);
    if (op.tag == Tag::Delete) removed += len(op.old);
    // A restyled line exists on both sides and is counted once, by its old side.
    if (op.tag == Tag::Restyled) restyled += len(op.old);
  }
  return {added, removed, restyled};
}

// Restyled lines make the view unequal although their text is the same. A view without ops is
// equal.
bool DiffView::is_equal() const {
  return std::all_of(ops_.begin(), ops_.end(), [](const ViewOp& op) { return op.tag == Tag::Equal; });
}

std::vector<std::size_t> DiffView::style_changed_lines() const {
  std::vector<std::size_t> out;
  for (const ViewOp& op : ops_)
    if (op.tag == Tag::Restyled)
      for (std::size_t i = op.new_.first; i < op.new_.second; ++i) out.push_back(i + 1);
  return out;
}

namespace {

constexpr std::size_t NONE = static_cast<std::size_t>(-1);

// A run of a hunk's rows of one kind over consecutive lines: context rows
// show both sides' lines from old_start and new_start, removed rows the old
// side's, added rows the new side's, and a restyled run `count` pairs of an
// old row and a new row.
struct RowRun {
  RowKind kind = RowKind::Context;
  std::size_t old_start = 0, new_start = 0, count = 0;
};

// The runs of a hunk's rows in order, none empty.
void hunk_runs(const BlockSource& source, const Group& group, std::vector<RowRun>& runs) {
  // Callers pass the same vector for hunk after hunk, so only its contents are dropped and its
  // storage is reused.
  runs.clear();
  const std::size_t old_count = source.old_count, new_count = source.new_count;
  for (const GroupPiece& piece : group) {
    // Ranges are read within the lines, so ops that do not fit the lines
    // draw less rather than reading outside them.
    const std::size_t os = std::min(piece.old.first, old_count), oe = std::clamp(piece.old.second, os, old_count);
    // std::clamp needs its lower bound not to exceed the upper one, which the min before it
    // ensures. With 10 lines, a range {8, 12} is cut to 8-10 and draws two rows; a reversed range
    // becomes empty.
    const std::size_t ns = std::min(piece.new_.first, new_count), ne = std::clamp(piece.new_.second, ns, new_count);
    // Context and restyled rows need a line on both sides, so the shorter side sets the count.
    RowRun run{RowKind::Context, os, ns, std::min(oe - os, ne - ns)};
    // `index` points into the same ops that line_groups was given, one item per op in the same
    // order.
    switch (source.ops[piece.index].tag) {
      case Tag::Equal:
        break;
      case Tag::Delete:
        run = {RowKind::Removed, os, ns, oe - os};
        break;
      case Tag::Insert:
        run = {RowKind::Added, os, ns, ne - ns};
        break;
      case Tag::Restyled:
        // One run stands for both rows of each pair; each_row turns it into an old and a new row,
        // and line_blocks reserves two rows per line for it.
        run.kind = RowKind::RestyledOld;
        break;
    }
    // Besides drawing nothing, an empty run between removed and added ones would keep
    // draw_hunk_rows from pairing them.
    if (run.count) runs.push_back(run);
  }
}

// The rows a run holds, in order, each as its kind and the 0-based line it
// shows on each side (NONE for a side it does not show).
template <class Put>
void each_row(const RowRun& run, Put&& put) {
  for (std::size_t k = 0; k < run.count; ++k) {
    switch (run.kind) {
      case RowKind::Context:
        put(RowKind::Context, run.old_start + k, run.new_start + k);
        break;
      case RowKind::Removed:
        put(RowKind::Removed, run.old_start + k, NONE);
        break;
      case RowKind::Added:
        put(RowKind::Added, NONE, run.new_start + k);
        break;
      case RowKind::RestyledOld:
      case RowKind::RestyledNew:
        // The old row comes directly before its new row; the side-by-side drawing relies on this
        // to hold the first until the second arrives.
        put(RowKind::RestyledOld, run.old_start + k, NONE);
        put(RowKind::RestyledNew, NONE, run.new_start + k);
        break;
    }
  }
}


// Spans from the start of the first piece to the end of the last on each side. The group must not
// be empty.
std::string group_header(const Group& group) {
  return hunk_header(group.front().old.first, group.back().old.second, group.front().new_.first,
                     group.back().new_.second);
}

// Makes the rows of line_blocks: a context row shows the new side's line with
// both numbers, a removed or restyled old row the old side's.
class RowMaker {
 public:
  // Both arguments are kept by reference and must outlive the maker. Links are made only when the
  // pointer is set and the function it points to is not empty.
  RowMaker(const BlockSource& source, const std::shared_ptr<const LineLink>& line_link)
      : source_(source), line_link_(line_link), linked_(line_link && *line_link) {}

  // Expects a freshly constructed row, since only the fields of the shown side are written. The
  // index of the other side may be NONE, except for a context row, which needs both.
  void make(Row& r, RowKind kind, std::size_t old_index, std::size_t new_index) const {
    const bool old_side = kind == RowKind::Removed || kind == RowKind::RestyledOld;
    const Side side = old_side ? Side::Old : Side::New;
    const std::size_t i = old_side ? old_index : new_index;
    if (old_side) r.old_number = i + 1;
    else r.new_number = i + 1;
    if (source_.view) r.view = source_.view(side, i);
    // A view spares the copy of the line. Without a view function, or when the view is empty, the
    // text is fetched instead.
    if (r.view.empty()) r.text = source_.line(side, i);
    r.kind = kind;
    // Links receive the line number counted from 1, and for a context row that of the new side.
    if (linked_) r.link = (*line_link_)(side, i + 1);
    // Only the last line of a side can carry the mark: with 5 lines it is index 4. A context row
    // goes by the new side's flag alone.
    r.no_newline = old_side ? source_.old_missing_newline && i + 1 == source_.old_count
                            : source_.new_missing_newline && i + 1 == source_.new_count;
    if (kind == RowKind::Context) r.old_number = old_index + 1;
  }

 private:
  const BlockSource& source_;
  const std::shared_ptr<const LineLink>& line_link_;
  bool linked_;
};

// The lines of consecutive runs of one kind, one after another.
class RunLines {
 public:
  explicit RunLines(std::span<const RowRun> runs) : runs_(runs) {}
  // The next row's line on its side.
  std::size_t next() {
    while (at_ == runs_[run_].count) {
      ++run_;
      at_ = 0;
    }
    const RowRun& r = runs_[run_];
    const std::size_t k = at_++;
    return r.kind == RowKind::Added ? r.new_start + k : r.old_start + k;
  }

 private:
  std::span<const RowRun> runs_;
  std::size_t run_ = 0, at_ = 0;
};

// Counts one row per line, which holds for the removed and added runs it is called with; a
// restyled run would need two.
std::size_t rows_of(std::span<const RowRun> runs) {
  std::size_t n = 0;
  for (const RowRun& r : runs) n += r.count;
  return n;
}

// Draws a hunk's rows as they are made: `row(row)` for the unified drawing,
// `pair(left, right)` for side by side (either may be null), pairing each run
// of removed rows with the added rows right after it as emphasize and the
// side-by-side drawing pair them.
template <class Draw>
void draw_hunk_rows(const RowMaker& maker, const BlockSource& source, std::span<const RowRun> runs, bool emphasis,
                    bool side_by_side, Draw&& draw) {
  std::optional<Row> left, right;  // each row made in its place
  auto make = [&](std::optional<Row>& r, RowKind kind, std::size_t o, std::size_t n) -> Row& {
    // emplace replaces the previous row with a fresh one, so a row must be fully drawn before the
    // next is made in the same place.
    maker.make(r.emplace(), kind, o, n);
    return *r;
  };
  // Emphasis for added rows, found while the removed rows are drawn. The ranges lie in one flat
  // list and each entry ends where the next begins: 2 ranges for row 0 and 1 for row 2 give the
  // entries {0, 0} and {2, 2} over a list of 3.
  Ranges kept_ranges;
  std::vector<std::pair<std::size_t, std::size_t>> kept;  // place in the added run, start in kept_ranges
  for (std::size_t i = 0; i < runs.size();) {
    const RowKind kind = runs[i].kind;
    if (kind != RowKind::Removed && kind != RowKind::Added) {
      each_row(runs[i], [&](RowKind k, std::size_t o, std::size_t n) {
        if (!side_by_side) return draw.row(make(left, k, o, n));
        if (k == RowKind::Context) {
          Row& both = make(left, k, o, n);
          // A context row fills both columns from the same row object.
          draw.pair(&both, &both);
        } else if (k == RowKind::RestyledOld) {
          // Only made here; it stays in `left` until its new row follows and the two are drawn as
          // a pair.
          make(left, k, o, n);
        } else {
          draw.pair(&*left, &make(right, k, o, n));
        }
      });
      ++i;
      continue;
    }
    std::size_t removed_end = i;
    while (removed_end < runs.size() && runs[removed_end].kind == RowKind::Removed) ++removed_end;
    std::size_t added_end = removed_end;
    while (added_end < runs.size() && runs[added_end].kind == RowKind::Added) ++added_end;
    const std::span<const RowRun> removed = runs.subspan(i, removed_end - i),
                                  added = runs.subspan(removed_end, added_end - removed_end);
    // Either count may be zero: when the stretch begins with added runs, the removed span is
    // empty.
    const std::size_t nr = rows_of(removed), na = rows_of(added);
    RunLines removed_lines(removed), added_lines(added);
    if (side_by_side) {
      // The longer side sets the number of pairs, and the shorter one passes null for the rest: 3
      // removed and 1 added give one full pair, then two with only a left row.
      for (std::size_t k = 0; k < std::max(nr, na); ++k) {
        Row* l = k < nr ? &make(left, RowKind::Removed, removed_lines.next(), NONE) : nullptr;
        Row* r = k < na ? &make(right, RowKind::Added, NONE, added_lines.next()) : nullptr;
        if (emphasis && l && r) pair_emphasis(row_plain(*l), row_plain(*r), l->emphasis, r->emphasis);
        draw.pair(l, r);
      }
    } else {
      // A removed row's emphasis is worked out as it is drawn, from its
      // partner's line, and the partner's kept for its turn.
      kept.clear();
      kept_ranges.clear();
      // A second cursor over the added runs, because `added_lines` must still stand at the start
      // when the added rows are drawn.
      RunLines partners(added);
      Ranges added_ranges;
      for (std::size_t k = 0; k < nr; ++k) {
        Row& row = make(left, RowKind::Removed, removed_lines.next(), NONE);
        if (emphasis && k < na) {
          const std::size_t j = partners.next();
          std::string_view added_plain;
          // Declared outside the branch that fills it, because `added_plain` then points into this
          // text and must stay valid until the emphasis is worked out.
          std::optional<vorn::Text> made;
          if (source.view) added_plain = source.view(Side::New, j);
          if (added_plain.empty()) added_plain = made.emplace(source.line(Side::New, j)).plain();
          if (pair_emphasis(row_plain(row), added_plain, row.emphasis, added_ranges)) {
            kept.push_back({k, kept_ranges.size()});
            kept_ranges.insert(kept_ranges.end(), added_ranges.begin(), added_ranges.end());
          }
        }
        draw.row(row);
      }
      std::size_t next_kept = 0;
      for (std::size_t k = 0; k < na; ++k) {
        Row& row = make(left, RowKind::Added, NONE, added_lines.next());
        // Entries were stored in ascending order of place, so one cursor moving forward finds them
        // all.
        if (next_kept < kept.size() && kept[next_kept].first == k) {
          const std::size_t from = kept[next_kept].second;
          const std::size_t to = next_kept + 1 < kept.size() ? kept[next_kept + 1].second : kept_ranges.size();
          row.emphasis.assign(kept_ranges.begin() + from, kept_ranges.begin() + to);
          ++next_kept;
        }
        draw.row(row);
      }
    }
    // Continues after the whole stretch; at least one run was consumed, so the loop always
    // advances.
    i = added_end;
  }
}

}  // namespace

// Builds one item per op, in order, so that a piece's index still leads back to its op. Only Equal
// counts as unchanged, so restyled lines open hunks just as inserted and deleted ones do.
std::vector<Group> line_groups(std::span<const ViewOp> ops, std::size_t context) {
  std::vector<GroupItem> items;
  items.reserve(ops.size());
  for (const ViewOp& op : ops) items.push_back({op.old, op.tag == Tag::Equal, op.new_});
  return group_ranges(items, context);
}

std::vector<Block> line_blocks(const BlockSource& source, std::size_t context,
                               const std::shared_ptr<const LineLink>& line_link, bool emphasis) {
  const RowMaker maker(source, line_link);
  std::vector<Block> blocks;
  std::vector<RowRun> runs;
  for (const Group& group : line_groups(source.ops, context)) {
    hunk_runs(source, group, runs);
    Block& block = blocks.emplace_back();
    block.header = group_header(group);
    std::size_t rows = 0;
    // Counted in rows, not lines: 3 context lines and 2 restyled ones need 3 + 4 = 7.
    for (const RowRun& r : runs) rows += (r.kind == RowKind::RestyledOld ? 2 : 1) * r.count;
    // Rows are large: each is made in its place, once the block has room for all.
    block.rows.reserve(rows);
    for (const RowRun& r : runs)
      each_row(r, [&](RowKind kind, std::size_t o, std::size_t n) { maker.make(block.rows.emplace_back(), kind, o, n); });
    // Runs after all rows of the hunk exist, since a removed row is matched with an added row
    // further down.
    if (emphasis) emphasize(block.rows);
  }
  return blocks;
}

namespace {

// The drawing's options at these render options: under overflow "ignore"
// (soft wrapping) the unified layout leaves its rows whole for the terminal
// to wrap; side by side, each column still fits its half.
RenderOptions at_options(RenderOptions render_options, const vorn::ConsoleOptions& options) {
  render_options.whole =
      render_options.layout == DiffLayout::Unified && options.overflow == vorn::Overflow::Ignore;
  return render_options;
}

}  // namespace

// Draws without building the blocks first, holding one or two rows at a time. It goes over the
// hunks twice, because the stream has to know the gutter's width before its first row.
void stream_line_blocks(const vorn::Console& console, const vorn::ConsoleOptions& options, const BlockSource& source,
                        std::size_t context, const std::shared_ptr<const LineLink>& line_link, bool emphasis,
                        const RenderOptions& given, vorn::SegmentSink& sink) {
  if (options.max_width == 0 || (options.height && *options.height == 0)) return;
  const RenderOptions render_options = at_options(given, options);
  const std::vector<Group> groups = line_groups(source.ops, context);
  if (groups.empty() || options.height) {
    // An empty diff needs the "no differences" banner and a height needs the finished lines to
    // cut, so both take the block path. It receives the options as given and adjusts them itself.
    stream_blocks(console, options, line_blocks(source, context, line_link, emphasis), given, sink);
    return;
  }
  // The gutter's width comes from the largest line number shown.
  std::vector<RowRun> runs;
  std::size_t largest = 0;
  for (const Group& group : groups) {
    hunk_runs(source, group, runs);
    for (const RowRun& r : runs) {
      if (r.kind != RowKind::Added) largest = std::max(largest, r.old_start + r.count);
      if (r.kind != RowKind::Removed) largest = std::max(largest, r.new_start + r.count);
    }
  }
  std::size_t digits = 1;
  // Each division by ten adds a digit: 100, 10, 1 gives 3. With no number shown the width stays at
  // 1.
  for (; largest >= 10; largest /= 10) ++digits;

  const RowMaker maker(source, line_link);
  const bool side_by_side = render_options.layout != DiffLayout::Unified;
  RowStream stream(console, render_options, options.max_width, digits, sink);
  for (const Group& group : groups) {
    // The runs are worked out again rather than stored from the first pass, so only one hunk's
    // runs are held at a time.
    hunk_runs(source, group, runs);
    stream.header(group_header(group));
    draw_hunk_rows(maker, source, runs, emphasis, side_by_side, stream);
  }
}

// The source reads from this view through the captured `this`, so it must not outlive it. The last
// member is left empty, meaning there is no view function and rows fetch their text through the
// line function.
BlockSource DiffView::block_source() const {
  return BlockSource{ops_, old_lines_.size(), new_lines_.size(), old_missing_newline_, new_missing_newline_,
                     [this](Side side, std::size_t i) { return side == Side::Old ? old_lines_[i] : new_lines_[i]; },
                     {}};
}

std::vector<Block> DiffView::blocks() const { return line_blocks(block_source(), context, line_link, emphasis); }

std::vector<vorn::Segment> draw_blocks(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                       const std::vector<Block>& blocks, const RenderOptions& given) {
  if (options.max_width == 0 || (options.height && *options.height == 0)) return {};
  const RenderOptions render_options = at_options(given, options);
  vorn::Lines lines;
  if (blocks.empty()) {
    lines = banner("no differences", style(console, "diff.line_number"), options.max_width);
  } else {
    lines = render(console, blocks, render_options, options.max_width);
  }
  // The height cuts finished lines from the end, titles and headers counting like any other line.
  if (options.height && lines.size() > *options.height) lines.resize(*options.height);
  return event::flatten(std::move(lines));
}

void stream_blocks(const vorn::Console& console, const vorn::ConsoleOptions& options,
                   const std::vector<Block>& blocks, const RenderOptions& render_options, vorn::SegmentSink& sink) {
  if (options.max_width == 0 || (options.height && *options.height == 0)) return;
  if (blocks.empty() || options.height) {
    std::vector<vorn::Segment> all = draw_blocks(console, options, blocks, render_options);
    // The sink is not called at all when there is nothing to write.
    if (!all.empty()) sink.write(all);
    return;
  }
  render_stream(console, blocks, at_options(render_options, options), options.max_width, sink);
}

vorn::Measurement measure_blocks(const vorn::ConsoleOptions& options, const std::vector<Block>& blocks,
                                 const RenderOptions& render_options) {
  // Used when there are no blocks; the maximum equals the 14 characters of "no differences".
  std::pair<std::size_t, std::size_t> m{1, 14};
  if (!blocks.empty()) m = diff::measure(blocks, render_options);
  vorn::Measurement out;
  // The maximum is limited first and the minimum then limited by it, so the two cannot cross: {20,
  // 90} at width 15 gives 15 and 15.
  out.maximum = std::min(m.second, options.max_width);
  out.minimum = std::min(m.first, out.maximum);
  return out;
}

std::vector<vorn::Segment> DiffView::vorn_render(const vorn::Console& console,
                                                 const vorn::ConsoleOptions& options) const {
  // Checked before the blocks are built, which would be wasted work when nothing can be shown.
  if (options.max_width == 0 || (options.height && *options.height == 0)) return {};
  return draw_blocks(console, options, blocks(), RenderOptions{title_pair, layout, line_numbers, wrap});
}

void DiffView::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                  vorn::SegmentSink& sink) const {
  stream_line_blocks(console, options, block_source(), context, line_link, emphasis,
                     RenderOptions{title_pair, layout, line_numbers, wrap}, sink);
}

// Builds all blocks just to measure them, so its cost grows with the size of the diff.
vorn::Measurement DiffView::measure(const vorn::Console&, const vorn::ConsoleOptions& options) const {
  return measure_blocks(options, blocks(), RenderOptions{title_pair, layout, line_numbers, wrap});
}

std::vector<vorn::Text> text_lines(const vorn::Text& text) {
  std::vector<vorn::Text> out;
  const std::string& plain = text.plain();
  if (plain.empty()) return out;
  std::vector<std::size_t> cuts;
  for (std::size_t i = 0; i < plain.size(); ++i)
    if (plain[i] == '\n' && i + 1 < plain.size()) cuts.push_back(i + 1);
  for (vorn::Text& piece : text.divide(cuts)) {
    const std::string& p = piece.plain();
    // The length to drop is settled before cropping, because `p` refers to the piece's own text,
    // which the crop changes.
    std::size_t drop = 0;
    if (p.size() > drop && p[p.size() - 1 - drop] == '\n') ++drop;
    if (p.size() > drop && p[p.size() - 1 - drop] == '\r') ++drop;
    if (drop > 0) piece.right_crop(drop);
    out.push_back(std::move(piece));
  }
  return out;
}

// Reduces a line to what it looks like: style names are resolved through the default theme, empty
// segments are dropped and the rest is simplified. The empty ones go first so that they cannot
// stand between two segments that would otherwise merge.
std::vector<vorn::Segment> signature(const vorn::Text& line) {
  const vorn::Theme& theme = plain_theme();
  vorn::StyleResolver resolve = [&theme](const vorn::StyleType& s) { return theme.get_style_or_null(s); };
  std::vector<vorn::Segment> segments = line.render(resolve, vorn::Style());
  std::erase_if(segments, [](const vorn::Segment& s) { return s.text.empty(); });
  return vorn::Segment::simplify(segments);
}

}  // namespace vorn_ext::diff
