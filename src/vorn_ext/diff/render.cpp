#include "vorn_ext/diff/render.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/text_filter.h"
#include "vorn/theme.h"
#include "vorn/wrap.h"
#include "vorn/utf8.h"
#include "vorn_ext/diagnostic/diagnostic.h"
#include "vorn_ext/diff/engine.h"
#include "vorn_ext/sanitize.h"
#include "vorn_ext/theme.h"

namespace vorn_ext::diff {

namespace {

constexpr std::string_view NO_NEWLINE_NOTE = "\\ No newline at end of file";

std::size_t minus(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

// The bytes [from, to) of `text`, for offsets known to lie within it (no
// check, as substr's).
std::string_view bytes_of(std::string_view text, std::size_t from, std::size_t to) {
  return std::string_view(text.data() + from, to - from);
}

struct KindLook {
  std::string_view marker, marker_style, base_style, emphasis_style;
};

KindLook look(RowKind kind) {
  switch (kind) {
    case RowKind::Context:
      return {" ", "diff.context", "diff.context", ""};
    case RowKind::Removed:
      return {"-", "diff.removed", "diff.removed", "diff.removed.emphasis"};
    case RowKind::Added:
      return {"+", "diff.added", "diff.added", "diff.added.emphasis"};
    case RowKind::RestyledOld:
    case RowKind::RestyledNew:
      return {"~", "diff.header", "diff.context", ""};
  }
  return {" ", "diff.context", "diff.context", ""};
}

const vorn::Theme& default_theme() {
  static const vorn::Theme theme = vorn::Theme::default_theme();
  return theme;
}

vorn::StyleResolver default_resolver() {
  return [](const vorn::StyleType& s) { return default_theme().get_style_or_null(s); };
}

vorn::StyleResolver console_resolver(const vorn::Console& console) {
  const vorn::Theme* theme = &console.theme();
  return [theme](const vorn::StyleType& s) { return theme->get_style_or_null(s); };
}

std::string spaces(std::size_t n) { return std::string(n, ' '); }

// The styles rows are drawn in, looked up once per drawing.
struct RowStyles {
  explicit RowStyles(const vorn::Console& console) : number(style(console, "diff.line_number")) {
    for (RowKind kind : {RowKind::Context, RowKind::Removed, RowKind::Added, RowKind::RestyledOld,
                         RowKind::RestyledNew}) {
      const KindLook l = look(kind);
      const std::size_t k = static_cast<std::size_t>(kind);
      marker[k] = style(console, l.marker_style);
      base[k] = style(console, l.base_style);
      emphasis[k] = style(console, l.emphasis_style);
    }
  }
  vorn::Style number;
  vorn::Style marker[5], base[5], emphasis[5];
};

// The columns left of a row's text.
struct Gutter {
  std::size_t number_width = 1;
  bool line_numbers = true;
  bool both = true;
  const RowStyles* styles = nullptr;

  std::size_t width() const {
    if (!line_numbers) return 2;
    return both ? 2 * number_width + 4 : number_width + 3;
  }

  vorn::Line render(const Row& row, bool first, std::optional<std::size_t> number) const {
    vorn::Line out;
    if (line_numbers) {
      const vorn::Style& number_style = styles->number;
      const std::optional<std::size_t> link_line = row.new_number ? row.new_number : row.old_number;
      auto cell = [&](std::optional<std::size_t> n) {
        std::string text;
        if (first && n) {
          text = std::to_string(*n);
          if (text.size() < number_width) text.insert(0, number_width - text.size(), ' ');
        } else {
          text = spaces(number_width);
        }
        vorn::Style s = number_style;
        if (first && n && row.link && n == link_line) s.set_link(*row.link);
        out.emplace_back(std::move(text), std::move(s));
        out.emplace_back(" ");
      };
      if (both) {
        cell(row.old_number);
        cell(row.new_number);
      } else {
        cell(number);
      }
    }
    out.emplace_back(std::string(look(row.kind).marker), styles->marker[static_cast<std::size_t>(row.kind)]);
    out.emplace_back(" ");
    return out;
  }
};

// Whether a row's changed words are drawn over the emphasis style.
bool emphasised(const Row& row) {
  return (row.kind == RowKind::Removed || row.kind == RowKind::Added) && !row.emphasis.empty();
}

// A row's plain text, read in place or from its text.
std::string_view plain_of(const Row& row) {
  return row.view.empty() ? std::string_view(row.text.plain()) : row.view;
}

vorn::Lines row_lines(const vorn::Console& console, const Row& row, const Gutter& gutter,
                      std::optional<std::size_t> number, std::size_t width, bool wrap, bool whole = false) {
  const std::size_t k = static_cast<std::size_t>(row.kind);
  std::optional<vorn::Text> made;
  if (!row.view.empty()) {
    made.emplace(row.view);
    for (const ViewSpan& span : row.view_spans) made->stylize(*span.style, span.start, span.end);
  }
  const vorn::Text& text = made ? *made : row.text;
  std::optional<vorn::Text> styled;
  if (emphasised(row)) {
    styled.emplace(text);
    for (const auto& [s, e] : row.emphasis) styled->stylize(gutter.styles->emphasis[k], s, e);
  }
  const std::size_t content = std::max<std::size_t>(minus(width, gutter.width()), 1);
  vorn::Lines lines = wrap_text(console, styled ? *styled : text, gutter.styles->base[k], content, wrap, whole);
  vorn::Lines out;
  out.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    vorn::Line line = gutter.render(row, i == 0, number);
    line.insert(line.end(), std::make_move_iterator(lines[i].begin()), std::make_move_iterator(lines[i].end()));
    out.push_back(std::move(line));
  }
  return out;
}

void extras(const vorn::Console& console, const Row& row, std::size_t indent, std::size_t width, vorn::Lines& out) {
  if (row.no_newline) {
    const std::size_t at = width < NO_NEWLINE_NOTE.size() ? 0 : std::min(indent, width - NO_NEWLINE_NOTE.size());
    for (vorn::Line& line : banner(NO_NEWLINE_NOTE, style(console, "diff.line_number"),
                                   std::max<std::size_t>(minus(width, at), 1))) {
      if (at > 0) line.insert(line.begin(), vorn::Segment(spaces(at)));
      out.push_back(std::move(line));
    }
  }
  for (const auto& [level, message] : row.annotations) {
    vorn::Text t;
    t.append(std::string(diagnostic::level_word(level)) + ": ", diagnostic::style(level, console));
    t.append(message);
    for (vorn::Line& line : wrap_text(console, t, vorn::Style(), std::max<std::size_t>(minus(width, indent), 1), true)) {
      if (indent > 0) line.insert(line.begin(), vorn::Segment(spaces(indent)));
      out.push_back(std::move(line));
    }
  }
}

vorn::Line first_banner_line(std::string_view text, const vorn::Style& s, std::size_t width) {
  vorn::Lines lines = banner(text, s, width);
  return lines.empty() ? vorn::Line() : std::move(lines.front());
}

// A title as drawn: the caller's text (a file name, a label) with its control
// characters in their visible form, so that none reaches the terminal.
std::string shown_title(std::string_view title) { return sanitize::sanitize_terminal_controls(title); }

void titles_rows(const vorn::Console& console, const RenderOptions& options, std::size_t width, std::size_t left,
                 std::size_t right, std::string_view separator, vorn::Lines& out) {
  if (!options.titles) return;
  const std::string old_title = shown_title(options.titles->first), new_title = shown_title(options.titles->second);
  const vorn::Style header = style(console, "diff.header");
  if (options.layout == DiffLayout::Unified) {
    for (vorn::Line& l : banner("--- " + old_title, header, width)) out.push_back(std::move(l));
    for (vorn::Line& l : banner("+++ " + new_title, header, width)) out.push_back(std::move(l));
    return;
  }
  vorn::Line line = left > 0 ? first_banner_line(old_title, header, left) : vorn::Line();
  const std::size_t used = vorn::line_cell_length(line);
  if (used < left) line.emplace_back(spaces(left - used));
  line.emplace_back(std::string(separator), style(console, "diff.line_number"));
  if (right > 0) {
    vorn::Line r = first_banner_line(new_title, header, right);
    line.insert(line.end(), r.begin(), r.end());
  }
  out.push_back(trim_end(std::move(line)));
}

void header_lines(const vorn::Console& console, const Block& block, std::size_t width, vorn::Lines& out) {
  if (!block.header) return;
  for (vorn::Line& l : banner(*block.header, style(console, "diff.hunk"), width)) out.push_back(std::move(l));
}

vorn::Lines render_unified(const vorn::Console& console, const std::vector<Block>& blocks,
                           const RenderOptions& options, std::size_t width) {
  const std::size_t w = number_width(blocks);
  const RowStyles styles(console);
  const Gutter gutter{w, options.line_numbers && width >= 2 * w + 8, true, &styles};
  vorn::Lines out;
  titles_rows(console, options, width, 0, 0, "", out);
  for (const Block& block : blocks) {
    header_lines(console, block, width, out);
    for (const Row& row : block.rows) {
      for (vorn::Line& l : row_lines(console, row, gutter, std::nullopt, width, options.wrap, options.whole))
        out.push_back(std::move(l));
      extras(console, row, gutter.width(), width, out);
    }
  }
  return out;
}

// The side-by-side drawing: the old row in the left half, the new one in the
// right, the halves parted by a separator, each row pair's lines made at once.
class SideBySide {
 public:
  SideBySide(const vorn::Console& console, const RenderOptions& options, std::size_t width, std::size_t number_width)
      : console_(console),
        options_(options),
        width_(width),
        left_(width >= 3 ? (width - 3) / 2 : 0),
        right_(width >= 3 ? width - 3 - left_ : 0),
        separator_(console.ascii_only() ? " | " : " \u2502 "),
        separator_style_(style(console, "diff.line_number")),
        styles_(console),
        gutter_{number_width, options.line_numbers && right_ >= number_width + 5, false, &styles_} {}
  SideBySide(const SideBySide&) = delete;
  SideBySide& operator=(const SideBySide&) = delete;

