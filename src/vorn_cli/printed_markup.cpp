#include "vorn_cli/printed_markup.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/emoji.h"
#include "vorn/highlighter.h"
#include "vorn/markup.h"
#include "vorn/regex.h"
#include "vorn/repr_matches.h"
#include "vorn/repr_patterns.h"
#include "vorn/segment.h"
#include "vorn/text_filter.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn/varint.h"
#include "vorn/wrap.h"
#include "vorn_cli/marked_text.h"
#include "vorn_ext/transform.h"

namespace vorn_cli {

void StyleRuns::push(std::size_t length, std::uint32_t style, bool covered, bool soft) {
  vorn::varint::put(bytes_, length);
  vorn::varint::put(bytes_, (std::size_t{style} << 2) | (covered ? 2u : 0u) | (soft ? 1u : 0u));
}

StyleRuns::Reader::Reader(const StyleRuns& runs) : bytes_(&runs.bytes_) { advance(); }

void StyleRuns::Reader::advance() {
  if (at_ >= bytes_->size()) {
    done_ = true;
    return;
  }
  const std::size_t start = current_.end;
  const std::size_t length = vorn::varint::take(*bytes_, at_);
  const std::size_t word = vorn::varint::take(*bytes_, at_);
  current_ = Run{start, start + length, static_cast<std::uint32_t>(word >> 2), (word & 2) != 0, (word & 1) != 0};
}

namespace {

// The matches of one pattern of the highlighter, each cut where the set of
// its named groups over it changes: ascending pieces that do not overlap,
// kept as the gap from the last piece's end, the length, and the groups over
// it as a mask.
struct PatternPieces {
  std::vector<std::uint8_t> bytes;
  std::vector<vorn::Style> group_styles;
  std::unordered_map<std::uint64_t, vorn::Style> combined;  // by mask

  // The group styles of `mask` combined in group order.
  const vorn::Style& style(std::uint64_t mask) {
    auto it = combined.find(mask);
    if (it != combined.end()) return it->second;
    vorn::Style s;
    for (std::size_t i = 0; i < group_styles.size(); ++i)
      if (mask >> i & 1u) s = vorn::Style::combine(s, group_styles[i]);
    return combined.emplace(mask, std::move(s)).first->second;
  }
};

class PiecesReader {
 public:
  explicit PiecesReader(const PatternPieces& pieces) : bytes_(&pieces.bytes) { advance(); }
  bool done() const { return done_; }
  std::size_t start() const { return start_; }
  std::size_t end() const { return end_; }
  std::uint64_t mask() const { return mask_; }
  void advance() {
    if (at_ >= bytes_->size()) {
      done_ = true;
      return;
    }
    start_ = end_ + vorn::varint::take(*bytes_, at_);
    end_ = start_ + vorn::varint::take(*bytes_, at_);
    mask_ = vorn::varint::take(*bytes_, at_);
  }

