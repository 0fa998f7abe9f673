#include "vorn_ext/diff/patch_view.h"

#include <algorithm>
#include <map>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/utf8.h"
#include "vorn_ext/diagnostic/diagnostic.h"
#include "vorn_ext/diff/links.h"
#include "vorn_ext/diff/source.h"
#include "vorn_ext/event.h"
#include "vorn_ext/layout/overflow.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::diff {

namespace {

using layout::overflow::fit_segments;
using layout::overflow::OverflowPolicy;
using sanitize::sanitize_single_line;

__extension__ typedef unsigned __int128 Wide;

uint64_t ceil_div(Wide a, Wide b) { return static_cast<uint64_t>((a + b - 1) / b); }

std::string plural(uint64_t n, std::string_view word, std::string_view tail) {
  std::string out = std::to_string(n) + " " + std::string(word);
  if (n != 1) out += "s";
  out += tail;
  return out;
}

// The files of a view, held parsed or as the sections of its text.
struct Files {
  const PatchView& view;
  std::size_t size() const { return view.sections() ? view.sections()->size() : view.patch.files.size(); }
  const FilePatch& operator[](std::size_t i) const {
    return view.sections() ? (*view.sections())[i].file : view.patch.files[i];
  }
};

// The directory tree of the display paths. Directories live in one arena and
// refer to each other by index, so a path of any depth costs no recursion.
struct Dir {
  std::map<std::string, std::size_t> dirs;  // name -> index, in byte order
  std::vector<std::size_t> files;           // in input order
};

struct Glyphs {
  std::string_view branch, last, cont, blank;
};

std::string file_label(const FilePatch& f, std::string_view name) {
  const std::string status(status_name(f.status));
  switch (f.status) {
    case FileStatus::Added:
    case FileStatus::Deleted:
      return std::string(name) + " (" + status + ")";
    case FileStatus::Renamed:
    case FileStatus::Copied:
      if (f.old_path) return std::string(name) + " (" + status + " from " + sanitize_single_line(*f.old_path) + ")";
      return std::string(name);
    case FileStatus::Modified:
    case FileStatus::Binary:
      if (f.old_mode && f.new_mode && *f.old_mode != *f.new_mode)
        return std::string(name) + " (mode " + sanitize_single_line(*f.new_mode) + ")";
      return std::string(name);
  }
  return std::string(name);
}

// The label of a file's row: the last part of its display path.
std::string file_label(const FilePatch& f) {
  const std::string path = sanitize_single_line(f.display_path());
  const std::size_t slash = path.rfind('/');
  return file_label(f, slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1));
}

std::vector<Dir> build_tree(const Files& files) {
  std::vector<Dir> arena(1);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string path = sanitize_single_line(files[i].display_path());
    std::size_t at = 0, start = 0;
    for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
      std::string part = path.substr(start, slash - start);
      auto found = arena[at].dirs.find(part);
      if (found == arena[at].dirs.end()) {
        arena.emplace_back();
        found = arena[at].dirs.emplace(std::move(part), arena.size() - 1).first;
      }
      at = found->second;
    }
    arena[at].files.push_back(i);
  }
  return arena;
}

// The rows of the tree, depth first, each handed to `row(prefix, label,
// file)` (a directory's with no file): in each directory its
// sub-directories in name order, then its files in input order. A directory
// with no files and a single sub-directory is merged into that one's row
// ("a/b/c/").
template <typename Row>
void walk(const std::vector<Dir>& arena, const Files& files, const Glyphs& g, Row&& row) {
  struct Frame {
    std::size_t dir;
    std::string prefix;
    std::vector<std::pair<const std::string*, std::size_t>> subdirs;
    std::size_t next = 0;
  };
  auto frame = [&arena](std::size_t dir, std::string prefix) {
    Frame f{dir, std::move(prefix), {}, 0};
    for (const auto& [name, index] : arena[dir].dirs) f.subdirs.emplace_back(&name, index);
    return f;
  };
  std::vector<Frame> stack;
  stack.push_back(frame(0, ""));
  while (!stack.empty()) {
    Frame& top = stack.back();
    const Dir& dir = arena[top.dir];
    const std::size_t total = top.subdirs.size() + dir.files.size();
    if (top.next == total) {
      stack.pop_back();
      continue;
    }
    const std::size_t i = top.next++;
    const bool last = i + 1 == total;
    const std::string prefix = top.prefix + std::string(last ? g.last : g.branch);
    if (i < top.subdirs.size()) {
      std::string label = *top.subdirs[i].first + "/";
      std::size_t d = top.subdirs[i].second;
      while (arena[d].files.empty() && arena[d].dirs.size() == 1) {
        label += arena[d].dirs.begin()->first + "/";
        d = arena[d].dirs.begin()->second;
      }
      row(prefix, label, static_cast<const FilePatch*>(nullptr));
      std::string inner = top.prefix + std::string(last ? g.blank : g.cont);
      stack.push_back(frame(d, std::move(inner)));  // `top` is not used after this
    } else {
      const FilePatch& file = files[dir.files[i - top.subdirs.size()]];
      row(prefix, file_label(file), &file);
    }
  }
}