  void titles(vorn::Lines& out) const { titles_rows(console_, options_, width_, left_, right_, separator_, out); }

  // The lines of one row beside another (either may be null), then their notes.
  void pair(const Row* l, const Row* r, vorn::Lines& out) const {
    const vorn::Lines ll = l ? row_lines(console_, *l, gutter_, l->old_number, left_, options_.wrap) : vorn::Lines();
    const vorn::Lines rl = r ? row_lines(console_, *r, gutter_, r->new_number, right_, options_.wrap) : vorn::Lines();
    for (std::size_t i = 0; i < std::max(ll.size(), rl.size()); ++i) {
      vorn::Line line;
      if (i < ll.size()) line = ll[i];
      const std::size_t used = vorn::line_cell_length(line);
      if (used < left_) line.emplace_back(spaces(left_ - used));
      line.emplace_back(std::string(separator_), separator_style_);
      if (i < rl.size()) line.insert(line.end(), rl[i].begin(), rl[i].end());
      out.push_back(trim_end(std::move(line)));
    }
    notes(l, r, out);
  }
  // The notes under a pair's lines.
  void notes(const Row* l, const Row* r, vorn::Lines& out) const {
    if (l && !(l == r && l->kind == RowKind::Context)) extras(console_, *l, gutter_.width(), width_, out);
    if (r) extras(console_, *r, left_ + 3 + gutter_.width(), width_, out);
  }

  std::size_t left() const { return left_; }
  std::size_t right() const { return right_; }
  std::string_view separator() const { return separator_; }
  const vorn::Style& separator_style() const { return separator_style_; }
  const Gutter& gutter() const { return gutter_; }