 private:
  const std::vector<std::uint8_t>* bytes_;
  std::size_t at_ = 0;
  std::size_t start_ = 0, end_ = 0;
  std::uint64_t mask_ = 0;
  bool done_ = false;
};

// The pieces of repr pattern `pattern` over `plain`, as highlight_with_regex finds its
// spans (no style for the whole match, a span a named group that took part
// and is not empty); none when a match's groups reach over another match's.
std::optional<PatternPieces> find_pieces(std::size_t pattern, std::string_view plain, std::string_view prefix,
                                         const vorn::StyleResolver& resolve) {
  const vorn::Regex& regex = vorn::highlighter::repr_patterns()[pattern];
  PatternPieces out;
  const std::vector<vorn::NamedGroup>& groups = regex.named_groups();
  if (groups.size() > 63) return std::nullopt;
  for (const vorn::NamedGroup& group : groups) {
    std::string name(prefix);
    name += group.name;
    out.group_styles.push_back(resolve(vorn::StyleType(std::move(name))));
    if (out.group_styles.back().meta()) return std::nullopt;
  }
  struct Range {
    std::size_t start, end, group;
  };
  std::vector<Range> ranges;
  std::vector<std::size_t> cuts;
  std::size_t last_end = 0;
  vorn::highlighter::ReprMatchIter it(pattern, plain);
  while (it.next()) {
    ranges.clear();
    cuts.clear();
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const std::optional<vorn::ByteRange> range = it.group(groups[i].number);
      if (!range || range->empty()) continue;
      // Offsets as a text clamps them (matches lie on character boundaries).
      const std::size_t end = std::min(range->end, plain.size());
      const std::size_t start = std::min(range->start, end);
      if (start == end) continue;
      ranges.push_back({start, end, i});
      cuts.push_back(start);
      cuts.push_back(end);
    }
    if (ranges.empty()) continue;
    if (ranges.size() == 1) {
      // One group over the match: one piece.
      if (ranges[0].start < last_end) return std::nullopt;
      vorn::varint::put(out.bytes, ranges[0].start - last_end);
      vorn::varint::put(out.bytes, ranges[0].end - ranges[0].start);
      vorn::varint::put(out.bytes, std::uint64_t{1} << ranges[0].group);
      last_end = ranges[0].end;
      continue;
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    if (cuts.front() < last_end) return std::nullopt;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
      std::uint64_t mask = 0;
      for (const Range& r : ranges)
        if (r.start <= cuts[k] && cuts[k] < r.end) mask |= std::uint64_t{1} << r.group;
      if (mask == 0) continue;
      vorn::varint::put(out.bytes, cuts[k] - last_end);
      vorn::varint::put(out.bytes, cuts[k + 1] - cuts[k]);
      vorn::varint::put(out.bytes, mask);
      last_end = cuts[k + 1];
    }
  }
  return out;
}

struct StyleHash {
  std::size_t operator()(const vorn::Style& s) const { return s.hash(); }
};

// The walk over a text's runs: each piece cut where a run begins inside it
// (where one begins only past empty spans, only when the text is drawn as
// one piece), each part in the run's style over the base.
class RunWalk {
 public:
  RunWalk(const std::string& plain, const StyleRuns& runs, const std::vector<vorn::Style>& styles,
          const vorn::Style& base, bool one_piece)
      : plain_(plain), runs_(runs), styles_(styles), base_(base), one_piece_(one_piece) {}

  vorn::Line next(std::size_t start, std::size_t end) {
    vorn::Line out;
    each(start, end, [&out](vorn::Segment&& segment) { out.push_back(std::move(segment)); });
    return out;
  }

  // The segments `next` gives, handed to `out` one at a time.
  template <typename Out>
  void each(std::size_t start, std::size_t end, Out&& out) {
    covered_.clear();
    start = vorn::utf8::floor_boundary(plain_, start);
    end = vorn::utf8::floor_boundary(plain_, end);
    if (start >= end) return;
    while (runs_.current() && runs_.current()->end <= start) runs_.advance();
    for (std::size_t pos = start; pos < end;) {
      const StyleRuns::Run* run = runs_.current();
      if (!run) break;
      const std::uint32_t style = run->style;
      const bool covered = run->covered;
      std::size_t to = std::min(run->end, end);
      // Runs set apart only by empty spans are one part unless the text is
      // one piece.
      while (to == run->end && to < end) {
        runs_.advance();
        run = runs_.current();
        if (!run || one_piece_ || !run->soft) break;
        to = std::min(run->end, end);
      }
      if (covered && keep_covered_) covered_.push_back({pos, to});
      out(vorn::Segment(plain_.substr(pos, to - pos), style_of(style)));
      pos = to;
    }
  }

  // Where the spans lie is not asked for (lines that are not laid out):
  // it is not kept.
  void forget_covered() { keep_covered_ = false; }

  bool covered(std::size_t at) const {
    auto it = std::partition_point(covered_.begin(), covered_.end(),
                                   [at](const vorn::wrap::Piece& run) { return run.end <= at; });
    return it != covered_.end() && it->start <= at;
  }

 private:
  const vorn::Style& style_of(std::uint32_t style) {
    if (base_.is_null()) return styles_[style];
    if (last_ != style || !combined_) {
      combined_ = vorn::Style::combine(base_, styles_[style]);
      last_ = style;
    }
    return *combined_;
  }