// The styles of the lines about files, looked up once a drawing.
struct FileStyles {
  explicit FileStyles(const vorn::Console& console)
      : number(style(console, "diff.line_number")),
        header(style(console, "diff.header")),
        hunk(style(console, "diff.hunk")),
        added(style(console, "diff.added")),
        removed(style(console, "diff.removed")) {}
  vorn::Style number, header, hunk, added, removed;
};

// counts, in styles looked up before.
std::vector<vorn::Segment> file_counts(const FileStyles& styles, const FilePatch& file, uint64_t bar_width,
                                       uint64_t largest) {
  std::vector<vorn::Segment> out;
  if (file.binary) {
    out.emplace_back("binary", styles.number);
    return out;
  }
  const vorn::Style &added = styles.added, &removed = styles.removed;
  out.emplace_back("+" + std::to_string(file.additions), added);
  out.emplace_back(" ");
  out.emplace_back("-" + std::to_string(file.deletions), removed);
  const Wide change = Wide(file.additions) + file.deletions;
  if (bar_width == 0 || change == 0) return out;
  const uint64_t length = std::min(bar_width, ceil_div(Wide(bar_width) * change, largest == 0 ? 1 : largest));
  uint64_t plus = std::min(length, ceil_div(Wide(file.additions) * length, change));
  if (file.deletions > 0 && plus >= length) plus = length - 1;
  out.emplace_back(" ");
  if (plus > 0) out.emplace_back(std::string(plus, '+'), added);
  if (length > plus) out.emplace_back(std::string(length - plus, '-'), removed);
  return out;
}

// A line about files (a tree row, a file's header) handed to the sink as
// inert runs when it fits the width: then fit_segments keeps it whole, and
// trim_end only drops its trailing blanks and merges neighbours of equal
// style, which is done here on its runs. Only for lines whose text is
// printable ASCII but for the first `glyphs` segments (the tree's own
// drawing characters), none a link; any other line is fitted as segments.
class FittedRuns {
 public:
  bool put(const std::vector<vorn::Segment>& segs, std::size_t glyphs, std::size_t width, bool& first,
           vorn::SegmentSink& sink) {
    text_.clear();
    runs_.clear();
    std::size_t cells = 0;
    for (std::size_t i = 0; i < segs.size(); ++i) {
      const vorn::Segment& s = segs[i];
      if (s.control || (s.style && s.style->link())) return false;
      if (s.text.empty()) continue;
      if (i < glyphs) cells += vorn::cells::cell_len(s.text);
      else if (vorn::utf8::printable_ascii(s.text)) cells += s.text.size();
      else return false;
      if (cells > width) return false;
      // The text layout gives a piece of no style the null style.
      static const vorn::Style NULL_STYLE;
      const vorn::Style* style = s.style && !s.style->is_null() ? &*s.style : &NULL_STYLE;
      text_ += s.text;
      // As simplify merges them: equal styles.
      if (!runs_.empty() && (runs_.back().style == style || *runs_.back().style == *style))
        runs_.back().length += s.text.size();
      else
        runs_.push_back({s.text.size(), style});
    }
    // Blanks are one byte and one cell each.
    while (!text_.empty() && (text_.back() == ' ' || text_.back() == '\t')) {
      text_.pop_back();
      --cells;
      if (--runs_.back().length == 0) runs_.pop_back();
    }
    if (text_.empty()) return false;
    sink.write_inert_runs(!first, text_, runs_, cells);
    first = false;
    return true;
  }

