#include "vorn_ext/diff/source.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vorn/console.h"
#include "vorn/syntax.h"
#include "vorn/utf8.h"
#include "vorn_ext/diff/engine.h"
#include "vorn_ext/diff/view.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::diff {

namespace {

std::string_view without_terminator(std::string_view piece) {
  if (!piece.empty() && piece.back() == '\n') piece.remove_suffix(1);
  if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
  return piece;
}

// A token style without its background: the definition up to " on ", none
// for a background alone.
vorn::Style foreground_made(const vorn::Style& style) {
  std::string def = style.definition();
  if (const std::size_t on = def.find(" on "); on != std::string::npos) {
    def.resize(on);
  } else if (def.size() >= 3 && def.compare(0, 3, "on ") == 0) {
    return vorn::Style();
  }
  return vorn::Style::parse_or_null(def);
}

// foreground_only of the styles a highlighter hands out, which are a theme's
// few dozen token styles over and over: each made once a thread, the last
// few hundred kept by their hash.
const vorn::Style& foreground_only(const vorn::Style& style) {
  struct Entry {
    vorn::Style style, kept;
  };
  constexpr std::size_t MOST = 512;
  thread_local std::unordered_map<std::size_t, std::vector<Entry>> made;
  thread_local std::size_t count = 0;
  std::vector<Entry>& same = made[style.hash()];
  for (const Entry& e : same)
    if (e.style == style) return e.kept;
  if (count >= MOST) {
    made.clear();
    count = 0;
    return foreground_only(style);
  }
  ++count;
  same.push_back(Entry{style, foreground_made(style)});
  return same.back().kept;
}

// The lines of a text, each keeping its "\n" (as split_lines, without copies).
std::vector<std::string_view> line_views(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(count_line_feeds(text) + 1);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

bool lacks_final_newline(std::string_view text) { return !text.empty() && text.back() != '\n'; }

// Where the lines the hunks of `ops` show with `context` lines around their
// changes end, on each side: (0, 0) when nothing changed.
std::pair<std::size_t, std::size_t> shown_ends(const std::vector<ViewOp>& ops, std::size_t context) {
  const std::vector<Group> groups = line_groups(ops, context);
  if (groups.empty()) return {0, 0};
  // The pieces follow the lines of both sides in order.
  const GroupPiece& last = groups.back().back();
  return {last.old.second, last.new_.second};
}

// vorn::utf8::printable_ascii, sixteen bytes a step (the last sixteen
// overlapping the ones before them) for a line of sixteen bytes or more.
bool printable_line(std::string_view line) {
#if defined(__SSE2__)
  const std::size_t n = line.size();
  if (n >= 16) {
    const char* const p = line.data();
    // One more than each byte, as a signed value: printable ASCII becomes
    // 0x21-0x7F and every other byte falls below 0x21.
    auto outside = [](const char* at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      return _mm_movemask_epi8(_mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(1)), _mm_set1_epi8(0x21)));
    };
    for (std::size_t i = 0; i + 16 < n; i += 16)
      if (outside(p + i) != 0) return false;
    return outside(p + n - 16) == 0;
  }
#endif
  return vorn::utf8::printable_ascii(line);
}

// vorn::utf8::floor_boundary and ceil_boundary, at once where the byte
// before `offset` is ASCII (a character ends there).
std::size_t floor_boundary(std::string_view text, std::size_t offset) {
  if (offset < text.size() && (offset == 0 || static_cast<unsigned char>(text[offset - 1]) < 0x80)) return offset;
  return vorn::utf8::floor_boundary(text, offset);
}
std::size_t ceil_boundary(std::string_view text, std::size_t offset) {
  if (offset < text.size() && (offset == 0 || static_cast<unsigned char>(text[offset - 1]) < 0x80)) return offset;
  return vorn::utf8::ceil_boundary(text, offset);
}