 private:
  const vorn::Console& console_;
  const RenderOptions& options_;
  std::size_t width_, left_, right_;
  std::string_view separator_;
  vorn::Style separator_style_;
  const RowStyles styles_;
  const Gutter gutter_;
};

// Each row of a block with the row drawn beside it: a context row beside
// itself, a run of removed rows beside the added rows right after it, a
// restyled old row beside the restyled new one after it; the other side null
// where there is none.
template <typename Draw>
void side_pairs(const std::vector<Row>& rows, Draw&& draw) {
  for (std::size_t i = 0; i < rows.size();) {
    const Row& row = rows[i];
    switch (row.kind) {
      case RowKind::Context:
        draw(&row, &row);
        ++i;
        break;
      case RowKind::Removed:
      case RowKind::Added: {
        std::size_t removed_end = i;
        while (removed_end < rows.size() && rows[removed_end].kind == RowKind::Removed) ++removed_end;
        std::size_t added_end = removed_end;
        while (added_end < rows.size() && rows[added_end].kind == RowKind::Added) ++added_end;
        const std::size_t nr = removed_end - i, na = added_end - removed_end;
        for (std::size_t k = 0; k < std::max(nr, na); ++k) {
          draw(k < nr ? &rows[i + k] : nullptr, k < na ? &rows[removed_end + k] : nullptr);
        }
        i = added_end;
        break;
      }
      case RowKind::RestyledOld:
        if (i + 1 < rows.size() && rows[i + 1].kind == RowKind::RestyledNew) {
          draw(&row, &rows[i + 1]);
          i += 2;
        } else {
          draw(&row, nullptr);
          ++i;
        }
        break;
      case RowKind::RestyledNew:
        draw(nullptr, &row);
        ++i;
        break;
    }
  }
}

vorn::Lines render_side_by_side(const vorn::Console& console, const std::vector<Block>& blocks,
                                const RenderOptions& options, std::size_t width) {
  const SideBySide sides(console, options, width, number_width(blocks));
  vorn::Lines out;
  sides.titles(out);
  for (const Block& block : blocks) {
    header_lines(console, block, width, out);
    side_pairs(block.rows, [&](const Row* l, const Row* r) { sides.pair(l, r, out); });
  }
  return out;
}

}  // namespace

vorn::Style style(const vorn::Console& console, std::string_view name) {
  if (const vorn::Style* s = console.theme().get(name)) return *s;
  std::string_view definition = "none";
  for (const theme::StyleGroup& group : theme::extension_style_groups()) {
    if (group.name != "diff and test") continue;
    for (const theme::StylePair& p : group.pairs)
      if (p.name == name) definition = p.definition;
  }
  return vorn::Style::parse_or_null(definition);
}

std::size_t number_width(const std::vector<Block>& blocks) {
  std::size_t largest = 0;
  for (const Block& b : blocks)
    for (const Row& r : b.rows) largest = std::max({largest, r.old_number.value_or(0), r.new_number.value_or(0)});
  std::size_t digits = 1;
  while (largest >= 10) {
    largest /= 10;
    ++digits;
  }
  return digits;
}

vorn::Line trim_end(vorn::Line line) {
  while (!line.empty()) {
    vorn::Segment& last = line.back();
    if (last.control) break;
    std::size_t end = last.text.size();
    while (end > 0 && (last.text[end - 1] == ' ' || last.text[end - 1] == '\t')) --end;
    if (end == 0) {
      line.pop_back();
      continue;
    }
    last.text.resize(end);
    break;
  }
  return vorn::Segment::simplify(line);
}

vorn::Lines banner(std::string_view text, const vorn::Style& s, std::size_t width) {
  const vorn::Text t = vorn::Text::styled(text, s);
  vorn::Lines lines = t.render_lines_wrapped(default_resolver(), vorn::Style(), width, vorn::Justify::Default,
                                             vorn::Overflow::Ellipsis, true);
  for (vorn::Line& l : lines) l = trim_end(std::move(l));
  return lines;
}

vorn::Lines wrap_text(const vorn::Console& console, const vorn::Text& text, const vorn::Style& base,
                      std::size_t width, bool wrap, bool whole) {
  const vorn::Overflow overflow = whole ? vorn::Overflow::Ignore : wrap ? vorn::Overflow::Fold : vorn::Overflow::Ellipsis;
  vorn::Lines lines = text.render_lines_wrapped(console_resolver(console), base, std::max<std::size_t>(width, 1),
                                                vorn::Justify::Default, overflow, !wrap || whole);
  if (lines.empty()) lines.emplace_back();
  return lines;
}

std::string_view row_plain(const Row& row) { return plain_of(row); }

namespace {

// A hash of the bytes [from, to) of `text`.
[[gnu::always_inline]] inline std::uint64_t token_hash(std::string_view text, std::size_t from, std::size_t to) {
  // Up to eight bytes at `at` as one word, the first lowest.
  auto word = [text](std::size_t at, std::size_t n) {
    std::uint64_t w = 0;
    if (std::endian::native == std::endian::little && at + 8 <= text.size()) {
      std::memcpy(&w, text.data() + at, 8);
      if (n < 8) w &= (std::uint64_t(1) << (8 * n)) - 1;
    } else {
      for (std::size_t k = 0; k < n; ++k) w |= std::uint64_t(static_cast<unsigned char>(text[at + k])) << (8 * k);
    }
    return w;
  };
  std::uint64_t h = to - from;
  for (std::size_t at = from; at < to; at += 8) h = (h ^ word(at, std::min<std::size_t>(8, to - at))) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 32);
}

// At least as many bytes as any word diff of the two token lists keeps
// unchanged. An unchanged run pairs equal tokens, each at most once: a
// token t keeps at most min(count on one side, count on the other) * size
// bytes, and over the tokens that share a bucket of their hash that is no
// more than the fewer of the bucket's bytes on the two sides.
// (Each token of a text given by its start: it ends where the next starts.)
std::size_t most_unchanged(std::string_view removed, std::string_view added,
                           std::span<const std::uint32_t> removed_tokens, std::span<const std::uint32_t> added_tokens) {
  constexpr std::size_t BUCKETS = 256;
  std::array<std::size_t, BUCKETS> removed_bytes{}, added_bytes{};
  std::array<std::uint8_t, BUCKETS> met;  // the buckets of removed tokens, each once
  std::size_t count = 0;
  auto each = [](std::string_view text, std::span<const std::uint32_t> starts, auto&& take) {
    for (std::size_t k = 0; k < starts.size(); ++k) {
      const std::size_t from = starts[k], to = k + 1 < starts.size() ? starts[k + 1] : text.size();
      take(token_hash(text, from, to), to - from);
    }
  };
  each(removed, removed_tokens, [&](std::uint64_t hash, std::size_t size) {
    const auto b = static_cast<std::uint8_t>(hash % BUCKETS);
    if (removed_bytes[b] == 0) met[count++] = b;  // a token has a byte at least
    removed_bytes[b] += size;
  });
  each(added, added_tokens, [&](std::uint64_t hash, std::size_t size) { added_bytes[hash % BUCKETS] += size; });
  std::size_t most = 0;
  for (std::size_t i = 0; i < count; ++i) most += std::min(removed_bytes[met[i]], added_bytes[met[i]]);
  return most;
}

}  // namespace

bool pair_emphasis(std::string_view removed, std::string_view added, Ranges& removed_ranges, Ranges& added_ranges) {
  const std::size_t total = removed.size() + added.size();
  if (total == 0) return false;
  // (A line is read whole, and no line is read past 4 GiB: its tokens are
  // kept as their starts, a quarter of their ranges.)
  const std::vector<std::uint32_t> removed_tokens = token_starts(removed);
  const std::vector<std::uint32_t> added_tokens = token_starts(added);
  // A pair whose shared tokens could not make a fifth of it is not diffed.
  // Those are looked for only where the lines' common start and end leave
  // doubt (a pair that shares a fifth there mostly keeps it).
  const std::size_t shorter = std::min(removed.size(), added.size());
  std::size_t start = 0, end = 0;
  while (start < shorter && removed[start] == added[start]) ++start;
  while (start + end < shorter && removed[removed.size() - 1 - end] == added[added.size() - 1 - end]) ++end;
  if (5 * (start + end) < total && 5 * most_unchanged(removed, added, removed_tokens, added_tokens) < total)
    return false;
  const std::vector<Op> ops = diff_token_starts(removed, added, removed_tokens, added_tokens);
  std::size_t unchanged = 0;
  for (const Op& op : ops)
    if (op.tag == OpTag::Equal) unchanged += op.old_end - op.old_start;
  if (5 * unchanged < total) return false;
  removed_ranges.clear();
  added_ranges.clear();
  for (const Op& op : ops) {
    if (op.tag == OpTag::Equal) continue;
    if (op.old_end > op.old_start) removed_ranges.push_back({op.old_start, op.old_end});
    if (op.new_end > op.new_start) added_ranges.push_back({op.new_start, op.new_end});
  }
  return true;
}