 private:
  std::string text_;
  std::vector<vorn::StyledRun> runs_;
};

// The tree's lines, handed to `put` a row at a time: the tree is walked
// twice, once for the width of its names, so that no row is held.
template <typename Put>
void tree_lines(const vorn::Console& console, const FileStyles& styles, const PatchView& view, std::size_t width,
                FittedRuns& fitted, bool& first, vorn::SegmentSink& sink, Put&& put) {
  const Glyphs g = console.ascii_only() ? Glyphs{"|-- ", "`-- ", "|   ", "    "}
                                        : Glyphs{"\u251c\u2500\u2500 ", "\u2514\u2500\u2500 ", "\u2502   ", "    "};
  const Files files{view};
  const std::vector<Dir> arena = build_tree(files);
  // The width of each file's row name, in the order of the rows.
  std::vector<std::size_t> widths;
  widths.reserve(files.size());
  std::size_t name_width = 0;
  walk(arena, files, g, [&](const std::string& prefix, const std::string& label, const FilePatch* file) {
    if (!file) return;
    widths.push_back(vorn::cells::cell_len(prefix + label));
    name_width = std::max(name_width, widths.back());
  });
  uint64_t largest = 0;
  for (std::size_t i = 0; i < files.size(); ++i) largest = std::max(largest, files[i].additions + files[i].deletions);
  const uint64_t bar_width = std::min<uint64_t>(largest, 10);
  const vorn::Style &number = styles.number, &header = styles.header, &added = styles.added,
                    &removed = styles.removed;
  vorn::Lines out;
  std::size_t file_row = 0;
  walk(arena, files, g, [&](const std::string& prefix, const std::string& row_label, const FilePatch* file) {
    std::vector<vorn::Segment> segs;
    segs.emplace_back(prefix, number);
    if (!file) {
      segs.emplace_back(row_label, header);
    } else {
      const vorn::Style& s = file->status == FileStatus::Added     ? added
                             : file->status == FileStatus::Deleted ? removed
                                                                   : vorn::Style();
      vorn::Segment label = path_segment(view.links.get(), file->display_path(), s);
      label.text = row_label;
      segs.push_back(std::move(label));
      // Blanks past the width would be cut with what follows them: a row
      // that needs more is cut at the same place with at most the width of
      // them, so one long name does not cost every row its length.
      const std::size_t used = widths[file_row++];
      segs.emplace_back(std::string(std::min(name_width - std::min(name_width, used), width) + 2, ' '));
      for (vorn::Segment& c : file_counts(styles, *file, bar_width, largest)) segs.push_back(std::move(c));
    }
    if (fitted.put(segs, 1, width, first, sink)) return;
    for (vorn::Line& line : fit_segments(segs, width, OverflowPolicy::Ellipsis)) out.push_back(trim_end(std::move(line)));
    put(out);
  });
}

// What the rows of a file's hunks are drawn with: the language its path
// highlights as, and the annotations of its new path by line, in the order
// given.
struct FileLook {
  std::optional<std::string> language;
  std::size_t code_bytes = 0;  // of the patch's lines in that language
  std::vector<std::pair<uint64_t, const Annotation*>> notes;
};