// Takes the line feed (and a carriage return before it) off a line's text.
void crop_line_end(vorn::Text& part) {
  const std::string& p = part.plain();
  std::size_t drop = 0;
  if (p.size() > drop && p[p.size() - 1 - drop] == '\n') ++drop;
  if (p.size() > drop && p[p.size() - 1 - drop] == '\r') ++drop;
  if (drop > 0) part.right_crop(drop);
}

}  // namespace

CodeLines::CodeLines(std::string_view text, std::size_t count, const std::optional<std::string>& language)
    : language_(language) {
  if (language && text.find('\r') != std::string_view::npos) {
    code_ = vorn::syntax::Syntax(std::string(text), *language).process_code();
    std::vector<std::string_view> lines = line_views(code_);
    for (std::string_view& line : lines) line = without_terminator(line);
    lines.resize(count);
    lines_ = std::move(lines);
  }
}

vorn::Text CodeLines::line(std::size_t i, std::string_view raw) const {
  if (lines_) return vorn::Text((*lines_)[i]);
  if (language_ && raw.find('\t') != std::string_view::npos)
    return vorn::Text(vorn::syntax::Syntax(std::string(raw), *language_).process_code());
  return vorn::Text(raw);
}

SourceDiff::SourceDiff(std::string old_text, std::string new_text)
    : old_(std::move(old_text)), new_(std::move(new_text)), old_starts_(old_), new_starts_(new_) {
  ops_ = diff_text_lines(old_, old_starts_, new_, new_starts_);
}

std::optional<std::string> SourceDiff::inert_text(std::string_view text, const LineStarts& starts) {
  // Carriage returns that end lines are line ends, not controls.
  bool controls = false;
  for (std::size_t at = 0; at < text.size() && !controls;) {
    at += vorn::utf8::terminal_safe_prefix(text.substr(at));
    if (at == text.size()) break;
    if (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] == '\n')) {
      at += 1;
      continue;
    }
    controls = true;
  }
  if (!controls) return std::nullopt;
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < starts.count(); ++i) {
    const std::string_view line = starts.line(text, i);
    const std::string_view content = without_terminator(line);
    if (sanitize::has_terminal_controls(content)) {
      out += sanitize::sanitize_terminal_controls(content);
    } else {
      out += content;
    }
    out += line.substr(content.size());
  }
  return out;
}

std::pair<std::size_t, std::size_t> SourceDiff::stats() const {
  std::size_t added = 0, removed = 0;
  for (const Op& op : ops_) {
    if (op.tag == OpTag::Insert) added += op.new_end - op.new_start;
    if (op.tag == OpTag::Delete) removed += op.old_end - op.old_start;
  }
  return {added, removed};
}

SourceDiff& SourceDiff::paths(std::string old_path, std::string new_path) {
  old_path_ = std::move(old_path);
  new_path_ = std::move(new_path);
  return *this;
}

SourceDiff& SourceDiff::language(std::string name) {
  language_ = std::move(name);
  return *this;
}

SourceDiff& SourceDiff::hyperlinker(diagnostic::hyperlink::Hyperlinker h) {
  hyperlinker_ = std::move(h);
  return *this;
}

std::string language_for_path(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(dot + 1));
}

LineTexts::LineTexts(vorn::Text whole, std::size_t count) : whole_(std::move(whole)), count_(count) {
  const std::string& plain = whole_.plain();
  if (plain.empty()) return;
  // The pieces text_lines cuts: after every "\n" but one that ends the text.
  bounds_.push_back(0);
  for (std::size_t i = 0; i < plain.size(); ++i)
    if (plain[i] == '\n' && i + 1 < plain.size()) bounds_.push_back(i + 1);
  bounds_.push_back(plain.size());
  const std::size_t pieces = bounds_.size() - 1;
  // Each piece's spans in the text's order: counted, then placed.
  const std::vector<vorn::Span>& spans = whole_.spans();
  auto overlapped = [&](const vorn::Span& span) {
    const std::size_t from = static_cast<std::size_t>(
        std::upper_bound(bounds_.begin() + 1, bounds_.end(), span.start) - (bounds_.begin() + 1));
    const std::size_t to =
        static_cast<std::size_t>(std::lower_bound(bounds_.begin(), bounds_.end() - 1, span.end) - bounds_.begin());
    return std::pair(from, std::max(from, to));
  };
  first_.assign(pieces + 1, 0);
  for (const vorn::Span& span : spans) {
    const auto [from, to] = overlapped(span);
    for (std::size_t i = from; i < to; ++i) ++first_[i + 1];
  }
  for (std::size_t i = 0; i < pieces; ++i) first_[i + 1] += first_[i];
  spans_of_.resize(first_[pieces]);
  std::vector<std::size_t> at(first_.begin(), first_.end() - 1);
  for (std::size_t k = 0; k < spans.size(); ++k) {
    const auto [from, to] = overlapped(spans[k]);
    for (std::size_t i = from; i < to; ++i) spans_of_[at[i]++] = static_cast<std::uint32_t>(k);
  }
}