void emphasize(std::vector<Row>& rows) {
  for (std::size_t i = 0; i < rows.size();) {
    if (rows[i].kind != RowKind::Removed) {
      ++i;
      continue;
    }
    std::size_t removed_end = i;
    while (removed_end < rows.size() && rows[removed_end].kind == RowKind::Removed) ++removed_end;
    std::size_t added_end = removed_end;
    while (added_end < rows.size() && rows[added_end].kind == RowKind::Added) ++added_end;
    const std::size_t pairs = std::min(removed_end - i, added_end - removed_end);
    for (std::size_t k = 0; k < pairs; ++k) {
      Row& removed = rows[i + k];
      Row& added = rows[removed_end + k];
      pair_emphasis(row_plain(removed), row_plain(added), removed.emphasis, added.emphasis);
    }
    i = added_end;
  }
}

vorn::Lines render(const vorn::Console& console, const std::vector<Block>& blocks, const RenderOptions& options,
                   std::size_t width) {
  if (width == 0) return {};
  return options.layout == DiffLayout::Unified ? render_unified(console, blocks, options, width)
                                               : render_side_by_side(console, blocks, options, width);
}

namespace {

// A row drawn as runs: the gutter's cells, then the text over its kind's
// base style, its emphasis ranges over base and emphasis. Only for rows whose
// drawing the text fills as it is: characters of one cell each (see
// single_cells), without spans of its own or a link, on one line that fits
// the content width without a trailing blank, or wrapped; anything else goes
// through the text layout.
class RunRows {
 public:
  RunRows(const vorn::Console& console, const Gutter& gutter, std::size_t width)
      : gutter_(gutter), content_(std::max<std::size_t>(minus(width, gutter.width()), 1)) {
    number_ = style(console, "diff.line_number");
    for (RowKind kind : {RowKind::Context, RowKind::Removed, RowKind::Added, RowKind::RestyledOld,
                         RowKind::RestyledNew}) {
      const KindLook l = look(kind);
      Look& k = kinds_[static_cast<std::size_t>(kind)];
      k.marker = std::string(l.marker);
      k.marker_style = style(console, l.marker_style);
      k.base = style(console, l.base_style);
      k.emphasis_alone = style(console, l.emphasis_style);
      k.emphasis = vorn::Style::combine(k.base, k.emphasis_alone);
    }
  }

  // Hands the row over as runs, wrapped (see write_wrapped) when `wrap` and
  // it is too long for the width, or whole on one line when `whole`; false
  // (nothing written) when it is not such a row.
  bool write(const Row& row, bool wrap, bool whole, bool& first, vorn::SegmentSink& sink) {
    struct ToSink final : LineOut {
      ToSink(bool& first, vorn::SegmentSink& sink) : first(first), sink(sink) {}
      void line(std::string_view text, std::span<const vorn::StyledRun> runs, std::size_t cells,
                bool inert) override {
        if (inert) sink.write_inert_runs(!first, text, runs, cells);
        else sink.write_runs(!first, text, runs, cells);
        first = false;
      }
      bool& first;
      vorn::SegmentSink& sink;
    } to_sink(first, sink);
    return lay(row, std::nullopt, wrap, to_sink, whole);
  }

  // Where the lines of a row go: its text, its runs, its cells and whether
  // it is inert (as SegmentSink::write_inert_runs takes it).
  class LineOut {
   public:
    virtual void line(std::string_view text, std::span<const vorn::StyledRun> runs, std::size_t cells,
                      bool inert) = 0;

   protected:
    ~LineOut() = default;
  };

  // The lines write() would hand over, handed to `line` instead: the gutter
  // with the row's two numbers, or with `number` alone when the gutter has
  // one cell. The runs' styles stay where they are until the next row is laid
  // out; false (nothing handed over) for a row write() does not take.
  bool lay(const Row& row, std::optional<std::size_t> number, bool wrap, LineOut& line, bool whole = false) {
    const std::string_view plain = plain_of(row);
    std::size_t cells = 0;
    if (row.link || !row.text.style().is_null_style()) return false;
    // A theme's styles are a few dozen; rows of many more (decoded ANSI
    // colours) start the kept combinations afresh now and then, before any
    // run of this row points at one.
    if (combined_.size() > 4096) {
      combined_.clear();
      combined_by_hash_.clear();
      recent_.clear();
      by_address_.fill({});
    }
    side_number_ = number;
    // An empty row is its gutter alone.
    if (plain.empty()) {
      if (!row.text.spans().empty() || emphasised(row) || vorn::text_filter_active()) return false;
      emit(row, true, plain, 0, line);
      return true;
    }
    // A highlighted row's spans are drawn as runs too, when the layout would
    // draw each as its own segments: spans of styles (not names), in order,
    // none empty or overlapping another, and the same for its emphasis.
    const bool spans = span_count(row) != 0;
    if (spans && (vorn::text_filter_active() || !spans_in_order(row))) return false;
    if (emphasised(row) && !widen_emphasis(row, plain)) return false;
    // A row of plain text read in place is printable ASCII (its maker
    // checked): one cell a byte, as single_cells would find.
    if (!row.view.empty() && !row.highlighted) cells = plain.size();
    else if (!single_cells(plain, cells)) return false;
    if (cells > content_ && !whole) return wrap && write_wrapped(row, plain, cells, line);
    if (plain.back() == ' ') return false;
    emit(row, true, plain, cells, line);
    return true;
  }

  // A hunk header of printable ASCII that fits the width, handed over as one
  // run in `s` (as its banner draws it: one segment); false (nothing
  // written) for any other.
  bool write_header(std::string_view header, const vorn::Style& s, std::size_t width, bool& first,
                    vorn::SegmentSink& sink) {
    if (header.empty() || header.size() > width || header.back() == ' ' || !vorn::utf8::printable_ascii(header) ||
        vorn::text_filter_active())
      return false;
    const vorn::StyledRun run{header.size(), &s};
    // Printable ASCII: nothing in it for a terminal to obey.
    sink.write_inert_runs(!first, header, std::span<const vorn::StyledRun>(&run, 1), header.size());
    first = false;
    return true;
  }