FileLook file_look(const PatchView& view, const FilePatch& file) {
  FileLook look;
  if (view.highlight) look.language = language_for_path(file.display_path());
  if (file.new_path) {
    for (const Annotation& a : view.annotations)
      if (a.path == *file.new_path) look.notes.emplace_back(a.line, &a);
    std::stable_sort(look.notes.begin(), look.notes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  return look;
}

// One side of a hunk (its lines joined, each with its "\n"), its lines made
// one at a time in order as highlight_lines makes them all.
// With `unstyled`, the lines are those the highlighter would give, without
// their styles (CodeLines).
class SideLines {
 public:
  SideLines(std::string text, const std::optional<std::string>& language, const vorn::Console& console,
            bool ahead = false, bool unstyled = false, std::size_t expected_text = 0) {
    if (language && unstyled) {
      count_ = count_line_feeds(text) + (!text.empty() && text.back() != '\n' ? 1 : 0);
      plain_.emplace(text, count_, language);
      if (!plain_->made()) text_ = std::move(text);
      return;
    }
    if (language && !text.empty()) {
      shown_.emplace(std::move(text), *language, &console, ahead, expected_text);
      return;
    }
    text_ = std::move(text);
  }

  // The next line as `row`'s text: a highlighted line read in place where
  // it can be (see HighlightedLines::next_view; its spans held here until
  // the next line), else made in `room` (the room of its string and spans
  // reused when highlighted) and moved to the row. False past the side's
  // lines.
  bool next_row(Row& row, vorn::Text& room) {
    if (shown_) {
      bool in_place = false;
      std::string_view view;
      if (!shown_->next_view(view, spans_, in_place, room)) return false;
      if (in_place) {
        row.view = view;
        row.highlighted = true;
        row.view_spans = spans_;
      } else {
        row.text = std::move(room);
      }
      return true;
    }
    std::optional<vorn::Text> line = next();
    if (!line) return false;
    row.text = std::move(*line);
    return true;
  }

  // The next line, or null past the side's lines; `skip` only steps over it.
  std::optional<vorn::Text> next(bool skip = false) {
    if (shown_) return shown_->next(skip);
    if (plain_ && plain_->made()) {
      if (line_ == count_) return std::nullopt;
      const std::size_t i = line_++;
      return skip ? vorn::Text() : plain_->line(i, {});
    }
    if (at_ >= text_.size()) return std::nullopt;
    const std::size_t nl = text_.find('\n', at_);
    const std::size_t end = nl == std::string::npos ? text_.size() : nl + 1;
    std::string_view piece = std::string_view(text_).substr(at_, end - at_);
    at_ = end;
    const std::size_t i = line_++;
    if (skip) return vorn::Text();
    if (!piece.empty() && piece.back() == '\n') piece.remove_suffix(1);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    return plain_ ? plain_->line(i, piece) : vorn::Text(piece);
  }

 private:
  std::optional<HighlightedLines> shown_;  // with a language
  std::vector<ViewSpan> spans_;            // of the line read in place last
  std::optional<CodeLines> plain_;         // with a language, unstyled
  std::string text_;                       // the raw lines, unless made from the whole code
  std::size_t at_ = 0;
  std::size_t count_ = 0;  // of the lines, unstyled
  std::size_t line_ = 0;
};

// A line's text with its tabs expanded to 4 columns, as the highlighter's
// cleaning expands them (columns counted in characters).
std::string expand_tabs(std::string_view line) {
  if (line.find('\t') == std::string_view::npos) return std::string(line);
  std::string out;
  std::size_t column = 0;
  for (const char ch : line) {
    if (ch == '\t') {
      const std::size_t n = 4 - column % 4;
      out.append(n, ' ');
      column += n;
    } else {
      out.push_back(ch);
      if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++column;
    }
  }
  return out;
}

// One hunk of a file drawn on `stream`: its header, then its rows one at a
// time. A run of removed rows pairs with the added rows right after it, the
// k-th with the k-th, for their changed words: each side's word emphasis is
// found from the plain text of the other row of its pair, read ahead from the
// hunk's lines, so that no row waits for another; side by side, a pair's
// added row is made beside its removed row.
void draw_hunk(const vorn::Console& console, const PatchView& view, const FilePatch& file, const FileLook& look,
               const PatchHunk& hunk, RowStream& stream) {
  // A line's text made inert, copied only when it has controls.
  std::string inert;
  auto text_of = [&inert](const PatchLine& l) -> std::string_view {
    if (!sanitize::has_terminal_controls(l.text)) return l.text;
    inert = sanitize::sanitize_terminal_controls(l.text);
    return inert;
  };
  // Both sides, highlighted as their rows are made. Of the old side only
  // the removed rows are shown (a context row shows the new side's line), so
  // it ends with the last removed line: a line's highlighting depends on the
  // lines before it alone, and a hunk that removes nothing highlights no old
  // side at all.
  std::size_t old_end = 0;
  for (std::size_t k = 0; k < hunk.lines.size(); ++k)
    if (hunk.lines[k].kind == PatchLineKind::Removed) old_end = k + 1;
  std::string old_side, new_side;
  {
    std::size_t old_bytes = 0, new_bytes = 0;
    for (std::size_t k = 0; k < hunk.lines.size(); ++k) {
      const PatchLine& l = hunk.lines[k];
      if (l.kind != PatchLineKind::Added && k < old_end) old_bytes += l.text.size() + 1;
      if (l.kind != PatchLineKind::Removed) new_bytes += l.text.size() + 1;
    }
    // A line made inert may grow: the rest is grown as it comes.
    old_side.reserve(old_bytes);
    new_side.reserve(new_bytes);
  }
  for (std::size_t k = 0; k < hunk.lines.size(); ++k) {
    const PatchLine& l = hunk.lines[k];
    const std::string_view text = text_of(l);
    if (l.kind != PatchLineKind::Added && k < old_end) (old_side += text) += '\n';
    if (l.kind != PatchLineKind::Removed) (new_side += text) += '\n';
  }
  // The old side is highlighted before the new one, each from the state the
  // highlighter kept from the text before it.
  SideLines old_lines(std::move(old_side), look.language, console, true, view.unstyled, look.code_bytes);
  SideLines new_lines(std::move(new_side), look.language, console, false, view.unstyled, look.code_bytes);
  // Changed words are marked by style alone.
  const bool emphasis = view.emphasis && !view.unstyled;
  const auto& notes = look.notes;
  const bool side_by_side = view.layout != DiffLayout::Unified;
  stream.header(sanitize_single_line(hunk.header()));
  // The texts of rows drawn, whose room the next rows' texts are made in
  // (side by side, two rows are drawn at a time).
  std::vector<vorn::Text> rooms;
  auto drawn = [&rooms](Row& row) {
    if (rooms.size() < 2 && !row.highlighted) rooms.push_back(std::move(row.text));
  };
  // The row of line k, its text the side's next highlighted line.
  auto make_row = [&](std::size_t k) {
    const PatchLine& l = hunk.lines[k];
    Row row;
    if (l.old_line) row.old_number = static_cast<std::size_t>(*l.old_line);
    if (l.new_line) row.new_number = static_cast<std::size_t>(*l.new_line);
    vorn::Text shown;
    if (!rooms.empty()) {
      shown = std::move(rooms.back());
      rooms.pop_back();
    }
    bool made = false;
    switch (l.kind) {
      case PatchLineKind::Context:
        row.kind = RowKind::Context;
        old_lines.next(true);
        made = new_lines.next_row(row, shown);
        break;
      case PatchLineKind::Removed:
        row.kind = RowKind::Removed;
        made = old_lines.next_row(row, shown);
        break;
      case PatchLineKind::Added:
        row.kind = RowKind::Added;
        made = new_lines.next_row(row, shown);
        break;
    }
    if (!made) row.text = vorn::Text(text_of(l));
    // A row read in place leaves its room for the next one.
    else if (row.highlighted && rooms.size() < 2) rooms.push_back(std::move(shown));
    row.no_newline = l.no_newline;
    if (l.new_line && file.new_path) {
      if (view.links) {
        if (std::optional<std::string> url = view.links->line_url(*file.new_path, *l.new_line))
          row.link = inert_url(*url);
      }
      auto [from, to] = std::equal_range(notes.begin(), notes.end(), std::pair<uint64_t, const Annotation*>{*l.new_line, nullptr},
                                         [](const auto& a, const auto& b) { return a.first < b.first; });
      for (auto it = from; it != to; ++it)
        row.annotations.emplace_back(it->second->level,
                                     sanitize::sanitize_terminal_and_bidi_controls(it->second->message));
    }
    return row;
  };
  // Line k's plain text as its row shows it.
  auto plain = [&](std::size_t k) {
    const std::string_view text = text_of(hunk.lines[k]);
    return look.language ? expand_tabs(text) : std::string(text);
  };
  auto draw_alone = [&](const Row& row) {
    if (!side_by_side) return stream.row(row);
    switch (row.kind) {
      case RowKind::Removed:
        return stream.pair(&row, nullptr);
      case RowKind::Added:
        return stream.pair(nullptr, &row);
      default:
        return stream.pair(&row, &row);
    }
  };
  // The run of removed rows being drawn: where it starts, where its added
  // rows start, and how many pairs it makes.
  std::size_t run = 0, added_at = 0, pairs = 0;
  Ranges unused;
  // Unified, a pair's changed words are found once, for its removed row,
  // and kept for its added row when they were found from the texts the
  // added row would find them from (the removed row's text was its line's
  // plain text; the added row's text is checked when it is made). A run's
  // first pairs are kept, up to a bound on what they hold.
  struct Paired {
    bool marked = false;
    Ranges added_ranges;
  };
  constexpr std::size_t MOST_PAIRED = 512, MOST_PAIRED_RANGES = 4096;
  std::vector<Paired> paired;
  std::size_t paired_ranges = 0;
  for (std::size_t k = 0; k < hunk.lines.size(); ++k) {
    const PatchLineKind kind = hunk.lines[k].kind;
    const PatchLineKind before = k > 0 ? hunk.lines[k - 1].kind : PatchLineKind::Context;
    if (kind == PatchLineKind::Removed && before != PatchLineKind::Removed) {
      std::size_t end = k;
      while (end < hunk.lines.size() && hunk.lines[end].kind == PatchLineKind::Removed) ++end;
      std::size_t added_end = end;
      while (added_end < hunk.lines.size() && hunk.lines[added_end].kind == PatchLineKind::Added) ++added_end;
      run = k;
      added_at = end;
      pairs = std::min(end - k, added_end - end);
      paired.clear();
      paired_ranges = 0;
    } else if (kind == PatchLineKind::Added && before == PatchLineKind::Context) {
      pairs = 0;  // added rows after no removed ones
    }
    if (kind == PatchLineKind::Removed && k - run < pairs) {
      Row removed = make_row(k);
      if (side_by_side) {
        Row added = make_row(added_at + (k - run));
        if (emphasis) pair_emphasis(row_plain(removed), row_plain(added), removed.emphasis, added.emphasis);
        stream.pair(&removed, &added);
        drawn(removed);
        drawn(added);
      } else {
        if (emphasis) {
          Ranges added_ranges;
          const bool marked = pair_emphasis(row_plain(removed), plain(added_at + (k - run)), removed.emphasis,
                                            added_ranges);
          if (paired.size() == k - run && paired.size() < MOST_PAIRED &&
              paired_ranges + added_ranges.size() <= MOST_PAIRED_RANGES && row_plain(removed) == plain(k)) {
            paired_ranges += added_ranges.size();
            paired.push_back(Paired{marked, std::move(added_ranges)});
          }
        }
        stream.row(removed);
        drawn(removed);
      }
      continue;
    }
    if (kind == PatchLineKind::Added && k >= added_at && k - added_at < pairs) {
      if (side_by_side) continue;  // drawn beside its removed row
      Row added = make_row(k);
      if (emphasis) {
        const std::size_t i = k - added_at;
        if (i < paired.size() && row_plain(added) == plain(k)) {
          if (paired[i].marked) added.emphasis = std::move(paired[i].added_ranges);
        } else {
          pair_emphasis(plain(run + i), row_plain(added), unused, added.emphasis);
        }
      }
      stream.row(added);
      drawn(added);
      continue;
    }
    Row row = make_row(k);
    draw_alone(row);
    drawn(row);
  }
}

// The lines above a file's hunks: its status and path(s) with its counts,
// and notes about a mode change and binary content.
void file_header(const FileStyles& styles, const PatchView& view, const FilePatch& file, std::size_t width,
                 FittedRuns& fitted, bool& first, vorn::SegmentSink& sink, vorn::Lines& out) {
  const vorn::Style &header = styles.header, &number = styles.number;
  std::vector<vorn::Segment> segs;
  segs.emplace_back(std::string(status_name(file.status)) + " ", styles.hunk);
  const LinkProvider* links = view.links.get();
  if ((file.status == FileStatus::Renamed || file.status == FileStatus::Copied) && file.old_path && file.new_path) {
    segs.push_back(path_segment(links, *file.old_path, header));
    segs.emplace_back(" -> ", header);
    segs.push_back(path_segment(links, *file.new_path, header));
    if (file.similarity) segs.emplace_back(" (" + std::to_string(*file.similarity) + "%)", number);
  } else {
    segs.push_back(path_segment(links, file.display_path(), header));
  }
  segs.emplace_back("  ");
  for (vorn::Segment& c : file_counts(styles, file, 0, 0)) segs.push_back(std::move(c));
  if (!fitted.put(segs, 0, width, first, sink))
    for (vorn::Line& line : fit_segments(segs, width, OverflowPolicy::Crop)) out.push_back(trim_end(std::move(line)));
  if (file.old_mode && file.new_mode && *file.old_mode != *file.new_mode) {
    const std::string note =
        "mode " + sanitize_single_line(*file.old_mode) + " -> " + sanitize_single_line(*file.new_mode);
    for (vorn::Line& line : banner(note, number, width)) out.push_back(trim_end(std::move(line)));
  }
  if (file.binary)
    for (vorn::Line& line : banner("Binary file differs", number, width)) out.push_back(trim_end(std::move(line)));
}

// Decimal digits of a line number (1 for 0).
std::size_t digits(uint64_t n) {
  std::size_t count = 1;
  for (; n >= 10; n /= 10) ++count;
  return count;
}

// The largest old or new line number of a parsed file's lines.
uint64_t largest_line(const FilePatch& file) {
  uint64_t largest = 0;
  for (const PatchHunk& h : file.hunks)
    for (const PatchLine& l : h.lines) largest = std::max({largest, l.old_line.value_or(0), l.new_line.value_or(0)});
  return largest;
}

// A sink that passes on the first `left` lines handed to it (each write is
// one line) and drops the rest.
class FirstLines final : public vorn::SegmentSink {
 public:
  FirstLines(vorn::SegmentSink& sink, std::size_t left) : sink_(sink), left_(left) {}
  void write(std::span<vorn::Segment> segments) override {
    if (take()) sink_.write(segments);
  }
  void write_runs(bool newline, std::string_view text, std::span<const vorn::StyledRun> runs,
                  std::size_t cells) override {
    if (take()) sink_.write_runs(newline, text, runs, cells);
  }
  void write_inert_runs(bool newline, std::string_view text, std::span<const vorn::StyledRun> runs,
                        std::size_t cells) override {
    if (take()) sink_.write_inert_runs(newline, text, runs, cells);
  }

 private:
  bool take() {
    if (left_ == 0) return false;
    --left_;
    return true;
  }
  vorn::SegmentSink& sink_;
  std::size_t left_;
};

}  // namespace

vorn::Segment path_segment(const LinkProvider* links, std::string_view path, const vorn::Style& s) {
  vorn::Style linked = s;
  if (links) {
    if (std::optional<std::string> url = links->file_url(path)) linked.set_link(inert_url(*url));
  }
  return vorn::Segment(sanitize_single_line(path), linked);
}

std::vector<vorn::Segment> counts(const vorn::Console& console, const FilePatch& file, uint64_t bar_width,
                                  uint64_t largest) {
  return file_counts(FileStyles(console), file, bar_width, largest);
}

namespace {

// The drawing handed to `sink` section by section (the tree, each file's
// section with the empty line after it, the summary), a file's hunks one at
// a time: from a view of text, each file's section is read again as it is
// drawn, so that no more than one hunk's lines are held.
void draw(const vorn::Console& console, const PatchView& view, std::size_t width, vorn::SegmentSink& sink) {
  bool first = true;
  std::vector<vorn::Segment> chunk;
  auto put = [&](vorn::Lines& lines) {
    for (vorn::Line& line : lines) vorn::write_line(sink, chunk, line, first);
    lines.clear();
  };
  const Files files{view};
  const FileStyles file_styles(console);
  vorn::Lines lines;
  FittedRuns fitted;
  // An empty line: its newline alone.
  auto put_empty = [&] {
    sink.write_inert_runs(!first, std::string_view(), {}, 0);
    first = false;
  };
  if (view.tree && files.size() > 0) {
    tree_lines(console, file_styles, view, width, fitted, first, sink, put);
    put_empty();
  }
  const RenderOptions options{std::nullopt, view.layout, view.line_numbers, view.wrap};
  // A stream for each width of line numbers met (at most 20 digits), made
  // when first needed and kept for the files after.
  std::unique_ptr<RowStream> streams[21];
  // Per language, the bytes of its files' hunks: the highlighter is told how
  // much it is to colour in all (a hint that changes no colour).
  std::vector<std::pair<std::string, std::size_t>> code_bytes;
  for (std::size_t i = 0; i < files.size() && view.highlight; ++i) {
    std::size_t bytes = view.sections() ? (*view.sections())[i].end - (*view.sections())[i].begin : 0;
    for (const PatchHunk& hunk : files[i].hunks)
      for (const PatchLine& l : hunk.lines) bytes += l.text.size() + 1;
    std::string language = language_for_path(files[i].display_path());
    auto known = std::find_if(code_bytes.begin(), code_bytes.end(), [&](const auto& c) { return c.first == language; });
    if (known == code_bytes.end()) code_bytes.emplace_back(std::move(language), bytes);
    else known->second += bytes;
  }
  uint64_t adds = 0, dels = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FilePatch& f = files[i];
    adds += f.additions;
    dels += f.deletions;
    file_header(file_styles, view, f, width, fitted, first, sink, lines);
    put(lines);
    const PatchSection* section = view.sections() ? &(*view.sections())[i] : nullptr;
    if (section ? section->hunks > 0 : !f.hunks.empty()) {
      FileLook look = file_look(view, f);
      for (const auto& [language, bytes] : code_bytes)
        if (look.language && language == *look.language) look.code_bytes = bytes;
      const std::size_t number_width = digits(section ? section->largest_line : largest_line(f));
      std::unique_ptr<RowStream>& kept = streams[std::min<std::size_t>(number_width, 20)];
      // Lines went to the sink before (the file's header), so a stream's
      // first line comes after a newline; a hunk draws at least its header.
      if (!kept) kept = std::make_unique<RowStream>(console, options, width, number_width, sink, first);
      first = false;
      RowStream& stream = *kept;
      if (section) {
        section_hunks(std::string_view(view.text()).substr(section->begin, section->end - section->begin),
                      [&](PatchHunk& hunk) { draw_hunk(console, view, f, look, hunk, stream); });
      } else {
        for (const PatchHunk& hunk : f.hunks) draw_hunk(console, view, f, look, hunk, stream);
      }
    }
    put_empty();
  }
  const std::string summary = plural(files.size(), "file", " changed") + ", " + plural(adds, "insertion", "(+)") +
                              ", " + plural(dels, "deletion", "(-)");
  lines = banner(summary, style(console, "diff.header"), width);
  put(lines);
}

}  // namespace