vorn::Text LineTexts::line(std::size_t i) const {
  if (i + 1 >= bounds_.size()) return vorn::Text();
  const std::size_t a = bounds_[i], b = bounds_[i + 1];
  vorn::Text part = whole_.blank_copy();
  part.append(std::string_view(whole_.plain()).substr(a, b - a));
  const std::vector<vorn::Span>& spans = whole_.spans();
  for (std::size_t k = first_[i]; k < first_[i + 1]; ++k) {
    const vorn::Span& span = spans[spans_of_[k]];
    const std::size_t local_start = span.start > a ? span.start - a : 0;
    const std::size_t clipped_end = std::min(span.end, b);
    const std::size_t local_end = clipped_end > a ? clipped_end - a : 0;
    if (local_start < local_end) part.stylize(span.style, local_start, local_end);
  }
  crop_line_end(part);
  return part;
}

LineTexts highlighted_line_texts(std::string_view text, const std::string& language, const vorn::Console* console) {
  const std::size_t count = split_lines(text).size();
  vorn::Text rebuilt;
  {
    const vorn::syntax::Syntax syntax(std::string(text), language);
    const vorn::Text highlighted = console ? syntax.highlight_for(*console) : syntax.highlight();
    rebuilt = vorn::Text(highlighted.plain());
    for (const vorn::Span& span : highlighted.spans()) {
      const vorn::Style* s = span.style.as_style();
      if (!s) continue;
      const vorn::Style kept = foreground_only(*s);
      if (!kept.is_null()) rebuilt.stylize(kept, span.start, span.end);
    }
  }
  return LineTexts(std::move(rebuilt), count);
}

HighlightedLines::HighlightedLines(std::string text, const std::string& language, const vorn::Console* console,
                                   bool ahead, std::size_t expected_text, std::size_t lines_needed)
    : count_(count_line_feeds(text) + (!text.empty() && text.back() != '\n' ? 1 : 0)) {
  // Offsets are kept in 32 bits (tabs grow the text at most 4 times).
  const bool small = text.size() < std::numeric_limits<std::uint32_t>::max() / 4;
  if (small && ahead && lines_needed < count_) {
    if (lines_needed == 0) {
      ahead_ = true;  // every line empty, and the grammar never loaded
      first_.push_back(0);
      bounds_.push_back(0);
      return;
    }
    // The lines past those needed are left out (a line's highlighting comes
    // from the lines before it, never from those after): the text ends with
    // the line feed of the last line needed.
    std::size_t end = 0;
    for (std::size_t line = 0; line < lines_needed; ++line) end = text.find('\n', end) + 1;
    text.resize(end);
  }
  // Taken ahead, the whole text is kept: room for it (and a piece a line)
  // at once.
  if (small && ahead) {
    plain_.reserve(text.size());
    bounds_.reserve(count_ + 1);
    first_.reserve(count_ + 1);
  }
  {
    vorn::syntax::Syntax syntax(std::move(text), language);
    syntax.expected_text = expected_text;
    parts_ = std::make_unique<vorn::syntax::HighlightParts>(syntax, console);
  }
  if (!small) {
    whole_parts_ = true;  // a part may be too long for the small form
    return;
  }
  // Room for the styles of most code at once.
  styles_.reserve(FEW_STYLES);
  hashes_.reserve(FEW_STYLES);
  if (!ahead) return;
  ahead_ = true;
  while (keep_next()) {
  }
  parts_.reset();
  placed_ = {};  // needed no more
  first_.push_back(spans_.size());
  bounds_.push_back(plain_.size());
}