  const std::string& plain_;
  StyleRuns::Reader runs_;
  const std::vector<vorn::Style>& styles_;
  const vorn::Style& base_;
  bool one_piece_;
  std::vector<vorn::wrap::Piece> covered_;
  bool keep_covered_ = true;
  std::uint32_t last_ = 0;
  std::optional<vorn::Style> combined_;
};

// Where a line that is not wrapped can be cut before it is laid out: past
// its first `width` cells and a few more, just after a printable ASCII
// character (so that the white space justification trims from its end lies
// past the cut), or its end when there is no such place. Cutting it there
// lays out and truncates to the same.
std::size_t unwrapped_cut(const std::string& plain, std::size_t start, std::size_t end, std::size_t width) {
  const std::size_t wanted = width + 8;
  std::size_t at = start;
  for (std::size_t chunk = 4 * wanted;; chunk *= 2) {
    if (end - start <= chunk) return end;
    at = vorn::utf8::floor_boundary(plain, start + chunk);
    if (vorn::cells::cell_len(std::string_view(plain).substr(start, at - start)) >= wanted) break;
  }
  for (; at < end; ++at)
    if (plain[at] > 0x20 && plain[at] < 0x7f) return at + 1;
  return end;
}

// A RunWalk whose pieces are cut where unwrapped_cut cuts them.
class CutWalk {
 public:
  CutWalk(RunWalk walk, const std::string& plain, std::size_t width)
      : walk_(std::move(walk)), plain_(plain), width_(width) {}
  vorn::Line next(std::size_t start, std::size_t end) {
    return walk_.next(start, unwrapped_cut(plain_, start, end, width_));
  }
  bool covered(std::size_t at) const { return walk_.covered(at); }

 private:
  RunWalk walk_;
  const std::string& plain_;
  std::size_t width_;
};

// The text with its tabs expanded as a text expands them, and its runs
// widened with them: a text's tabs are expanded unit by unit (each piece of
// a line up to and with a tab, and the line's rest), its spans cut where
// units meet and the one over a tab widened with it, and its empty spans
// dropped. So a run is cut where units meet when spans lie over it, runs
// set apart only by empty spans are one again, and the run over a tab is
// as wide as the tab's spaces.
std::pair<std::string, StyleRuns> tabs_expanded(const std::string& plain, const StyleRuns& runs,
                                                std::size_t tab_size) {
  std::string text;
  // Each tab takes at most `tab_size` spaces.
  const auto tabs = static_cast<std::size_t>(std::count(plain.begin(), plain.end(), '\t'));
  text.reserve(plain.size() + tabs * (tab_size - 1));
  StyleRuns out;
  StyleRuns::Reader reader(runs);
  std::optional<StyleRuns::Run> pending;  // the run still growing, in `text`
  auto add = [&](std::size_t at, std::size_t length, const StyleRuns::Run& run, bool cut) {
    if (pending && !cut) {
      pending->end += length;
      return;
    }
    if (pending) out.push(pending->end - pending->start, pending->style, pending->covered, false);
    pending = StyleRuns::Run{at, at + length, run.style, run.covered, false};
  };
  std::size_t position = 0;
  auto unit = [&](std::size_t from, std::size_t to) {
    const std::size_t old = text.size();
    text.append(plain, from, to - from);
    std::size_t extra = 0;
    const bool tab = plain[to - 1] == '\t';
    if (tab) {
      text.back() = ' ';
      position += vorn::cells::cell_len(std::string_view(text).substr(old));
      if (const std::size_t r = position % tab_size; r != 0) {
        extra = tab_size - r;
        text.append(extra, ' ');
        position += extra;
      }
    }
    // The runs over the unit, each part widened where the tab's spaces go.
    std::size_t at = from;
    std::size_t laid = old;
    while (at < to) {
      const StyleRuns::Run& run = *reader.current();
      const std::size_t end = std::min(run.end, to);
      const bool run_start = at == run.start;
      const bool cut = at == 0 || (run_start && !run.soft) || (at == from && run.covered);
      const std::size_t length = end - at + (tab && end == to ? extra : 0);
      add(laid, length, run, cut);
      laid += length;
      at = end;
      if (run.end <= to) reader.advance();
    }
  };
  for (std::size_t line = 0; line < plain.size();) {
    const std::size_t nl = plain.find('\n', line);
    const std::size_t end = nl == std::string::npos ? plain.size() : nl + 1;
    position = 0;
    std::size_t from = line;
    for (std::size_t t = plain.find('\t', from); t < end; t = plain.find('\t', from)) {
      unit(from, t + 1);
      from = t + 1;
    }
    if (from < end) unit(from, end);
    line = end;
  }
  if (pending) out.push(pending->end - pending->start, pending->style, pending->covered, false);
  return {std::move(text), std::move(out)};
}

}  // namespace