  // A row too long for the width (`cells` wide), wrapped as the text layout
  // wraps it (with "fold") and handed over a line at a time as runs (its
  // emphasis ranges, widened by write, cut to each line): for rows whose
  // every line keeps text within the width; false (nothing written) for any
  // other row.
  bool write_wrapped(const Row& row, std::string_view plain, std::size_t cells, LineOut& line) {
    if (vorn::text_filter_active()) return false;
    const bool ascii = cells == plain.size();
    pieces_.clear();
    piece_cells_.clear();
    if (ascii) {
      fold(plain, cells, [](std::size_t c) { return c; });
    } else {
      offsets_.clear();
      for (std::size_t i = 0; i < plain.size(); ++i)
        if ((static_cast<unsigned char>(plain[i]) & 0xC0) != 0x80) offsets_.push_back(i);
      offsets_.push_back(plain.size());
      fold(plain, cells, [this](std::size_t c) { return offsets_[c]; });
    }
    for (vorn::wrap::Piece& piece : pieces_) {
      // A line wider than the width loses as many of its trailing blanks as
      // it is over (a blank is one byte and one cell).
      std::size_t end = piece.end;
      while (end > piece.start && plain[end - 1] == ' ') --end;
      const std::string_view text = bytes_of(plain, piece.start, piece.end);
      std::size_t width = ascii ? text.size() : char_count(text);
      if (width > content_) {
        const std::size_t cut = std::min(piece.end - end, width - content_);
        piece.end -= cut;
        width -= cut;
      }
      if (piece.end <= piece.start || width > content_) return false;
      piece_cells_.push_back(width);
    }
    for (std::size_t i = 0; i < pieces_.size(); ++i)
      emit(row, i == 0, bytes_of(plain, pieces_[i].start, pieces_[i].end), piece_cells_[i], line,
           pieces_[i].start);
    return true;
  }

 private:
  // A span style's combinations, per row kind and with or without emphasis.
  struct Combined {
    vorn::Style over;
    std::optional<vorn::Style> made[10];
  };
  // The entry found last for a style's address (see combined).
  struct Placed {
    const vorn::Style* address = nullptr;
    Combined* combined = nullptr;
  };

  // The style a span of the row lays over the base style.
  static const vorn::Style* over_of(const vorn::Span& span) { return span.style.as_style(); }
  static const vorn::Style* over_of(const ViewSpan& span) { return span.style->as_style(); }

  // The number of the row's spans, of its text or read in place.
  static std::size_t span_count(const Row& row) {
    return row.view.empty() ? row.text.spans().size() : row.view_spans.size();
  }

  // Whether the row's spans are drawn as emit draws them (see write).
  static bool spans_in_order(const Row& row) {
    auto in_order = [](const auto& spans) {
      std::size_t end = 0;
      for (const auto& span : spans) {
        if (!over_of(span) || span.start >= span.end || span.start < end) return false;
        end = span.end;
      }
      return true;
    };
    return row.view.empty() ? in_order(row.text.spans()) : in_order(row.view_spans);
  }

  // The row's emphasis ranges, each widened to whole characters as the
  // text's styling widens them, into emphasis_; false when they are not in
  // order, apart from each other (as a word diff gives them), for the text
  // layout to draw.
  bool widen_emphasis(const Row& row, std::string_view plain) {
    emphasis_.clear();
    std::size_t end = 0;
    for (const auto& [s, e] : row.emphasis) {
      const std::size_t to = std::min(e, plain.size());
      if (s >= to) continue;  // styles nothing
      const std::size_t a = vorn::utf8::floor_boundary(plain, s), b = vorn::utf8::ceil_boundary(plain, to);
      if (a < end) return false;
      emphasis_.emplace_back(a, b);
      end = b;
    }
    return true;
  }

  // A span style's combinations over the base style of a row of `kind`,
  // with the emphasis over it when `emphasized`: made once for each style.
  // A row's spans point at a few styles again and again, so the entry found
  // for a style's address is kept for it (placed by a hash of the address)
  // and is the one when it is made of the very same parts (its copy keeps
  // those alive).
  const vorn::Style& combined(const vorn::Style& over, RowKind kind, bool emphasized) {
    Placed& placed = by_address_[(reinterpret_cast<std::uintptr_t>(&over) * 0x9E3779B97F4A7C15ull) >> 58];
    Combined& c = placed.address == &over && placed.combined->over.same_parts(over) ? *placed.combined
                                                                                     : entry(over, placed);
    const std::optional<vorn::Style>& style = c.made[2 * static_cast<std::size_t>(kind) + (emphasized ? 1 : 0)];
    return style ? *style : made(c, kind, emphasized);
  }

  // The combination of `c`'s style for a row of `kind`, made.
  [[gnu::noinline]] const vorn::Style& made(Combined& c, RowKind kind, bool emphasized) {
    const std::size_t k = static_cast<std::size_t>(kind);
    std::optional<vorn::Style>& style = c.made[2 * k + (emphasized ? 1 : 0)];
    const Look& look = kinds_[k];
    style = vorn::Style::combine(look.base, emphasized ? vorn::Style::combine(c.over, look.emphasis_alone) : c.over);
    return *style;
  }

  // The entry of `over`, placed for its address: among those met lately
  // (rows hand over copies of a theme's few styles, which share their
  // parts), else found by hash or made.
  [[gnu::noinline]] Combined& entry(const vorn::Style& over, Placed& placed) {
    placed.address = &over;
    for (Combined* recent : recent_)
      if (recent->over.same_parts(over)) return *(placed.combined = recent);
    std::size_t found = combined_.size();
    std::vector<std::size_t>& same = combined_by_hash_[over.hash()];
    for (const std::size_t i : same)
      if (combined_[i].over == over) found = i;
    if (found == combined_.size()) {
      same.push_back(found);
      combined_.push_back(Combined{over, {}});
    }
    constexpr std::size_t MOST_RECENT = 16;
    if (recent_.size() < MOST_RECENT) recent_.push_back(&combined_[found]);
    else recent_[recent_next_++ % MOST_RECENT] = &combined_[found];
    return *(placed.combined = &combined_[found]);
  }