HighlightedLines::~HighlightedLines() {
  // The rest highlighted, so that the highlighter keeps for the next text
  // what it would have kept from this one highlighted whole.
  try {
    while (parts_ && parts_->next()) {
    }
  } catch (...) {
  }
}
HighlightedLines::HighlightedLines(HighlightedLines&&) noexcept = default;

namespace {

// What kept_style makes of a highlighter's style: its foreground alone as a
// style type with its hash, or nothing left. A highlighter hands out copies
// of its theme's few dozen styles, and the sides of a patch share one: the
// styles met lately on a thread are known by the parts they are made of.
struct KeptLook {
  vorn::Style of;
  bool none;
  vorn::StyleType type;
  std::size_t hash;
};

// The look of `style`, valid until the next call.
const KeptLook& kept_look(const vorn::Style& style) {
  constexpr std::size_t MOST = 64;
  thread_local std::vector<KeptLook> looks;
  for (const KeptLook& look : looks)
    if (look.of.same_parts(style)) return look;
  if (looks.size() >= MOST) looks.clear();
  const vorn::Style kept = foreground_only(style);
  if (kept.is_null()) return looks.emplace_back(KeptLook{style, true, vorn::StyleType(), 0});
  vorn::StyleType type(kept);
  const std::size_t hash = type.hash();
  return looks.emplace_back(KeptLook{style, false, std::move(type), hash});
}

}  // namespace

std::uint32_t HighlightedLines::kept_style(std::uint32_t n) {
  if (kept_of_[n] != UNSEEN) return kept_of_[n];
  std::uint32_t id = NONE;
  const vorn::Style* style = parts_->styles()[n].as_style();
  if (style != nullptr) {
    const KeptLook& look = kept_look(*style);
    if (!look.none) {
      // The first few styles are looked through, the rest found by hash.
      for (std::size_t k = 0; k < std::min(styles_.size(), FEW_STYLES) && id == NONE; ++k)
        if (hashes_[k] == look.hash && styles_[k] == look.type) id = static_cast<std::uint32_t>(k);
      std::vector<std::uint32_t>* same = nullptr;
      if (id == NONE && styles_.size() >= FEW_STYLES) {
        same = &numbered_[look.hash];
        for (std::uint32_t k : *same)
          if (styles_[k] == look.type) id = k;
      }
      if (id == NONE) {
        id = static_cast<std::uint32_t>(styles_.size());
        if (same) same->push_back(id);
        styles_.push_back(look.type);
        hashes_.push_back(look.hash);
      }
    }
  }
  kept_of_[n] = id;
  return id;
}

bool HighlightedLines::keep_next() {
  vorn::syntax::PartRuns part;
  if (!parts_->next_runs(part)) return false;
  kept_of_.resize(parts_->styles().size(), UNSEEN);
  keep(part);
  return true;
}