std::vector<vorn::Segment> PrintedMarkup::vorn_render(const vorn::Console& console,
                                                      const vorn::ConsoleOptions& options) const {
  vorn::SegmentCollector collected;
  vorn_render_stream(console, options, collected);
  return collected.take();
}

void PrintedMarkup::set_layout(std::optional<vorn::Justify> justify, std::optional<bool> no_wrap, bool drawn) {
  text_.set_justify(justify);
  text_.set_no_wrap(no_wrap);
  layout_drawn_ = drawn;
}

vorn::Text PrintedMarkup::spanned() const {
  vorn::Text text = text_;
  if (!layout_drawn_) {
    text.set_justify(std::nullopt);
    text.set_no_wrap(std::nullopt);
  }
  std::vector<vorn::Span> spans;
  std::optional<vorn::Span> open;
  for (StyleRuns::Reader runs(runs_); runs.current(); runs.advance()) {
    const StyleRuns::Run& run = *runs.current();
    if (run.soft) {
      // Set apart by empty spans only: the run goes on, with an empty span
      // where they were.
      spans.push_back(vorn::Span{run.start, run.start, vorn::StyleType()});
      if (open) {
        open->end = run.end;
        continue;
      }
    }
    if (open) spans.push_back(std::move(*open));
    open.reset();
    if (run.covered) open = vorn::Span{run.start, run.end, vorn::StyleType(styles_[run.style])};
  }
  if (open) spans.push_back(std::move(*open));
  text.set_spans(std::move(spans));
  return text;
}