  // The pieces (as byte ranges, into pieces_) of a line of `count` one-cell
  // characters whose only white space is the space, `at(c)` the byte where
  // character c starts (at(count) the line's size), as the text layout's word
  // wrap with "fold" cuts them at the content width: words are a run of
  // spaces, other characters and spaces; a word that does not fit starts a
  // new line, and one wider than the width is cut every width characters.
  template <typename At>
  void fold(std::string_view plain, std::size_t count, const At& at) {
    const std::size_t width = content_;
    const auto limit = static_cast<long long>(width);
    auto space = [&](std::size_t c) { return plain[at(c)] == ' '; };
    std::size_t piece_start = 0;
    auto cut = [&](std::size_t c) {
      pieces_.push_back({at(piece_start), at(c)});
      piece_start = c;
    };
    // The first character from `i` on that is a space (`spaces` false) or
    // not one (`spaces` true), or `count`: ASCII text (one character a byte)
    // is looked at eight bytes at a time.
    auto past = [&](std::size_t i, bool spaces) {
      if constexpr (std::endian::native == std::endian::little) {
        if (count == plain.size()) {
          constexpr std::uint64_t SPACES = 0x2020202020202020ULL, ONES = 0x0101010101010101ULL,
                                  HIGH = 0x8080808080808080ULL;
          for (; i + 8 <= count; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, plain.data() + i, 8);
            const std::uint64_t other = word ^ SPACES;  // zero bytes are spaces
            // The lowest flagged byte is the first one sought (a borrow can
            // only flag bytes above a true zero one).
            const std::uint64_t found = spaces ? other : (other - ONES) & ~other & HIGH;
            if (found != 0) return i + static_cast<std::size_t>(std::countr_zero(found) >> 3);
          }
        }
      }
      while (i < count && space(i) == spaces) ++i;
      return i;
    };
    long long offset = 0;
    for (std::size_t i = 0; i < count;) {
      const std::size_t word_start = i;
      i = past(i, true);
      if (i >= count) break;
      i = past(i, false);
      const auto length = static_cast<long long>(i - word_start);
      i = past(i, true);
      const auto whole = static_cast<long long>(i - word_start);
      if (limit - offset >= length) {
        offset += whole;
      } else if (length > limit) {
        std::size_t start = word_start;
        const std::size_t parts = (i - word_start + width - 1) / width;
        for (std::size_t k = 0; k < parts; ++k) {
          if (start != 0) cut(start);
          if (k + 1 == parts) offset = whole - static_cast<long long>(k * width);
          else start += width;
        }
      } else {
        if (length <= limit || word_start != 0) cut(word_start);
        offset = whole;
      }
    }
    pieces_.push_back({at(piece_start), plain.size()});
  }

  // The characters of UTF-8 text (its bytes that do not continue a character).
  static std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
  }

  // Whether every character of `plain` is printable ASCII, or outside ASCII
  // one that the cell table draws in one cell and no white space (so the
  // layout breaks and measures it as it does a letter) nor a spacing mark
  // kept with the letter before it (the layout folds the two as one); `cells`
  // is then its width, one a character.
  static bool single_cells(std::string_view plain, std::size_t& cells) {
    if (vorn::utf8::printable_ascii(plain)) {
      cells = plain.size();
      return true;
    }
    std::size_t n = 0;
    for (std::size_t i = 0; i < plain.size(); ++n) {
      const auto b = static_cast<unsigned char>(plain[i]);
      if (b < 0x80) {
        if (b < 0x20 || b > 0x7E) return false;
        ++i;
        continue;
      }
      char32_t c = 0;
      const std::size_t len = vorn::utf8::scan(plain, i, c);
      if (len == 0 || c <= 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
          c == 0x202F || c == 0x205F || c == 0x3000 || vorn::cells::char_cell_width(c) != 1 ||
          vorn::cells::is_clustered_spacing_mark(c))
        return false;
      i += len;
    }
    cells = n;
    return true;
  }

  // One line of a row (`cells` wide): the gutter (numbered on a row's first
  // line), then `plain` over the row's base style, its emphasis ranges (of
  // the row's text, cut to this line) over the emphasis style. The gutter is digits and spaces,
  // the marker ASCII and `plain` passed single_cells or is a row read in
  // place (no control, nothing malformed), so the line is handed over as inert when its emphasis ranges
  // start and end on characters; a range that cuts one goes over to be looked
  // at as any other line is.
  void emit(const Row& row, bool numbered, std::string_view plain, std::size_t cells, LineOut& line,
            std::size_t offset = 0) {
    const Look& k = kinds_[static_cast<std::size_t>(row.kind)];
    // The runs are written in place too: four of the gutter, the marker and
    // its space, a run before and in each emphasis range, the rest.
    const std::size_t room = 7 + 2 * row.emphasis.size() + 2 * span_count(row);
    if (runs_.size() < room) runs_.resize(std::max(room, 2 * runs_.size()));
    vorn::StyledRun* const runs = runs_.data();
    std::size_t count_runs = 0;
    // The line is made in place: the gutter, each number right-aligned in its
    // cell, then the marker and the text. (Room for a cell's whole field
    // copied after the last one.)
    const std::size_t most = 2 * (20 + 20 + 1) + FIELD + k.marker.size() + 1 + plain.size();
    if (line_.size() < most) line_.resize(std::max(most, 2 * line_.size()));
    char* const gutter = line_.data();
    char* to = gutter;
    if (gutter_.line_numbers) {
      auto cell = [&](Number& number, std::optional<std::size_t> n) __attribute__((always_inline)) {
        const std::size_t count = n ? number.digits(*n) : 0;
        // number_width counts the digits of a line number: at most 20 (and a
        // number has at most 20 digits).
        const std::size_t pad =
            std::min<std::size_t>(count < gutter_.number_width ? gutter_.number_width - count : 0, 20);
        // The field of spaces and digits is copied whole when the cell fits
        // it (a copy of fixed size).
        const char* const field = n ? number.field : Number::SPACES.data();
        if (pad + count <= FIELD) {
          std::memcpy(to, field + FIELD - (pad + count), FIELD);
        } else {
          std::memset(to, ' ', pad);
          std::memcpy(to + pad, field + FIELD - count, count);
        }
        to += pad + count;
        *to++ = ' ';
        runs[count_runs++] = {pad + count, &number_};
        runs[count_runs++] = {1, nullptr};
      };
      if (gutter_.both) {
        cell(numbers_[0], numbered ? row.old_number : std::nullopt);
        cell(numbers_[1], numbered ? row.new_number : std::nullopt);
      } else {
        cell(numbers_[0], numbered ? side_number_ : std::nullopt);
      }
    }
    auto run = [&](std::string_view piece, const vorn::Style* s) {
      std::memcpy(to, piece.data(), piece.size());
      to += piece.size();
      runs[count_runs++] = {piece.size(), s};
    };
    run(k.marker, &k.marker_style);
    run(" ", nullptr);
    // The text's runs follow each other over all of it: it is copied at
    // once, each run only counted.
    std::memcpy(to, plain.data(), plain.size());
    to += plain.size();
    auto text_run = [&](std::size_t from, std::size_t end, const vorn::Style* s) {
      runs[count_runs++] = {end - from, s};
    };
    std::size_t at = 0;
    bool inert = true;
    auto on_character = [&](std::size_t i) {
      return i >= plain.size() || (static_cast<unsigned char>(plain[i]) & 0xC0) != 0x80;
    };
    // Segments as the layout cuts them: at every start and end of a span or
    // an emphasis range, each over the base style with the spans that cover
    // it combined in order (the emphasis last). `plain` is the part of the
    // row's text from `offset` on (a wrapped row's line).
    auto spanned = [&](const auto& spans) __attribute__((always_inline)) {
      const bool emphasis = emphasised(row);
      const Ranges& ranges = emphasis_;
      const std::size_t n = plain.size();
      auto local = [offset, n](std::size_t i) { return std::min(i > offset ? i - offset : 0, n); };
      std::size_t h = 0, e = 0;
      while (at < n) {
        while (h < spans.size() && local(spans[h].end) <= at) ++h;
        while (emphasis && e < ranges.size() && local(ranges[e].second) <= at) ++e;
        std::size_t next = n;
        const vorn::Style* over = nullptr;
        if (h < spans.size()) {
          if (local(spans[h].start) <= at) {
            over = over_of(spans[h]);
            next = std::min(next, local(spans[h].end));
          } else {
            next = std::min(next, local(spans[h].start));
          }
        }
        bool emphasized = false;
        if (emphasis && e < ranges.size()) {
          if (local(ranges[e].first) <= at) {
            emphasized = true;
            next = std::min(next, local(ranges[e].second));
          } else {
            next = std::min(next, local(ranges[e].first));
          }
        }
        next = std::min(next, n);
        inert = inert && on_character(next);
        const vorn::Style* s = over ? &combined(*over, row.kind, emphasized) : emphasized ? &k.emphasis : &k.base;
        text_run(at, next, s);
        at = next;
      }
    };
    if (span_count(row) != 0) {
      if (row.view.empty()) spanned(row.text.spans());
      else spanned(row.view_spans);
    } else if (emphasised(row)) {
      const std::size_t n = plain.size();
      auto local = [offset, n](std::size_t i) { return std::min(i > offset ? i - offset : 0, n); };
      for (const auto& [range_start, range_end] : emphasis_) {
        const std::size_t start = local(range_start), end = local(range_end);
        if (start >= end) continue;  // on another line
        inert = inert && on_character(start) && on_character(end);
        if (start > at) text_run(at, start, &k.base);
        text_run(start, end, &k.emphasis);
        at = end;
      }
    }
    if (at < plain.size()) text_run(at, plain.size(), &k.base);
    const std::string_view text(gutter, std::size_t(to - gutter));
    const std::span<const vorn::StyledRun> made(runs, count_runs);
    line.line(text, made, gutter_.width() + cells, inert);
  }

  static constexpr std::size_t FIELD = 24;  // a number cell copied whole, at most 24 bytes
  // A number cell's digits: the last number drawn in it, at the end of a
  // field of spaces (and spaces after it, for the copy of fixed size). Rows
  // mostly count up by one, and the next number is then the last one stepped.
  struct Number {
    static constexpr std::array<char, 2 * FIELD> SPACES = [] {
      std::array<char, 2 * FIELD> spaces{};
      spaces.fill(' ');
      return spaces;
    }();
    char field[2 * FIELD];
    std::size_t count = 0;  // digits at the end of the field's first half
    std::size_t value = 0;

    Number() { std::memset(field, ' ', sizeof field); }
    // Puts the digits of `n` in place; their count.
    std::size_t digits(std::size_t n) {
      char* const end = field + FIELD;
      if (count != 0 && n > value && n - value == 1) {
        char* p = end - 1;
        while (*p == '9') *p-- = '0';
        if (*p == ' ') ++count, *p = '1';
        else ++*p;
      } else {
        std::memset(field, ' ', FIELD);
        char* p = end;
        for (std::size_t v = n; p == end || v != 0; v /= 10) *--p = char('0' + v % 10);
        count = std::size_t(end - p);
      }
      value = n;
      return count;
    }
  };
  struct Look {
    std::string marker;
    vorn::Style marker_style, base, emphasis, emphasis_alone;  // emphasis over base, and alone
  };
  std::deque<Combined> combined_;  // kept in place: runs point at them
  std::unordered_map<std::size_t, std::vector<std::size_t>> combined_by_hash_;
  std::vector<Combined*> recent_;  // combined_ entries met lately
  std::array<Placed, 64> by_address_{};
  std::size_t recent_next_ = 0;
  Gutter gutter_;
  std::size_t content_;
  vorn::Style number_;
  Look kinds_[5];
  Number numbers_[2];  // old, new
  std::optional<std::size_t> side_number_;  // of a gutter of one cell, for the row laid out
  std::string line_;   // room the line is made in
  std::vector<vorn::StyledRun> runs_;
  std::vector<vorn::wrap::Piece> pieces_;
  std::vector<std::size_t> piece_cells_;
  std::vector<std::size_t> offsets_;
  Ranges emphasis_;  // of the row being drawn, whole characters
};