void HighlightedLines::keep(const vorn::syntax::PartRuns& part) {
  const std::string& plain = part.plain;
  if (plain.empty()) return;
  const std::size_t base = plain_.size(), line0 = bounds_.size();
  // The pieces LineTexts cuts: after every "\n" but one that ends the part.
  bounds_.push_back(base);
  for (std::size_t nl = plain.find('\n'); nl != std::string::npos && nl + 1 < plain.size(); nl = plain.find('\n', nl + 1))
    bounds_.push_back(base + nl + 1);
  plain_ += plain;
  if (spans_.capacity() < spans_.size() + part.runs.size())
    spans_.reserve(std::max(spans_.size() + part.runs.size(), 2 * spans_.capacity()));
  // The spans go straight to their lines while each starts on no earlier
  // line than the one before ended on (as they mostly do); else they are
  // placed again, gathered by line and sorted.
  const std::size_t spans_base = spans_.size(), first_base = first_.size();
  for (const bool direct : {true, false}) {
    bool in_order = true;
    std::size_t line = line0;       // where the last span started
    std::size_t last = line0;       // the last line a span was placed on
    std::size_t next_line = line0;  // the first line whose spans are not started
    bool placed = false;
    if (!direct) {
      placed_.clear();
      placed_.reserve(part.runs.size());
    }
    for (const vorn::syntax::PartRuns::Run& span : part.runs) {
      // As vorn::Text::stylize takes it: cut to the text, to whole
      // characters, nothing for an empty span.
      const std::size_t span_end = std::min<std::size_t>(span.end, plain.size());
      if (span.start >= span_end) continue;
      const std::uint32_t known = kept_of_[span.style];
      const std::uint32_t id = known != UNSEEN ? known : kept_style(span.style);
      if (id == NONE) continue;
      const std::size_t a = base + floor_boundary(plain, span.start);
      const std::size_t b = base + ceil_boundary(plain, span_end);
      // The lines of this part the span overlaps: from the one holding its
      // start to the last that starts before its end.
      if (a < bounds_[line]) {
        line = static_cast<std::size_t>(std::upper_bound(bounds_.begin() + line0 + 1, bounds_.end(), a) -
                                        (bounds_.begin() + 1));
      }
      while (line + 1 < bounds_.size() && bounds_[line + 1] <= a) ++line;
      const std::size_t from = line;
      std::size_t to = from + 1;
      while (to < bounds_.size() && bounds_[to] < b) ++to;
      if (placed && from < last) {
        in_order = false;
        if (direct) break;
      }
      for (std::size_t i = from; i < to; ++i) {
        const std::size_t line_start = bounds_[i];
        const std::size_t line_end = i + 1 < bounds_.size() ? bounds_[i + 1] : base + plain.size();
        const std::size_t local_start = a > line_start ? a - line_start : 0;
        const std::size_t clipped_end = std::min(b, line_end);
        const std::size_t local_end = clipped_end > line_start ? clipped_end - line_start : 0;
        const Kept kept{static_cast<std::uint32_t>(local_start), static_cast<std::uint32_t>(local_end), id};
        if (direct) {
          for (; next_line <= i; ++next_line) first_.push_back(spans_.size());
          spans_.push_back(kept);
        } else {
          placed_.emplace_back(i, kept);
        }
      }
      last = to - 1;
      placed = true;
    }
    if (direct) {
      if (in_order) {
        for (; next_line < bounds_.size(); ++next_line) first_.push_back(spans_.size());
        return;
      }
      spans_.resize(spans_base);
      first_.resize(first_base);
      continue;
    }
    std::stable_sort(placed_.begin(), placed_.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::size_t k = 0;
    for (std::size_t i = line0; i < bounds_.size(); ++i) {
      first_.push_back(spans_.size());
      for (; k < placed_.size() && placed_[k].first == i; ++k) spans_.push_back(placed_[k].second);
    }
  }
}

std::optional<vorn::Text> HighlightedLines::next(bool skip) {
  if (i_ >= count_) return std::nullopt;
  std::optional<vorn::Text> line(std::in_place);
  step(skip ? nullptr : &*line);
  return line;
}

bool HighlightedLines::next_into(vorn::Text& into) {
  if (i_ >= count_) return false;
  step(&into);
  return true;
}

void HighlightedLines::step(vorn::Text* into) {
  if (whole_parts_) {
    ++i_;
    std::optional<vorn::Text> made = next_whole(into == nullptr);
    if (into) *into = made ? std::move(*made) : vorn::Text();
    return;
  }
  const std::size_t at = step_kept();
  if (into) kept_line(at, *into);
}

bool HighlightedLines::next_view(std::string_view& view, std::vector<ViewSpan>& spans, bool& in_place,
                                 vorn::Text& into) {
  if (i_ >= count_) return false;
  in_place = false;
  if (whole_parts_) {
    step(&into);
    return true;
  }
  const std::size_t at = step_kept();
  spans.clear();
  if (at + 1 >= bounds_.size()) {
    // Past the pieces the highlighter gave, an empty line.
    view = {};
    in_place = true;
    return true;
  }
  const std::size_t a = bounds_[at], b = bounds_[at + 1];
  // The highlighter's parts are cleaned as a text cleans what it is given
  // (no control code left), so the line is the text kept_line makes.
  const std::string_view shown = without_terminator(std::string_view(plain_).substr(a, b - a));
  // The spans kept_line would stylize, each cut to the line (their ends on
  // characters already, as keep placed them).
  for (std::size_t k = first_[at]; k < first_[at + 1]; ++k) {
    const Kept& span = spans_[k];
    if (span.start < span.end && span.start < shown.size())
      spans.push_back(ViewSpan{span.start, std::min<std::size_t>(span.end, shown.size()), &styles_[span.style]});
  }
  view = shown;
  in_place = true;
  return true;
}

std::size_t HighlightedLines::step_kept() {
  const std::size_t line = i_++;
  if (ahead_) return line;
  // The text's lines are the pieces of its parts, cut after each "\n" as
  // LineTexts cuts them: each part but the last ends with its line break.
  while (in_part_ + 1 >= bounds_.size() && parts_) {
    plain_.clear();
    bounds_.clear();
    first_.clear();
    spans_.clear();
    in_part_ = 0;
    if (!keep_next()) {
      parts_.reset();
      break;
    }
    first_.push_back(spans_.size());
    bounds_.push_back(plain_.size());
  }
  // Past the pieces the highlighter gave, empty lines.
  if (in_part_ + 1 >= bounds_.size()) return bounds_.size();
  return in_part_++;
}

std::optional<vorn::Text> HighlightedLines::next_whole(bool skip) {
  while (in_part_ == part_lines_ && parts_) {
    part_.reset();
    in_part_ = part_lines_ = 0;
    std::optional<vorn::Text> part = parts_->next();
    if (!part) {
      parts_.reset();
      break;
    }
    vorn::Text rebuilt(part->plain());
    for (const vorn::Span& span : part->spans()) {
      const vorn::Style* s = span.style.as_style();
      if (!s) continue;
      const vorn::Style kept = foreground_only(*s);
      if (!kept.is_null()) rebuilt.stylize(kept, span.start, span.end);
    }
    part.reset();
    const std::string& plain = rebuilt.plain();
    part_lines_ = count_line_feeds(plain) + (!plain.empty() && plain.back() != '\n' ? 1 : 0);
    part_.emplace(std::move(rebuilt), part_lines_);
  }
  if (in_part_ == part_lines_) return vorn::Text();
  const std::size_t at = in_part_++;
  return skip ? vorn::Text() : part_->line(at);
}

vorn::Text HighlightedLines::line(std::size_t line) const {
  vorn::Text made;
  // Past the pieces the highlighter gave, empty lines.
  if (ahead_) kept_line(line, made);
  return made;
}

void HighlightedLines::kept_line(std::size_t line, vorn::Text& into) const {
  if (line + 1 >= bounds_.size()) {
    into.assign({});
    return;
  }
  const std::size_t a = bounds_[line], b = bounds_[line + 1];
  // The line without its "\n" and then "\r", its spans cut to it (as
  // crop_line_end leaves them).
  const std::string_view whole = std::string_view(plain_).substr(a, b - a);
  const std::string_view shown = without_terminator(whole);
  into.assign(shown);
  into.reserve_spans(first_[line + 1] - first_[line]);
  for (std::size_t k = first_[line]; k < first_[line + 1]; ++k) {
    const Kept& span = spans_[k];
    if (span.start < span.end && span.start < shown.size())
      into.stylize(styles_[span.style], span.start, span.end);
  }
}

std::vector<vorn::Text> highlight_lines(std::string_view text, const std::optional<std::string>& language,
                                        const vorn::Console* console) {
  std::vector<vorn::Text> lines;
  if (!language) {
    const std::vector<std::string> pieces = split_lines(text);
    lines.reserve(pieces.size());
    for (const std::string& p : pieces) lines.emplace_back(without_terminator(p));
    return lines;
  }
  const LineTexts shown = highlighted_line_texts(text, *language, console);
  lines.reserve(shown.count());
  for (std::size_t i = 0; i < shown.count(); ++i) lines.push_back(shown.line(i));
  return lines;
}

std::optional<std::string> SourceDiff::resolved_language() const {
  std::optional<std::string> lang = language_;
  if (!lang && new_path_) lang = language_for_path(*new_path_);
  if (!lang && old_path_) lang = language_for_path(*old_path_);
  return lang;
}

std::shared_ptr<const LineLink> SourceDiff::line_link() const {
  if (!old_path_ || !new_path_ || !hyperlinker_) return nullptr;
  return std::make_shared<const LineLink>([o = *old_path_, n = *new_path_, h = *hyperlinker_](Side side, std::size_t line) {
    return h.file_url(side == Side::Old ? o : n, line, std::nullopt);
  });
}

std::vector<ViewOp> SourceDiff::view_ops() const {
  std::vector<ViewOp> ops;
  ops.reserve(ops_.size());
  for (const Op& op : ops_) ops.push_back({op.old(), Tag(op.tag), op.new_range()});
  return ops;
}

RenderOptions SourceDiff::render_options() const {
  RenderOptions ro;
  if (titles && old_path_ && new_path_) ro.titles = std::pair(*old_path_, *new_path_);
  ro.layout = layout;
  ro.line_numbers = line_numbers;
  ro.wrap = wrap;
  return ro;
}

std::vector<Block> SourceDiff::blocks(const vorn::Console& console) const {
  std::vector<Block> blocks;
  with_block_source(console, [&](const BlockSource& source, const std::shared_ptr<const LineLink>& link, bool emphasis) {
    blocks = line_blocks(source, context, link, emphasis);
  });
  return blocks;
}

void SourceDiff::with_block_source(const vorn::Console& console, const BlockSourceUse& use) const {
  const std::vector<ViewOp> ops = view_ops();
  const std::shared_ptr<const LineLink> link = line_link();
  const std::optional<std::string> lang = resolved_language();
  const bool styled = styles_kept || console.color_system().has_value();
  if (lang && styled) {
    // Highlighting needs the text from its start (a token may span lines):
    // each text is highlighted from its first line to the last one its hunks
    // show, one after the other, and kept in the small form the source view
    // keeps (per span its offsets and a style number), each line made when
    // the hunks come to it; texts alike are not highlighted at all.
    // Each text highlighted as drawn, its controls made visible first.
    std::optional<std::string> inert_old = inert_text(old_, old_starts_), inert_new = inert_text(new_, new_starts_);
    const std::string_view old_shown = inert_old ? *inert_old : old_, new_shown = inert_new ? *inert_new : new_;
    const auto [old_needed, new_needed] = shown_ends(ops, context);
    const HighlightedLines a(std::string(old_shown), *lang, &console, true, 0, old_needed);
    const HighlightedLines b(std::string(new_shown), *lang, &console, true, 0, new_needed);
    if (a.ahead() && b.ahead()) {
      BlockSource source{ops, a.count(), b.count(), lacks_final_newline(old_), lacks_final_newline(new_),
                         [&](Side side, std::size_t i) { return side == Side::Old ? a.line(i) : b.line(i); },
                         {}};
      use(source, link, true);
      return;
    }
    const LineTexts whole_a = highlighted_line_texts(old_shown, *lang, &console);
    const LineTexts whole_b = highlighted_line_texts(new_shown, *lang, &console);
    BlockSource source{ops, whole_a.count(), whole_b.count(), lacks_final_newline(old_), lacks_final_newline(new_),
                       [&](Side side, std::size_t i) { return side == Side::Old ? whole_a.line(i) : whole_b.line(i); },
                       {}};
    use(source, link, true);
    return;
  }
  // Without colours the lines are those the highlighter would show, unstyled.
  // Lines made from a text's whole code (one with a carriage return, with a
  // language) are made again from the text with its controls made visible;
  // otherwise each line drawn has its own made visible.
  std::optional<std::string> inert_old, inert_new;
  std::optional<CodeLines> code_old, code_new;
  code_old.emplace(old_, old_starts_.count(), lang);
  code_new.emplace(new_, new_starts_.count(), lang);
  if (code_old->made() && (inert_old = inert_text(old_, old_starts_)))
    code_old.emplace(*inert_old, old_starts_.count(), lang);
  if (code_new->made() && (inert_new = inert_text(new_, new_starts_)))
    code_new.emplace(*inert_new, new_starts_.count(), lang);
  const CodeLines& a = *code_old;
  const CodeLines& b = *code_new;
  BlockSource source{ops, old_starts_.count(), new_starts_.count(), lacks_final_newline(old_),
                     lacks_final_newline(new_), [&](Side side, std::size_t i) {
                       const bool old_side = side == Side::Old;
                       const CodeLines& code = old_side ? a : b;
                       if (code.made()) return code.line(i, {});
                       const std::string_view raw =
                           without_terminator(old_side ? old_starts_.line(old_, i) : new_starts_.line(new_, i));
                       if (!sanitize::has_terminal_controls(raw)) return code.line(i, raw);
                       return code.line(i, sanitize::sanitize_terminal_controls(raw));
                     },
                     {}};
  // Lines of printable ASCII that the highlighter would show as they are
  // are read in place.
  source.view = [&](Side side, std::size_t i) -> std::string_view {
    const bool old_side = side == Side::Old;
    if (old_side ? a.made() : b.made()) return {};
    const std::string_view line =
        without_terminator(old_side ? old_starts_.line(old_, i) : new_starts_.line(new_, i));
    return printable_line(line) ? line : std::string_view();
  };
  // Changed words are marked by style alone, so where no style shows they are not looked for.
  use(source, link, styled);
}

DiffView SourceDiff::view() const { return view_with(nullptr); }

DiffView SourceDiff::view_with(const vorn::Console* console) const {
  const std::optional<std::string> lang = resolved_language();
  const std::optional<std::string> inert_old = inert_text(old_, old_starts_), inert_new = inert_text(new_, new_starts_);
  std::vector<vorn::Text> old_lines = highlight_lines(inert_old ? *inert_old : old_, lang, console);
  std::vector<vorn::Text> new_lines = highlight_lines(inert_new ? *inert_new : new_, lang, console);
  DiffView v = DiffView::from_ops(std::move(old_lines), std::move(new_lines), view_ops(), split_lines(old_),
                                  split_lines(new_));
  v.context = context;
  v.layout = layout;
  v.line_numbers = line_numbers;
  v.wrap = wrap;
  v.line_link = line_link();
  if (titles && old_path_ && new_path_) v.titles(*old_path_, *new_path_);
  return v;
}

std::vector<vorn::Segment> SourceDiff::vorn_render(const vorn::Console& console,
                                                   const vorn::ConsoleOptions& options) const {
  if (options.max_width == 0 || (options.height && *options.height == 0)) return {};
  return draw_blocks(console, options, blocks(console), render_options());
}

void SourceDiff::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                    vorn::SegmentSink& sink) const {
  if (options.max_width == 0 || (options.height && *options.height == 0)) return;
  with_block_source(console, [&](const BlockSource& source, const std::shared_ptr<const LineLink>& link, bool emphasis) {
    stream_line_blocks(console, options, source, context, link, emphasis, render_options(), sink);
  });
}

vorn::Measurement SourceDiff::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  return measure_blocks(options, blocks(console), render_options());
}

}  // namespace vorn_ext::diff