std::unique_ptr<PrintedMarkup> PrintedMarkup::kept_lines(const vorn_ext::transform::KeepLines& filter,
                                                         const vorn::Regex* marked,
                                                         const vorn::Style* mark_style) const {
  if (marked && !mark_style) return nullptr;
  const std::string& plain = text_.plain();
  if (!vorn::utf8::is_valid(plain)) return nullptr;
  std::string kept;
  StyleRuns runs;
  if (plain.find('\n') == std::string::npos) {
    // One line: kept whole or not at all.
    if (!plain.empty()) {
      const vorn::Result<bool, std::string> keeps = filter.keeps(plain);
      if (!keeps) return nullptr;
      if (*keeps) {
        kept = plain;
        runs = runs_;
      }
    }
  } else {
    // Each kept line with the runs over it cut to it; a run set apart from
    // the one before only by empty spans is one with it again.
    StyleRuns::Reader reader(runs_);
    std::optional<StyleRuns::Run> pending;  // in `kept`
    for (std::size_t a = 0; a < plain.size();) {
      const std::size_t nl = plain.find('\n', a);
      const std::size_t b = nl == std::string::npos ? plain.size() : nl + 1;
      const vorn::Result<bool, std::string> keeps =
          filter.keeps(std::string_view(plain).substr(a, (nl == std::string::npos ? b : nl) - a));
      if (!keeps) return nullptr;
      if (*keeps) {
        const std::size_t offset = kept.size();
        kept.append(plain, a, b - a);
        while (reader.current() && reader.current()->end <= a) reader.advance();
        while (const StyleRuns::Run* run = reader.current()) {
          if (run->start >= b) break;
          const std::size_t start = std::max(run->start, a) - a + offset;
          const std::size_t end = std::min(run->end, b) - a + offset;
          if (pending && run->soft && run->start > a) {
            pending->end = end;
          } else {
            if (pending) runs.push(pending->end - pending->start, pending->style, pending->covered, false);
            pending = StyleRuns::Run{start, end, run->style, run->covered, false};
          }
          if (run->end > b) break;
          reader.advance();
        }
      }
      a = b;
    }
    // Without the line break the text did not end with.
    if (plain.back() != '\n' && !kept.empty() && kept.back() == '\n') {
      kept.pop_back();
      if (pending) --pending->end;
    }
    if (pending && pending->end > pending->start)
      runs.push(pending->end - pending->start, pending->style, pending->covered, false);
  }
  vorn::Text text = text_.blank_copy();
  text.set_plain(std::move(kept));
  std::vector<vorn::Style> styles = styles_;
  if (marked) {
    vorn::Result<MatchMarks, std::string> found = find_marks(*marked, text.plain());
    if (!found) return nullptr;
    // Each run cut where a match begins or ends inside it, the parts under a
    // match in the run's style with the mark's over it.
    StyleRuns overlaid;
    std::unordered_map<std::uint32_t, std::uint32_t> marked_ids;
    MatchMarks::Reader marks(found.value());
    std::size_t passed_end = std::string::npos;  // the end of the last match passed
    for (StyleRuns::Reader reader(runs); const StyleRuns::Run* run = reader.current(); reader.advance()) {
      for (std::size_t pos = run->start; pos < run->end;) {
        while (marks.current() && marks.current()->end <= pos) {
          passed_end = marks.current()->end;
          marks.advance();
        }
        const MatchMarks::Range* mark = marks.current();
        const bool under = mark && mark->start <= pos;
        const bool edge = passed_end == pos || (mark && mark->start == pos);
        std::size_t next = run->end;
        if (mark) next = std::min(next, under ? mark->end : mark->start);
        std::uint32_t style = run->style;
        if (under) {
          auto [it, added] = marked_ids.try_emplace(run->style, static_cast<std::uint32_t>(styles.size()));
          if (added) styles.push_back(vorn::Style::combine(styles[run->style], *mark_style));
          style = it->second;
        }
        overlaid.push(next - pos, style, run->covered || under, pos == run->start && run->soft && !edge);
        pos = next;
      }
    }
    runs = std::move(overlaid);
  }
  auto out = std::make_unique<PrintedMarkup>(std::move(text), std::move(runs), std::move(styles));
  out->layout_drawn_ = layout_drawn_;
  return out;
}

void PrintedMarkup::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                       vorn::SegmentSink& sink) const {
  const std::string& plain = text_.plain();
  if (plain.find('\t') == std::string::npos && !vorn::text_filter_active()) {
    draw(plain, runs_, console, options, sink);
    return;
  }
  // Tabs are expanded before the text is laid out: the runs are widened
  // with them. Where they cannot be (text that is not all UTF-8), and where
  // text filters change the text, the runs go on as spans.
  if (!vorn::text_filter_active() && vorn::utf8::is_valid(plain)) {
    std::size_t tab_size = text_.tab_size().value_or(console.tab_size());
    if (tab_size == 0) tab_size = 8;
    const auto [expanded, runs] = tabs_expanded(plain, runs_, tab_size);
    draw(expanded, runs, console, options, sink);
    return;
  }
  vorn::text_render::render_stream(spanned(), console, options, sink);
}