// Rows drawn beside each other as runs, each side laid out by a RunRows of
// its half (a gutter of one cell), their lines joined as SideBySide::pair
// joins them: the left one padded to its half, the separator, the right one;
// then, as trim_end does, the blanks the line ends in dropped and
// neighbours of equal style (both absent, or equal) merged.
class RunPairs {
 public:
  explicit RunPairs(const vorn::Console& console, const SideBySide& sides)
      : left_rows_(console, sides.gutter(), sides.left()),
        right_rows_(console, sides.gutter(), sides.right()),
        left_(sides.left()),
        separator_(sides.separator()),
        separator_style_(sides.separator_style()) {}

  // Hands the lines of `l` beside `r` (either may be null) to `sink`; false
  // (nothing written) when a side is not a row RunRows takes.
  bool write(const Row* l, const Row* r, bool wrap, bool& first, vorn::SegmentSink& sink) {
    if (!lay(left_rows_, l, l ? l->old_number : std::nullopt, wrap, left_side_) ||
        !lay(right_rows_, r, r ? r->new_number : std::nullopt, wrap, right_side_))
      return false;
    const std::size_t count = std::max(left_side_.lines.size(), right_side_.lines.size());
    for (std::size_t i = 0; i < count; ++i) {
      text_.clear();
      runs_.clear();
      std::size_t cells = 0;
      bool inert = true;
      if (i < left_side_.lines.size()) {
        cells = add(left_side_, left_side_.lines[i], inert);
      }
      if (cells < left_) {
        text_.append(left_ - cells, ' ');
        add_run({left_ - cells, nullptr});
        cells = left_;
      }
      add(separator_, &separator_style_);
      cells += 3;
      if (i < right_side_.lines.size()) cells += add(right_side_, right_side_.lines[i], inert);
      // Blanks are one byte and one cell each; runs are never empty.
      while (!text_.empty() && (text_.back() == ' ' || text_.back() == '\t')) {
        text_.pop_back();
        --cells;
        if (--runs_.back().length == 0) runs_.pop_back();
      }
      if (inert) sink.write_inert_runs(!first, text_, runs_, cells);
      else sink.write_runs(!first, text_, runs_, cells);
      first = false;
    }
    return true;
  }

