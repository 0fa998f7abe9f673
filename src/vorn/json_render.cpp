#include "vorn/json_render.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/highlighter.h"
#include "vorn/json_source.h"
#include "vorn/once.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn/wrap.h"

namespace vorn::json {

namespace {

constexpr std::string_view STRING_PATTERN = R"re((?<![\\\w])(?P<str>b?".*?(?<!\\)"))re";

// The source of the highlighter pattern: four alternatives, the string last.
std::string highlighter_source() {
  std::string source;
  source += R"re((?P<brace>[\{\[\(\)\]\}]))re";
  source += "|";
  source += R"re(\b(?P<bool_true>true)\b|\b(?P<bool_false>false)\b|\b(?P<null>null)\b)re";
  source += "|";
  source += R"re((?P<number>(?<!\w)\-?[0-9]+\.?[0-9]*(e[\-\+]?\d+?)?\b|0x[0-9a-fA-F]*))re";
  source += "|";
  source += STRING_PATTERN;
  return source;
}

// The built-in patterns always compile; should the engine ever refuse one, a
// pattern that matches nothing stands in, so highlighting adds no spans
// instead of failing.
Regex compile_or_inert(std::string_view pattern) {
  VornResult<Regex> compiled = Regex::compile(pattern);
  if (compiled.ok()) return std::move(compiled).value();
  VornResult<Regex> inert = Regex::compile("(?!)");
  return std::move(inert).value();
}

// A non-finite number anywhere in the tree, searched depth first with later
// siblings taken before earlier ones.
const Node* find_non_finite(const Node& root) {
  std::vector<const Node*> work{&root};
  while (!work.empty()) {
    const Node* node = work.back();
    work.pop_back();
    switch (node->kind()) {
      case Node::Kind::NonFinite: return node;
      case Node::Kind::Array:
        for (const Node& child : node->elements()) work.push_back(&child);
        break;
      case Node::Kind::Object:
        for (const Node::Member& member : node->members()) work.push_back(&member.second);
        break;
      default: break;
    }
  }
  return nullptr;
}

std::string_view python_float_word(std::string_view word) {
  if (word == "NaN") return "nan";
  if (word == "-Infinity") return "-inf";
  return "inf";
}

std::vector<Text> split_lines(Text text) {
  if (text.plain().find('\n') == std::string::npos) return {std::move(text)};
  auto parts = text.split("\n", /*include_separator=*/false, /*allow_blank=*/true);
  if (!parts.ok()) return {std::move(text)};  // the separator is never empty
  return std::move(parts).value();
}

// A text drops DEL, which the writer keeps raw as json.dumps does: the shown
// form writes it as its escape, as it writes C1 characters, so that the value
// stays visible. `at` holds the positions of the DEL bytes of `text`.
std::vector<std::size_t> del_positions(std::string_view text) {
  std::vector<std::size_t> at;
  for (std::size_t i = text.find('\x7f'); i != std::string_view::npos; i = text.find('\x7f', i + 1)) at.push_back(i);
  return at;
}

std::string del_escaped(std::string_view text, const std::vector<std::size_t>& at) {
  std::string out;
  out.reserve(text.size() + 5 * at.size());
  std::size_t from = 0;
  for (std::size_t i : at) {
    out.append(text, from, i - from);
    out += "\\u007f";
    from = i + 1;
  }
  out.append(text, from);
  return out;
}

// An offset of the text moved past the escapes written before it.
template <class Offset>
Offset del_shifted(Offset offset, const std::vector<std::size_t>& at) {
  const auto before = std::lower_bound(at.begin(), at.end(), static_cast<std::size_t>(offset)) - at.begin();
  return static_cast<Offset>(offset + 5 * static_cast<std::size_t>(before));
}

// Each range of `ranges` (with a start and an end) moved past the escapes.
template <class Ranges>
void del_shift_all(Ranges& ranges, const std::vector<std::size_t>& at) {
  for (auto& r : ranges) {
    r.start = del_shifted(r.start, at);
    r.end = del_shifted(r.end, at);
  }
}

void escape_del(Dumped& dumped) {
  const std::vector<std::size_t> at = del_positions(dumped.text);
  if (at.empty()) return;
  del_shift_all(dumped.spans, at);
  del_shift_all(dumped.key_spans, at);
  dumped.text = del_escaped(dumped.text, at);
}

void escape_del(Json::Written& written) {
  const std::vector<std::size_t> at = del_positions(written.plain);
  if (at.empty()) return;
  del_shift_all(written.marks, at);
  written.plain = del_escaped(written.plain, at);
}

// The text highlighted by the patterns with its DEL bytes, then showing them
// as escapes, as the render's written form does.
Text highlighted_then_escaped(std::string_view written) {
  Text text = json_highlight(written);
  const std::vector<std::size_t> at = del_positions(text.plain());
  if (at.empty()) return text;
  std::vector<Span> spans = text.spans();
  del_shift_all(spans, at);
  Text escaped(del_escaped(text.plain(), at));
  escaped.set_spans(std::move(spans));
  return escaped;
}

std::vector<Text> write_lines(const Node& root, const JsonOptions& options) {
  Dumped dumped = dumps(root, options);
  if (options.highlight && !dumped.spans_exact) return split_lines(highlighted_then_escaped(dumped.text));
  escape_del(dumped);
  std::vector<Span> spans;
  if (options.highlight) spans = text_spans(dumped);
  Text text(std::move(dumped.text));
  text.set_spans(std::move(spans));
  return split_lines(std::move(text));
}

constexpr std::size_t MARK_LIMIT = UINT32_MAX;

using Mark = Json::Mark;

// The index of `style` in `styles`, added when new.
std::uint32_t intern(std::vector<StyleType>& styles, const StyleType& style) {
  for (std::size_t i = 0; i < styles.size(); ++i) {
    if (styles[i] == style) return static_cast<std::uint32_t>(i);
  }
  styles.push_back(style);
  return static_cast<std::uint32_t>(styles.size() - 1);
}

bool crosses_line(const std::string& plain, const Mark& m) {
  return std::memchr(plain.data() + m.start, '\n', m.end - m.start) != nullptr;
}

// The style names in TokenStyle order, so that a token's style is its index.
std::vector<StyleType> token_styles() {
  std::vector<StyleType> styles;
  for (TokenStyle style : {TokenStyle::Brace, TokenStyle::Null, TokenStyle::BoolTrue, TokenStyle::BoolFalse,
                           TokenStyle::Number, TokenStyle::Str, TokenStyle::Key}) {
    styles.emplace_back(std::string(style_name(style)));
  }
  return styles;
}

// The written text highlighted by the regular expressions, as marks.
Json::Written highlighted_compact(std::string_view written) {
  Json::Written out;
  Text text = json_highlight(written);
  out.plain = text.plain();
  if (out.plain.size() >= MARK_LIMIT || text.spans().size() >= MARK_LIMIT) {
    out.compact = false;
    return out;
  }
  out.marks.reserve(text.spans().size());
  for (std::size_t i = 0; i < text.spans().size(); ++i) {
    const Span& span = text.spans()[i];
    const std::size_t end = std::min(span.end, out.plain.size());
    // Empty spans colour nothing.
    if (span.start < end) {
      out.marks.push_back({static_cast<std::uint32_t>(span.start), static_cast<std::uint32_t>(end),
                           intern(out.styles, span.style), static_cast<std::uint32_t>(i)});
    }
  }
  std::stable_sort(out.marks.begin(), out.marks.end(),
                   [](const Mark& a, const Mark& b) { return a.start < b.start; });
  for (const Mark& m : out.marks) {
    if (crosses_line(out.plain, m)) {
      out.compact = false;
      break;
    }
  }
  return out;
}

// The spans of `marks` in their place in the text's span list, over the
// written text from `start` and cut at `end`.
std::vector<Span> spans_in_order(const Json::Written& written, std::span<const Mark> marks, std::size_t start,
                                 std::size_t end) {
  std::vector<Mark> in_order(marks.begin(), marks.end());
  std::sort(in_order.begin(), in_order.end(), [](const Mark& x, const Mark& y) { return x.order < y.order; });
  std::vector<Span> spans;
  spans.reserve(in_order.size());
  for (const Mark& m : in_order) {
    spans.push_back(Span{m.start - start, std::min<std::size_t>(m.end, end) - start, written.styles[m.style]});
  }
  return spans;
}

// The lines write_lines makes, from a written form with a mark for every
// span of the writer: the same text, the same spans in the same order.
std::vector<Text> lines_from_marks(const Json::Written& written) {
  Text text(written.plain);
  text.set_spans(spans_in_order(written, written.marks, 0, written.plain.size()));
  return split_lines(std::move(text));
}

// The same text and spans write_lines makes, without splitting them into
// lines and without a style name per span. `every_span` tells whether each
// span of the writer has its mark.
Json::Written write_compact(const Node& root, const JsonOptions& options, bool& every_span) {
  every_span = false;
  // The writer escapes every character below U+0020 in strings: only an
  // indent can bring in the control codes a text drops.
  const bool plain_indent = !options.indent || std::none_of(options.indent->begin(), options.indent->end(),
                                                             [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  if (options.highlight && plain_indent) {
    // The usual case: the writer's own marks, already ordered by start.
    MarkedDump dumped = dumps_marked(root, options);
    if (!dumped.spans_exact) return highlighted_compact(dumped.text);
    Json::Written out;
    out.plain = std::move(dumped.text);
    if (!dumped.fits) {
      out.compact = false;
      return out;
    }
    out.styles = token_styles();
    out.marks = std::move(dumped.marks);
    every_span = out.marks.size() == dumped.spans;
    // The writer's tokens hold no line break: strings escape theirs.
    return out;
  }
  Dumped dumped = dumps(root, options);
  if (options.highlight && !dumped.spans_exact) return highlighted_compact(dumped.text);
  Json::Written out;
  out.plain = plain_indent ? std::move(dumped.text) : Text(std::move(dumped.text)).plain();
  if (!options.highlight) return out;
  const std::size_t count = dumped.spans.size() + dumped.key_spans.size();
  if (out.plain.size() >= MARK_LIMIT || count >= MARK_LIMIT) {
    out.compact = false;
    return out;
  }
  out.styles = token_styles();
  out.marks.reserve(count);
  std::size_t order = 0;
  for (const auto* list : {&dumped.spans, &dumped.key_spans}) {
    for (const TokenSpan& span : *list) {
      const std::size_t end = std::min(span.end, out.plain.size());
      if (span.start < end) {
        out.marks.push_back({static_cast<std::uint32_t>(span.start), static_cast<std::uint32_t>(end),
                             static_cast<std::uint32_t>(span.style), static_cast<std::uint32_t>(order)});
      }
      ++order;
    }
  }
  std::stable_sort(out.marks.begin(), out.marks.end(),
                   [](const Mark& a, const Mark& b) { return a.start < b.start; });
  return out;
}

// A piece of text of a line's render: [start, end) of the written text.
struct Run {
  std::size_t start;
  std::size_t end;
};

// Renders the written document line by line for Json::vorn_render_stream.
class LineWriter {
 public:
  LineWriter(const Json::Written& written, const Console& console, const ConsoleOptions& options)
      : written_(written),
        resolve_(text_render::resolver(console)),
        base_(Style::combine(console.base_style(), Style())),
        tab_size_(console.tab_size() == 0 ? 8 : console.tab_size()),
        width_(options.max_width),
        justify_(options.justify),
        overflow_(options.overflow.value_or(Overflow::Fold)),
        no_wrap_(options.no_wrap == true),
        console_base_(console.base_style()) {
    resolved_.reserve(written.styles.size());
    alone_.reserve(written.styles.size());
    for (const StyleType& st : written.styles) {
      const Style* style = st.as_style();
      resolved_.push_back(style != nullptr ? *style : resolve_(st));
      alone_.push_back(Style::combine(base_, resolved_.back()));
    }
  }

  void run(SegmentSink& sink) {
    const std::string& plain = written_.plain;
    std::size_t next_mark = 0;
    for (std::size_t start = 0;;) {
      const std::size_t nl = plain.find('\n', start);
      const std::size_t end = nl == std::string::npos ? plain.size() : nl;
      const std::size_t first_mark = next_mark;
      while (next_mark < written_.marks.size() && written_.marks[next_mark].start < end) ++next_mark;
      line_marks_ = std::span<const Mark>(written_.marks.data() + first_mark, next_mark - first_mark);
      if (fast(start, end)) {
        write_fast(start, end, sink);
      } else {
        write_slow(start, end, sink);
      }
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }

 private:
  void begin_line() {
    chunk_.clear();
    if (!first_) chunk_.push_back(Segment::line());
    first_ = false;
  }

  // Whether the line renders as one piece left as it is: no tabs, justify
  // Default, and either no cropping at all or a line that already fits (so
  // that nothing is wrapped, trimmed or truncated).
  bool fast(std::size_t start, std::size_t end) {
    if (justify_ != Justify::Default || line_marks_.size() > 64) return false;
    const std::string_view line(written_.plain.data() + start, end - start);
    // Printable ASCII, the usual line, holds no tab and takes a cell a byte.
    if (utf8::printable_ascii(line)) {
      line_ascii_ = true;
      return overflow_ == Overflow::Ignore || line.size() <= width_;
    }
    if (line.find('\t') != std::string_view::npos) return false;
    line_ascii_ = std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (overflow_ == Overflow::Ignore) return true;
    // Printable ASCII takes at most one cell a character.
    const bool ascii = line_ascii_;
    if (ascii) return line.size() <= width_;
    if (cells::cell_len(line) > width_ || utf8::char_count(line) > width_) return false;
    return no_wrap_ || wrap::divide_line(line, width_, overflow_ == Overflow::Fold).empty();
  }

  // The line's pieces as the text walk makes them: a piece between every two
  // neighbouring span edges, in the styles of the covering spans laid over
  // each other in span order. They go to the sink as runs of the written text.
  void write_fast(std::size_t start, std::size_t end, SegmentSink& sink) {
    const std::string_view line(written_.plain.data() + start, end - start);
    runs_.clear();
    combined_.clear();
    if (!apart_runs(start, end)) {
      runs_.clear();
      edge_runs(start, end);
    }
    // ASCII takes at most a cell a byte; other text is measured as the
    // cropping of the line would measure its pieces.
    std::size_t cells = line.size();
    if (!line_ascii_) {
      cells = 0;
      std::size_t at = 0;
      for (const StyledRun& run : runs_) {
        cells += cells::cell_len(line.substr(at, run.length));
        at += run.length;
      }
    }
    sink.write_runs(!first_, line, runs_, cells);
    first_ = false;
  }

  // The runs when the line's spans lie apart or over exactly the same bytes
  // (the usual case: a key is a string and a key); false for any other
  // overlap.
  bool apart_runs(std::size_t start, std::size_t end) {
    std::size_t at = start;
    for (std::size_t i = 0; i < line_marks_.size();) {
      const Mark& m = line_marks_[i];
      if (m.start < at) return false;
      std::size_t j = i + 1;
      while (j < line_marks_.size() && line_marks_[j].start == m.start && line_marks_[j].end == m.end) ++j;
      if (m.start > at) runs_.push_back({m.start - at, &base_});
      active_.clear();
      for (std::size_t k = i; k < j; ++k) active_.push_back(&line_marks_[k]);
      runs_.push_back({m.end - m.start, active_style()});
      at = m.end;
      i = j;
    }
    if (end > at) runs_.push_back({end - at, &base_});
    return true;
  }

  // The runs of any spans: cut at every span edge.
  void edge_runs(std::size_t start, std::size_t end) {
    edges_.clear();
    edges_.push_back(start);
    for (const Mark& m : line_marks_) {
      edges_.push_back(m.start);
      edges_.push_back(std::min<std::size_t>(m.end, end));
    }
    edges_.push_back(end);
    std::sort(edges_.begin(), edges_.end());
    edges_.erase(std::unique(edges_.begin(), edges_.end()), edges_.end());
    for (std::size_t i = 0; i + 1 < edges_.size(); ++i) {
      const std::size_t a = edges_[i];
      const std::size_t b = edges_[i + 1];
      if (a < start || b > end) continue;
      active_.clear();
      for (const Mark& m : line_marks_) {
        if (m.start <= a && m.end >= b) active_.push_back(&m);
      }
      runs_.push_back({b - a, active_style()});
    }
  }

  // The style of a piece under the spans in `active_`; it lives as long as
  // the writer, or until the next line for a piece under more than two spans.
  const Style* active_style() {
    if (active_.empty()) return &base_;
    if (active_.size() == 1) return &alone_[active_[0]->style];
    if (active_.size() == 2) {
      if (active_[1]->order < active_[0]->order) std::swap(active_[0], active_[1]);
      const std::pair<std::uint32_t, std::uint32_t> key{active_[0]->style, active_[1]->style};
      for (const auto& [ids, style] : pairs_) {
        if (ids == key) return &style;
      }
      pairs_.emplace_back(key, combined());
      return &pairs_.back().second;
    }
    std::sort(active_.begin(), active_.end(), [](const Mark* x, const Mark* y) { return x->order < y->order; });
    combined_.push_back(combined());
    return &combined_.back();
  }

  Style combined() const {
    Style style;
    for (const Mark* m : active_) style = Style::combine(style, resolved_[m->style]);
    return Style::combine(base_, style);
  }

  // The line as a text of its own through the general text render.
  void write_slow(std::size_t start, std::size_t end, SegmentSink& sink) {
    Text text(std::string_view(written_.plain.data() + start, end - start));
    text.set_spans(spans_in_order(written_, line_marks_, start, end));
    Lines wrapped = text.render_lines_wrapped_tabs(resolve_, console_base_, width_, justify_, overflow_,
                                                   no_wrap_, tab_size_);
    for (Line& line : wrapped) write_line(sink, chunk_, line, first_);
  }

  const Json::Written& written_;
  const StyleResolver resolve_;
  const Style base_;
  const std::size_t tab_size_;
  const std::size_t width_;
  const Justify justify_;
  const Overflow overflow_;
  const bool no_wrap_;
  const Style& console_base_;
  std::vector<Style> resolved_;  // per style index
  std::vector<Style> alone_;     // per style index, over the base
  // Deques: the styles handed out stay where they are as more are added.
  std::deque<std::pair<std::pair<std::uint32_t, std::uint32_t>, Style>> pairs_;
  std::deque<Style> combined_;  // of the current line
  std::vector<StyledRun> runs_;
  std::span<const Mark> line_marks_;  // of the current line, ordered by start
  std::vector<std::size_t> edges_;
  std::vector<const Mark*> active_;
  std::vector<Segment> chunk_;
  bool line_ascii_ = false;  // of the line fast() looked at
  bool first_ = true;
};

constexpr std::size_t PIECE_BYTES = 256 * 1024;

// Marks `piece.plain` by the patterns as highlighted_compact marks a whole
// written text, the styles added to the piece's own. The patterns never look
// past a line break (strings hold none), so a piece of whole lines gets the
// marks the whole text has there, in the same relative order.
void mark_by_patterns(Json::Written& piece) {
  Text text = json_highlight(piece.plain);
  piece.plain = text.plain();
  piece.marks.clear();
  piece.marks.reserve(text.spans().size());
  for (std::size_t i = 0; i < text.spans().size(); ++i) {
    const Span& span = text.spans()[i];
    const std::size_t end = std::min(span.end, piece.plain.size());
    if (span.start < end) {
      piece.marks.push_back({static_cast<std::uint32_t>(span.start), static_cast<std::uint32_t>(end),
                             intern(piece.styles, span.style), static_cast<std::uint32_t>(i)});
    }
  }
  std::stable_sort(piece.marks.begin(), piece.marks.end(),
                   [](const Mark& a, const Mark& b) { return a.start < b.start; });
}

// Calls `each` for every piece of the document written from `source`, with
// `piece` holding it (its styles left as they are, or added to when the
// written text is highlighted by the patterns).
template <class F>
void for_each_piece(const std::string& source, const JsonOptions& options, const SourceFacts& facts,
                    Json::Written& piece, F&& each) {
  const bool by_patterns = facts.patterned && options.highlight;
  JsonOptions writing = options;
  if (by_patterns) writing.highlight = false;
  SourceWriter writer(source, writing, facts);
  MarkedDump dumped;
  while (writer.next(dumped, PIECE_BYTES)) {
    piece.plain.swap(dumped.text);
    piece.marks.swap(dumped.marks);
    // The patterns read the written text with its DEL bytes, as they read
    // the tree's; the escapes come after.
    if (by_patterns) mark_by_patterns(piece);
    escape_del(piece);
    each();
    // The buffers go back to be filled again.
    piece.plain.swap(dumped.text);
    piece.marks.swap(dumped.marks);
  }
}

// The whole document written from `source`, as write_compact writes its tree.
Json::Written source_compact(const std::string& source, const JsonOptions& options, const SourceFacts& facts) {
  Json::Written out;
  SourceWriter writer(source, options, facts);
  MarkedDump dumped;
  writer.next(dumped, SIZE_MAX);
  if (facts.patterned && options.highlight) return highlighted_compact(dumped.text);
  out.plain = std::move(dumped.text);
  out.marks = std::move(dumped.marks);
  if (options.highlight) out.styles = token_styles();
  return out;
}

// The lines write_lines makes of the tree when the written text is
// highlighted by the patterns and may hold DEL: the patterns read the text
// with its DEL bytes, and the escapes are written after, as there.
std::vector<Text> source_lines_by_patterns(const std::string& source, const JsonOptions& options,
                                           const SourceFacts& facts) {
  JsonOptions writing = options;
  writing.highlight = false;
  SourceWriter writer(source, writing, facts);
  MarkedDump dumped;
  writer.next(dumped, SIZE_MAX);
  return split_lines(highlighted_then_escaped(dumped.text));
}

}  // namespace

const JsonPatterns& json_patterns() {
  static const JsonPatterns patterns{compile_or_inert(highlighter_source()),
                                     compile_or_inert(STRING_PATTERN)};
  return patterns;
}

Text json_highlight(std::string_view text) {
  Text out(text);
  const JsonPatterns& patterns = json_patterns();
  highlighter::highlight_with_regex(out, patterns.highlighter, std::nullopt, "json.");
  const std::string& plain = out.plain();
  std::vector<ByteRange> keys;
  MatchIter it(patterns.string, plain);
  while (it.next()) {
    const ByteRange match = it.range();
    std::size_t at = match.end;
    while (at < plain.size() &&
           (plain[at] == ' ' || plain[at] == '\t' || plain[at] == '\n' || plain[at] == '\r')) {
      ++at;
    }
    if (at < plain.size() && plain[at] == ':') keys.push_back(match);
  }
  for (const ByteRange& key : keys) out.stylize("json.key", key.start, key.end);
  return out;
}

VornResult<Json> Json::create(std::string_view text) { return with_options(text, JsonOptions()); }

VornResult<Json> Json::with_options(std::string_view text, const JsonOptions& options) {
  VornResult<Node> parsed = Parser::parse(text);
  if (!parsed.ok()) return err(std::move(parsed).error());
  return from_node(std::move(parsed).value(), options);
}

VornResult<Json> Json::from_source(std::string text, const JsonOptions& options) {
  const std::optional<SourceFacts> facts = check_source(text, options);
  if (!facts) return with_options(text, options);
  return from_checked_source(std::move(text), options, *facts);
}

VornResult<Json> Json::from_checked_source(std::string text, const JsonOptions& options, const SourceFacts& facts) {
  // A non-finite number is refused with the reader's tree and its message.
  if (!options.allow_nan) return with_options(text, options);
  Json json(options, Node());
  json.source_ = std::move(text);
  json.facts_ = facts;
  return json;
}

VornResult<Json> Json::from_node(Node root, const JsonOptions& options) {
  if (!options.allow_nan) {
    if (const Node* bad = find_non_finite(root)) {
      return err(VornError::json("Out of range float values are not JSON compliant: " +
                                 std::string(python_float_word(bad->text()))));
    }
  }
  return Json(options, std::move(root));
}

const std::vector<Text>& Json::lines() const {
  static const std::vector<Text> none;
  if (!cache_) return none;  // a moved-from renderable shows nothing
  vorn::call_once(cache_->lines_once, [this] {
    if (source_ && options_.highlight && facts_.patterned && facts_.raw_controls) {
      cache_->lines = source_lines_by_patterns(*source_, options_, facts_);
    } else {
      cache_->lines = source_ || cache_->released ? lines_from_marks(written()) : write_lines(root_, options_);
    }
  });
  return cache_->lines;
}

const Json::Written& Json::written() const {
  static const Written none{std::string(), {}, {}, false};
  if (!cache_) return none;
  vorn::call_once(cache_->once, [this] {
    if (source_) {
      cache_->written = source_compact(*source_, options_, facts_);
      cache_->every_span = true;
      cache_->released = true;
    } else {
      cache_->written = write_compact(root_, options_, cache_->every_span);
    }
    escape_del(cache_->written);
  });
  return cache_->written;
}

std::optional<Node> Json::release_root() {
  if (!cache_ || source_ || !written().compact || !cache_->every_span) return std::nullopt;
  cache_->released = true;
  Node root = std::move(root_);
  return root;
}

std::vector<Segment> Json::vorn_render(const Console& console,
                                       const ConsoleOptions& options) const {
  SegmentCollector collected;
  vorn_render_stream(console, options, collected);
  return collected.take();
}

void Json::vorn_render_stream(const Console& console, const ConsoleOptions& options,
                              SegmentSink& sink) const {
  if (source_ && cache_) {
    Written piece;
    if (options_.highlight) piece.styles = token_styles();
    LineWriter writer(piece, console, options);
    for_each_piece(*source_, options_, facts_, piece, [&] { writer.run(sink); });
    return;
  }
  const Written& compact = written();
  if (compact.compact) {
    LineWriter(compact, console, options).run(sink);
    return;
  }
  const std::vector<Text>& texts = lines();
  const StyleResolver resolve = text_render::resolver(console);
  const std::size_t tab_size = console.tab_size() == 0 ? 8 : console.tab_size();
  const Overflow overflow = options.overflow.value_or(Overflow::Fold);
  const bool no_wrap = options.no_wrap == true;
  std::vector<Segment> chunk;
  bool first = true;
  for (const Text& text : texts) {
    Lines wrapped = text.render_lines_wrapped_tabs(resolve, console.base_style(), options.max_width,
                                                   options.justify, overflow, no_wrap, tab_size);
    for (Line& line : wrapped) write_line(sink, chunk, line, first);
  }
}

Measurement Json::measure(const Console&, const ConsoleOptions&) const {
  Measurement result;
  auto widen = [&result](std::string_view line) {
    const Measurement m = text::measure_plain(line);
    result.minimum = std::max(result.minimum, m.minimum);
    result.maximum = std::max(result.maximum, m.maximum);
  };
  auto widen_lines = [&widen](std::string_view plain) {
    for (std::size_t start = 0;;) {
      const std::size_t nl = plain.find('\n', start);
      widen(plain.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
      if (nl == std::string_view::npos) break;
      start = nl + 1;
    }
  };
  if (!cache_) return result;
  if (source_) {
    Written piece;
    for_each_piece(*source_, options_, facts_, piece, [&] { widen_lines(piece.plain); });
    return result;
  }
  widen_lines(written().plain);
  return result;
}

}  // namespace vorn::json