void PrintedMarkup::draw(const std::string& plain, const StyleRuns& runs, const vorn::Console& console,
                         const vorn::ConsoleOptions& options, vorn::SegmentSink& sink) const {
  const std::optional<vorn::Justify> own_justify = layout_drawn_ ? text_.justify() : std::nullopt;
  const std::optional<bool> own_no_wrap = layout_drawn_ ? text_.no_wrap() : std::nullopt;
  const vorn::Justify justify = own_justify.value_or(options.justify);
  if (plain.empty() && (justify == vorn::Justify::Default || justify == vorn::Justify::Full)) {
    vorn::Segment empty{std::string()};
    sink.write(std::span<vorn::Segment>(&empty, 1));
    return;
  }
  const vorn::Overflow overflow = options.overflow.value_or(vorn::Overflow::Fold);
  const bool no_wrap = own_no_wrap ? *own_no_wrap : options.no_wrap.value_or(false);
  const vorn::wrap::ResolvedStyles styles =
      vorn::wrap::resolve_shared_styles(text_, vorn::text_render::resolver(console), vorn::Style());
  if (overflow == vorn::Overflow::Ignore) {
    // Lines are neither wrapped nor cut: each goes out as the walk draws it,
    // joined as JoinedLines joins them, a long one a few segments at a time,
    // so that the segments of a whole long line are never held.
    RunWalk walk(plain, runs, styles_, styles.base, plain.find('\n') == std::string::npos);
    walk.forget_covered();
    vorn::Line held;
    auto flush = [&] {
      if (!held.empty()) sink.write(held);
      held.clear();
    };
    for (std::size_t start = 0;;) {
      const std::size_t nl = plain.find('\n', start);
      const std::size_t end = nl == std::string::npos ? plain.size() : nl;
      if (start > 0) held.push_back(vorn::Segment::line());
      bool drawn = false;
      walk.each(start, end, [&](vorn::Segment&& segment) {
        drawn = true;
        held.push_back(std::move(segment));
        if (held.size() >= 1024) flush();
      });
      if (nl == std::string::npos) {
        if (!drawn) held.emplace_back(std::string());
        break;
      }
      start = nl + 1;
    }
    flush();
    return;
  }
  vorn::JoinedLines joined(sink);
  if (no_wrap) {
    // Lines are cut at the width: only their start is laid out.
    vorn::wrap::for_each_laid_out_line(
        plain, styles.base, options.max_width, justify, overflow, no_wrap,
        [&](bool one_piece) {
          return CutWalk(RunWalk(plain, runs, styles_, styles.base, one_piece), plain, options.max_width);
        },
        [&joined](vorn::Line line) { joined.add(std::move(line)); });
  } else {
    vorn::wrap::for_each_laid_out_line(
        plain, styles.base, options.max_width, justify, overflow, no_wrap,
        [&](bool one_piece) { return RunWalk(plain, runs, styles_, styles.base, one_piece); },
        [&joined](vorn::Line line) { joined.add(std::move(line)); });
  }
  joined.finish();
}

vorn::Measurement PrintedMarkup::measure(const vorn::Console&, const vorn::ConsoleOptions& options) const {
  return vorn::text_render::measure(text_, options);
}