 private:
  // The lines of one side, their texts and runs one after the other.
  struct Laid {
    std::size_t text = 0, text_size = 0, runs = 0, run_count = 0, cells = 0;
    bool inert = true;
  };
  struct Side {
    std::string text;
    std::vector<vorn::StyledRun> runs;
    std::vector<Laid> lines;
  };

  static bool lay(RunRows& rows, const Row* row, std::optional<std::size_t> number, bool wrap, Side& side) {
    side.text.clear();
    side.runs.clear();
    side.lines.clear();
    if (!row) return true;
    struct ToSide final : RunRows::LineOut {
      explicit ToSide(Side& side) : side(side) {}
      void line(std::string_view text, std::span<const vorn::StyledRun> runs, std::size_t cells,
                bool inert) override {
        side.lines.push_back(Laid{side.text.size(), text.size(), side.runs.size(), runs.size(), cells, inert});
        side.text += text;
        side.runs.insert(side.runs.end(), runs.begin(), runs.end());
      }
      Side& side;
    } to_side(side);
    return rows.lay(*row, number, wrap, to_side);
  }

  // Adds a line of a side; its cells.
  std::size_t add(const Side& side, const Laid& line, bool& inert) {
    inert = inert && line.inert;
    text_.append(side.text, line.text, line.text_size);
    for (std::size_t k = line.runs; k < line.runs + line.run_count; ++k) add_run(side.runs[k]);
    return line.cells;
  }
  void add(std::string_view piece, const vorn::Style* style) {
    text_ += piece;
    add_run({piece.size(), style});
  }
  void add_run(const vorn::StyledRun& run) {
    if (run.length == 0) return;
    const vorn::Style* last = runs_.empty() ? nullptr : runs_.back().style;
    if (!runs_.empty() &&
        (last == run.style || (last && run.style && (last->same_parts(*run.style) || *last == *run.style))))
      runs_.back().length += run.length;
    else
      runs_.push_back(run);
  }

  RunRows left_rows_, right_rows_;
  std::size_t left_;
  std::string_view separator_;
  vorn::Style separator_style_;
  Side left_side_, right_side_;
  std::string text_;
  std::vector<vorn::StyledRun> runs_;
};

}  // namespace

struct RowStream::State {
  State(const vorn::Console& console, const RenderOptions& options, std::size_t width, std::size_t number_width,
        vorn::SegmentSink& sink, bool first)
      : console(console),
        options(options),
        width(width),
        sink(sink),
        styles(console),
        gutter{number_width, options.line_numbers && width >= 2 * number_width + 8, true, &styles},
        runs(console, gutter, width),
        hunk(style(console, "diff.hunk")),
        first(first) {
    if (options.layout != DiffLayout::Unified) {
      sides.emplace(console, options, width, number_width);
      pairs.emplace(console, *sides);
    }
  }

  void put(vorn::Lines& lines) {
    for (vorn::Line& l : lines) write_line(sink, chunk, l, first);
    lines.clear();
  }

  const vorn::Console& console;
  const RenderOptions& options;
  std::size_t width;
  vorn::SegmentSink& sink;
  const RowStyles styles;
  const Gutter gutter;
  RunRows runs;
  const vorn::Style hunk;
  std::optional<SideBySide> sides;  // for the side-by-side layout
  std::optional<RunPairs> pairs;    // its rows drawn as runs
  bool first;
  std::vector<vorn::Segment> chunk;
  vorn::Lines out;
};

RowStream::RowStream(const vorn::Console& console, const RenderOptions& options, std::size_t width,
                     std::size_t number_width, vorn::SegmentSink& sink, bool first)
    : state_(std::make_unique<State>(console, options, width, number_width, sink, first)) {
  if (state_->sides) state_->sides->titles(state_->out);
  else titles_rows(console, options, width, 0, 0, "", state_->out);
  state_->put(state_->out);
}

RowStream::~RowStream() = default;

void RowStream::header(const std::optional<std::string>& header) {
  State& s = *state_;
  if (!header || s.sides || !s.runs.write_header(*header, s.hunk, s.width, s.first, s.sink)) {
    if (header)
      for (vorn::Line& l : banner(*header, s.hunk, s.width)) s.out.push_back(std::move(l));
    s.put(s.out);
  }
}

void RowStream::row(const Row& row) {
  State& s = *state_;
  if (!s.runs.write(row, s.options.wrap, s.options.whole, s.first, s.sink)) {
    s.out = row_lines(s.console, row, s.gutter, std::nullopt, s.width, s.options.wrap, s.options.whole);
    s.put(s.out);
  }
  extras(s.console, row, s.gutter.width(), s.width, s.out);
  s.put(s.out);
}

void RowStream::pair(const Row* left, const Row* right) {
  State& s = *state_;
  if (s.pairs->write(left, right, s.options.wrap, s.first, s.sink)) s.sides->notes(left, right, s.out);
  else s.sides->pair(left, right, s.out);
  s.put(s.out);
}

void RowStream::block(const Block& block) {
  header(block.header);
  if (!state_->sides) {
    for (const Row& r : block.rows) row(r);
    return;
  }
  side_pairs(block.rows, [this](const Row* l, const Row* r) { pair(l, r); });
}

void render_stream(const vorn::Console& console, const std::vector<Block>& blocks, const RenderOptions& options,
                   std::size_t width, vorn::SegmentSink& sink) {
  if (width == 0) return;
  RowStream stream(console, options, width, number_width(blocks), sink);
  for (const Block& block : blocks) stream.block(block);
}

std::pair<std::size_t, std::size_t> measure(const std::vector<Block>& blocks, const RenderOptions& options) {
  const std::size_t w = number_width(blocks);
  std::size_t content = 0, header = 0, title = 0;
  for (const Block& b : blocks) {
    if (b.header) header = std::max(header, vorn::cells::cell_len(*b.header));
    for (const Row& r : b.rows) {
      vorn::Text t = r.view.empty() ? r.text : vorn::Text(r.view);
      t.expand_tabs(8);
      content = std::max(content, t.cell_len());
    }
  }
  if (options.titles) {
    title = std::max(vorn::cells::cell_len(shown_title(options.titles->first)),
                     vorn::cells::cell_len(shown_title(options.titles->second))) + 4;
  }
  if (options.layout == DiffLayout::Unified) {
    const std::size_t g = options.line_numbers ? 2 * w + 4 : 2;
    return {g + 1, std::max({content + g, header, title, std::size_t(1)})};
  }
  const std::size_t g = options.line_numbers ? w + 3 : 2;
  return {2 * g + 5, std::max({2 * (content + g) + 3, header, title})};
}

}  // namespace vorn_ext::diff