vorn::Result<std::unique_ptr<PatchView>, UnifiedParseError> PatchView::read(std::string text) {
  vorn::Result<std::deque<PatchSection>, UnifiedParseError> sections = index_unified(text);
  if (!sections) return vorn::err(std::move(sections).error());
  auto view = std::make_unique<PatchView>(Patch{});
  view->text_ = std::move(text);
  view->sections_ = std::move(sections).value();
  view->read_ = true;
  return view;
}

std::pair<uint64_t, uint64_t> PatchView::stats() const {
  if (!read_) return patch.stats();
  uint64_t a = 0, d = 0;
  for (const PatchSection& s : sections_) {
    a += s.file.additions;
    d += s.file.deletions;
  }
  return {a, d};
}

std::size_t PatchView::file_count() const { return read_ ? sections_.size() : patch.files.size(); }

std::vector<vorn::Segment> PatchView::vorn_render(const vorn::Console& console,
                                                  const vorn::ConsoleOptions& options) const {
  vorn::SegmentCollector collect;
  vorn_render_stream(console, options, collect);
  return collect.take();
}

void PatchView::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                   vorn::SegmentSink& sink) const {
  const std::size_t width = options.max_width;
  if (width == 0 || (options.height && *options.height == 0)) return;
  if (!options.height) return draw(console, *this, width, sink);
  FirstLines first(sink, *options.height);
  draw(console, *this, width, first);
}

}  // namespace vorn_ext::diff