std::unique_ptr<PrintedMarkup> printed_markup(const vorn::Console& console, std::string_view content,
                                              const vorn::Regex* marked, const vorn::Style* mark_style) {
  if (!console.markup() || !console.highlighters().empty()) return nullptr;
  if (marked && (!mark_style || mark_style->meta())) return nullptr;
  // A tag between the bytes of a character (markup not all UTF-8) cuts the
  // text where its drawing would not: the console's text draws that.
  if (!vorn::utf8::is_valid(content)) return nullptr;
  vorn::markup::Tags tags;
  if (console.emoji() && content.find('[') == std::string_view::npos) {
    // Text with no tag has its emoji codes replaced as plain text is.
    tags.plain = vorn::emoji::replace_with_variant(content, console.emoji_variant());
  } else {
    vorn::VornResult<vorn::markup::Tags> read = vorn::markup::read_tags(content, console.emoji());
    if (!read.ok()) return nullptr;
    tags = std::move(read).value();
  }
  const vorn::StyleResolver resolve = vorn::text_render::resolver(console);
  std::vector<vorn::Style> tag_styles;
  tag_styles.reserve(tags.styles.size());
  for (const vorn::StyleType& style : tags.styles) {
    tag_styles.push_back(resolve(style));
    if (tag_styles.back().meta()) return nullptr;
  }
  std::vector<vorn::StyleType>().swap(tags.styles);
  vorn::Text text(std::move(tags.plain));
  const std::string& plain = text.plain();
  const std::size_t size = plain.size();
  StyleRuns runs;
  std::vector<vorn::Style> styles;
  if (size == 0) return std::make_unique<PrintedMarkup>(std::move(text), std::move(runs), std::move(styles));

  // The highlighter's pieces, pattern by pattern in the order applied.
  std::vector<PatternPieces> patterns;
  if (console.highlight()) {
    if (vorn::highlighter::repr_patterns().size() > vorn::repr_patterns::REPR_PATTERNS.size()) return nullptr;
    for (std::size_t pattern = 0; pattern < vorn::highlighter::repr_patterns().size(); ++pattern) {
      std::optional<PatternPieces> pieces = find_pieces(pattern, plain, "repr.", resolve);
      if (!pieces) return nullptr;
      patterns.push_back(std::move(*pieces));
    }
  }

  // The matches laid over the rest.
  std::optional<MatchMarks> marks;
  if (marked) {
    vorn::Result<MatchMarks, std::string> found = find_marks(*marked, plain);
    if (!found) return nullptr;
    marks = std::move(found).value();
  }
  std::optional<MatchMarks::Reader> mark_reader;
  if (marks) mark_reader.emplace(*marks);

  // The tags, in the order closed, and the order their spans take: by
  // start, of those that start together the one closed last first.
  struct Tag {
    std::size_t start;
    std::size_t end;
    std::uint32_t style;
  };
  std::vector<Tag> closed;
  closed.reserve(tags.count);
  for (vorn::markup::Tags::Reader reader(tags); reader.next();)
    closed.push_back({reader.start(), reader.end(), reader.style()});
  std::vector<std::uint8_t>().swap(tags.closed);
  std::vector<std::uint32_t> entering(closed.size());
  for (std::size_t i = 0; i < closed.size(); ++i) entering[i] = static_cast<std::uint32_t>(closed.size() - 1 - i);
  std::stable_sort(entering.begin(), entering.end(),
                   [&closed](std::uint32_t a, std::uint32_t b) { return closed[a].start < closed[b].start; });

  // The tags over the walk's place: each open one in span order (its place
  // in `open` its rank), and for each part of a style (the colours, the
  // link, each attribute) the ranks of the open tags that set it. A style
  // laid over others keeps each part from the topmost style that sets it, so
  // the open tags' styles combined are those of the topmost setters of each
  // part combined: a few styles, however many tags are open and in whatever
  // order they close.
  constexpr std::size_t PARTS = 3 + vorn::ATTRIBUTE_COUNT;
  std::vector<std::uint32_t> open;
  std::array<std::vector<std::uint32_t>, PARTS> setters;
  std::vector<bool> gone(closed.size(), false);
  std::size_t live_count = 0;
  vorn::Style tag_combined;
  bool tags_changed = true;
  auto enter = [&](std::uint32_t k) {
    const auto rank = static_cast<std::uint32_t>(open.size());
    open.push_back(k);
    const vorn::Style& style = tag_styles[closed[k].style];
    if (style.color()) setters[0].push_back(rank);
    if (style.bgcolor()) setters[1].push_back(rank);
    if (style.link()) setters[2].push_back(rank);
    for (std::size_t a = 0; a < vorn::ATTRIBUTE_COUNT; ++a)
      if (style.attr_set_mask() >> a & 1u) setters[3 + a].push_back(rank);
  };
  auto combine_open = [&] {
    std::array<std::uint32_t, PARTS> tops;
    std::size_t count = 0;
    for (std::vector<std::uint32_t>& ranks : setters) {
      while (!ranks.empty() && gone[open[ranks.back()]]) ranks.pop_back();
      if (!ranks.empty()) tops[count++] = ranks.back();
    }
    std::sort(tops.begin(), tops.begin() + count);
    vorn::Style out;
    for (std::size_t i = 0; i < count; ++i)
      if (i == 0 || tops[i] != tops[i - 1]) out = vorn::Style::combine(out, tag_styles[closed[open[tops[i]]].style]);
    return out;
  };

  std::vector<PiecesReader> readers;
  readers.reserve(patterns.size());
  for (const PatternPieces& p : patterns) readers.emplace_back(p);
  // The groups of each pattern over the walk's place, and after them
  // whether a match of `marked` is.
  constexpr std::size_t MARK = vorn::repr_patterns::REPR_PATTERNS.size();
  using Masks = std::array<std::uint64_t, MARK + 1>;
  Masks masks{}, last_masks{};
  std::unordered_map<vorn::Style, std::uint32_t, StyleHash> ids;
  std::uint32_t last_id = 0;
  bool have_last = false;
  struct Remembered {
    std::size_t epoch = 0;
    Masks masks{};
    std::uint32_t id = 0;
  };
  std::array<Remembered, 32> remembered;  // by the top five bits of a hash
  std::size_t epoch = 0;  // the slots' epoch 0 is no state

  std::size_t enter_at = 0, exit_at = 0;
  for (std::size_t pos = 0; pos < size;) {
    bool real = false, soft = false;
    // Tags that end here, then tags that start here.
    for (; exit_at < closed.size() && closed[exit_at].end <= pos; ++exit_at) {
      const Tag& tag = closed[exit_at];
      if (tag.start == tag.end) continue;
      gone[exit_at] = true;
      --live_count;
      real = true;
      tags_changed = true;
    }
    for (; enter_at < entering.size() && closed[entering[enter_at]].start <= pos; ++enter_at) {
      const Tag& tag = closed[entering[enter_at]];
      if (tag.start == tag.end) {
        soft = true;
        continue;
      }
      enter(entering[enter_at]);
      ++live_count;
      real = true;
      tags_changed = true;
    }
    // The highlighter's pieces over this place.
    std::size_t next = size;
    bool highlighted = false;
    for (std::size_t p = 0; p < readers.size(); ++p) {
      PiecesReader& r = readers[p];
      while (!r.done() && r.end() <= pos) {
        if (r.end() == pos) real = true;
        r.advance();
      }
      masks[p] = 0;
      if (r.done()) continue;
      if (r.start() <= pos) {
        if (r.start() == pos) real = true;
        masks[p] = r.mask();
        highlighted = true;
        next = std::min(next, r.end());
      } else {
        next = std::min(next, r.start());
      }
    }
    masks[MARK] = 0;
    if (mark_reader) {
      while (mark_reader->current() && mark_reader->current()->end <= pos) {
        if (mark_reader->current()->end == pos) real = true;
        mark_reader->advance();
      }
      if (const MatchMarks::Range* mark = mark_reader->current()) {
        if (mark->start <= pos) {
          if (mark->start == pos) real = true;
          masks[MARK] = 1;
          highlighted = true;
          next = std::min(next, mark->end);
        } else {
          next = std::min(next, mark->start);
        }
      }
    }
    if (exit_at < closed.size()) next = std::min(next, closed[exit_at].end);
    if (enter_at < entering.size()) next = std::min(next, closed[entering[enter_at]].start);
    if (tags_changed) tag_combined = combine_open();
    if (!have_last || tags_changed || masks != last_masks) {
      if (tags_changed) ++epoch;
      // The few states a text goes back and forth between are remembered.
      std::uint64_t hash = epoch;
      for (std::size_t p = 0; p < patterns.size(); ++p) hash = (hash ^ masks[p]) * 0x9E3779B97F4A7C15ull;
      if (marks) hash = (hash ^ masks[MARK]) * 0x9E3779B97F4A7C15ull;
      Remembered& slot = remembered[hash >> 59];
      if (slot.epoch != epoch || slot.masks != masks) {
        vorn::Style combined;
        for (std::size_t p = 0; p < patterns.size(); ++p)
          if (masks[p] != 0) combined = vorn::Style::combine(combined, patterns[p].style(masks[p]));
        combined = vorn::Style::combine(combined, tag_combined);
        if (masks[MARK] != 0) combined = vorn::Style::combine(combined, *mark_style);
        auto [it, added] = ids.try_emplace(combined, static_cast<std::uint32_t>(styles.size()));
        if (added) styles.push_back(std::move(combined));
        slot = Remembered{epoch, masks, it->second};
      }
      last_id = slot.id;
      last_masks = masks;
      have_last = true;
      tags_changed = false;
    }
    runs.push(next - pos, last_id, highlighted || live_count > 0, pos > 0 && soft && !real);
    pos = next;
  }
  return std::make_unique<PrintedMarkup>(std::move(text), std::move(runs), std::move(styles));
}

}  // namespace vorn_cli
