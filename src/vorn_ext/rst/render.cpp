#include "vorn_ext/rst/render.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <memory>
#include <unordered_map>

#include "vorn/align.h"
#include "vorn/box.h"
#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/interrupt.h"
#include "vorn/panel.h"
#include "vorn/protocol/region.h"
#include "vorn/rule.h"
#include "vorn/script_forms.h"
#include "vorn/style.h"
#include "vorn/syntax.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/text_filter.h"
#include "vorn/text_render.h"
#include "vorn/wrap.h"
#include "vorn/utf8.h"
#include "vorn_ext/rst/directives.h"
#include "vorn_ext/rst/parse_detail.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::rst::render {

using parse::Block;
using parse::Inline;
using vorn::Segment;
using vorn::Style;
using vorn::Text;

namespace {

// Whether a literal block of no language reads as a shell session rather
// than as Python: its first line starts with a "$ " prompt, or with "# " and
// no line after it reads as a Python statement.
bool shell_session(std::string_view text) {
  std::size_t from = 0;
  while (from < text.size() && (text[from] == '\n' || text[from] == ' ')) ++from;
  const std::string_view first = text.substr(from);
  if (first.starts_with("$ ")) return true;
  if (!first.starts_with("# ")) return false;
  constexpr std::string_view PYTHON[] = {"import ", "from ", "def ", "class ", "return", "print(", "if ", "for ",
                                         "while ", "with ", "@", ">>> ", "try:", "async ", "raise "};
  for (std::size_t at = text.find('\n', from); at != std::string_view::npos; at = text.find('\n', at + 1)) {
    std::string_view line = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.starts_with("# ") || line.empty()) continue;
    for (std::string_view word : PYTHON)
      if (line.starts_with(word)) return false;
    if (line.find(" = ") != std::string_view::npos) return false;
  }
  return true;
}

std::string spaces_for_line_feeds(std::string text) {
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

// A marker, then a text wrapped within the rest of the width; every line
// after the first indented by the marker's width.
class Hanging final : public vorn::Renderable {
 public:
  Hanging(Text marker, Text body)
      : marker_(std::move(marker)), body_(std::make_shared<vorn::TextRenderable>(std::move(body))) {}
  // The body drawn as blocks (a nested document) beside the marker.
  Hanging(Text marker, std::shared_ptr<const vorn::Renderable> body) : marker_(std::move(marker)), body_(std::move(body)) {}

  std::vector<Segment> vorn_render(const vorn::Console& console,
                                   const vorn::ConsoleOptions& given) const override {
    // A justification handed down (a table cell's) would pad the marker
    // to the full width, past which the text would be cut.
    vorn::ConsoleOptions options = given;
    options.justify = vorn::Justify::Default;
    const std::size_t indent = marker_.cell_len();
    const std::size_t width = options.max_width;
    std::vector<Segment> out;
    if (indent == 0 || indent + 1 > width) {
      // No room beside the marker: the marker on its own, the text below.
      if (indent > 0) {
        for (Segment& s : console.render(vorn::TextRenderable(marker_), options)) out.push_back(std::move(s));
        out.push_back(Segment::line());
      }
      for (Segment& s : console.render(*body_, options)) out.push_back(std::move(s));
      return out;
    }
    const vorn::Lines lines = console.render_lines(*body_, options.update_width(width - indent), false);
    const vorn::Lines marker = console.render_lines(vorn::TextRenderable(marker_), options, false);
    const std::string pad(indent, ' ');
    for (std::size_t k = 0; k < std::max<std::size_t>(lines.size(), 1); ++k) {
      if (k > 0) out.push_back(Segment::line());
      if (k == 0 && !marker.empty()) {
        for (const Segment& s : marker[0]) out.push_back(s);
      } else {
        out.push_back(Segment(pad));
      }
      if (k < lines.size())
        for (const Segment& s : lines[k]) out.push_back(s);
    }
    return out;
  }
  // The same, a line of the body at a time: a body drawn as blocks may be
  // as long as the document.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;

 private:
  Text marker_;
  std::shared_ptr<const vorn::Renderable> body_;
};

// A renderable held by shared ownership where a panel wants a unique one.
class Shared final : public vorn::Renderable {
 public:
  explicit Shared(std::shared_ptr<const vorn::Renderable> inner) : inner_(std::move(inner)) {}
  std::vector<Segment> vorn_render(const vorn::Console& c, const vorn::ConsoleOptions& o) const override {
    return inner_->vorn_render(c, o);
  }
  vorn::Measurement measure(const vorn::Console& c, const vorn::ConsoleOptions& o) const override {
    return inner_->measure(c, o);
  }

 private:
  std::shared_ptr<const vorn::Renderable> inner_;
};

// A renderable centred in the width, padded.
std::unique_ptr<vorn::Renderable> centred(std::shared_ptr<const vorn::Renderable> inner) {
  vorn::AlignSpec spec;
  spec.align = vorn::HorizontalAlign::Center;
  return std::make_unique<Shared>(std::make_shared<vorn::Align>(std::move(inner), spec));
}
std::unique_ptr<vorn::Renderable> centred(Text text) {
  return centred(std::make_shared<vorn::TextRenderable>(std::move(text)));
}

// One thing drawn in turn: a text, a blank line, a field table or a
// renderable. A document holds an item per paragraph (a table one per cell),
// so an item keeps only where its text and its spans start in the visitor's
// shared stores; they run to where the next item's start. Text is only ever
// added to the last item. The field tables and renderables are held in the
// order of their items.
struct Item {
  enum class Kind : std::uint8_t { Text, Blank, Fields, Renderable };
  std::size_t text = 0;     // start in Visitor::text, counted from the first byte ever stored
  std::size_t spans = 0;    // start in Visitor::spans, likewise
  Kind kind = Kind::Text;
  bool newline = false;     // a line end follows the item
};

// Where a visitor that draws as it goes hands its items, and the number of
// items drawn there.
struct Drawing {
  const vorn::Console& console;
  const vorn::ConsoleOptions& options;
  vorn::SegmentSink& out;
  std::size_t drawn = 0;
  // Items are dropped undrawn.
  bool discard = false;
};

// A styled run of an item's text: its start in Visitor::text, its length
// and the number of its style in Visitor::styles.
struct SpanRef {
  std::size_t start = 0;
  std::uint32_t length = 0;
  std::uint32_t style = 0;
  std::size_t end() const { return start + length; }
};

// Runs of a store, from the one at `first`, `count` of them.
struct SpanRuns {
  const std::deque<SpanRef>& store;
  std::size_t first;
  std::size_t count;
  std::size_t size() const { return count; }
  const SpanRef& operator[](std::size_t k) const { return store[first + k]; }
  auto begin() const { return store.begin() + static_cast<std::ptrdiff_t>(first); }
  auto end() const { return begin() + static_cast<std::ptrdiff_t>(count); }
};

// The segments of a text's pieces cut at the edges of its runs, which
// stand in order and do not overlap: each run in its style over `base`,
// the text between them in `base`. The walk a text of such spans makes,
// with a style resolved once for each style of the runs rather than for
// each run.
class RunWalk {
 public:
  RunWalk(const std::string& plain, const SpanRuns& runs, std::size_t origin,
          const std::vector<vorn::StyleType>& styles, const vorn::StyleResolver& resolve, const Style& base)
      : plain_(plain), runs_(runs), origin_(origin), styles_(styles), resolve_(resolve), base_(base),
        resolved_(styles.size()) {}

  vorn::Line next(std::size_t start, std::size_t end) {
    vorn::Line out;
    covered_.clear();
    start = vorn::utf8::floor_boundary(plain_, start);
    end = vorn::utf8::floor_boundary(plain_, end);
    if (start >= end) return out;
    pos_ = start;
    while (next_ < runs_.size()) {
      const SpanRef& run = runs_[next_];
      const std::size_t at = (inside_ ? run.end() : run.start) - origin_;
      if (at >= end) break;
      if (at > pos_) emit(out, at);
      if (inside_) ++next_;
      inside_ = !inside_;
    }
    if (pos_ < end) emit(out, end);
    return out;
  }
  bool covered(std::size_t at) const {
    auto it = std::partition_point(covered_.begin(), covered_.end(),
                                   [at](const vorn::wrap::Piece& run) { return run.end <= at; });
    return it != covered_.end() && it->start <= at;
  }

 private:
  void emit(vorn::Line& out, std::size_t to) {
    if (inside_) {
      covered_.push_back({pos_, to});
      out.emplace_back(plain_.substr(pos_, to - pos_), style_of(runs_[next_].style));
    } else {
      out.emplace_back(plain_.substr(pos_, to - pos_), base_);
    }
    pos_ = to;
  }
  const Style& style_of(std::uint32_t id) {
    std::optional<Style>& s = resolved_[id];
    if (!s) {
      const vorn::StyleType& type = styles_[id];
      const Style* given = type.as_style();
      s = Style::combine(base_, given != nullptr ? *given : (resolve_ ? resolve_(type) : Style()));
    }
    return *s;
  }

  const std::string& plain_;
  const SpanRuns& runs_;
  std::size_t origin_;
  const std::vector<vorn::StyleType>& styles_;
  const vorn::StyleResolver& resolve_;
  const Style& base_;
  std::vector<std::optional<Style>> resolved_;
  std::size_t next_ = 0;
  bool inside_ = false;
  std::size_t pos_ = 0;
  std::vector<vorn::wrap::Piece> covered_;
};


// The text `plain` with its runs drawn as a Text of them draws, a line at a
// time as it is wrapped, without making the Text and its spans; false, and
// nothing drawn, where its runs are not in order, apart and non-empty, or
// where tabs or the text filters in force would change the text.
bool draw_runs(const std::string& plain, const SpanRuns& runs, std::size_t origin,
               const std::vector<vorn::StyleType>& styles, const vorn::Console& console,
               const vorn::ConsoleOptions& options, vorn::SegmentSink& sink) {
  if (vorn::text_filter_active() || plain.find('\t') != std::string::npos) return false;
  if (std::any_of(plain.begin(), plain.end(),
                  [](char c) { return c == '\a' || c == '\b' || c == '\v' || c == '\f' || c == '\r'; }))
    return false;
  std::size_t last = origin;
  for (const SpanRef& run : runs) {
    if (run.length == 0 || run.start < last || run.style >= styles.size()) return false;
    last = run.end();
  }
  const vorn::Justify justify = options.justify;
  if (plain.empty() && (justify == vorn::Justify::Default || justify == vorn::Justify::Full)) {
    Segment empty{std::string()};
    sink.write(std::span<Segment>(&empty, 1));
    return true;
  }
  const vorn::Overflow overflow = options.overflow.value_or(vorn::Overflow::Fold);
  const bool no_wrap = options.no_wrap.value_or(false);
  const vorn::StyleResolver resolve = vorn::text_render::resolver(console);
  const Style base = Style::combine(Style(), Style());
  vorn::JoinedLines joined(sink);
  vorn::wrap::for_each_laid_out_line(
      plain, base, options.max_width, justify, overflow, no_wrap,
      [&](bool) { return RunWalk(plain, runs, origin, styles, resolve, base); },
      [&](vorn::Line line) { joined.add(std::move(line)); });
  joined.finish();
  return true;
}

struct StyleHash {
  std::size_t operator()(const vorn::StyleType& s) const noexcept { return s.hash(); }
};

}  // namespace

struct Resolutions {
  // Footnote labels: by the name of a named auto-numbered footnote ("#name",
  // normalised), and in order for "[#]" and "[*]" footnotes.
  std::unordered_map<std::string, std::string> named_notes;
  std::vector<std::string> anonymous_notes;
  std::vector<std::string> symbol_notes;
  // Substitution definitions by their name as written, and the written name
  // by the normalised one.
  std::unordered_map<std::string, Block> substitutions;
  std::unordered_map<std::string, std::string> folded;
  // The footer: each footnote's label as a paragraph and its blocks, in
  // document order.
  parse::Document footer;
  // Every link target of the document by name, embedded URIs included, for
  // references drawn inside table cells.
  std::unordered_map<std::string, std::string> targets;
  // The most bytes substitutions may add in one render: a definition used
  // many times, or referring to others, stays within a multiple of the
  // document.
  std::size_t expansion_budget = 0;
  // The most cells one render may draw to measure nested documents: each
  // level of nested tables draws what it holds once to measure it and once
  // more to show it, which doubles with every level.
  std::size_t measure_budget = 0;
  // Whether the document defines a substitution text, which is charged to
  // the budget as it is visited.
  bool substitutes = false;

  const Block* substitution(const std::string& name) const {
    if (const auto found = substitutions.find(name); found != substitutions.end()) return &found->second;
    if (const auto f = folded.find(parse::normalize_name(name)); f != folded.end()) return &substitutions.at(f->second);
    return nullptr;
  }
};

namespace {

std::shared_ptr<const Resolutions> resolve(const parse::Document& blocks, std::size_t source_size) {
  auto r = std::make_shared<Resolutions>();
  r->expansion_budget = source_size > (std::numeric_limits<std::size_t>::max() >> 4) ? std::numeric_limits<std::size_t>::max()
                                                                                    : 8 * source_size + (1u << 20);
  r->measure_budget = source_size > (std::numeric_limits<std::size_t>::max() >> 7) ? std::numeric_limits<std::size_t>::max()
                                                                                  : 8 * source_size + (1u << 18);
  r->targets = parse::link_targets(blocks, [&](const Block& b) {
    using K = Block::Kind;
    switch (b.kind) {
      case K::Footnote: {
        // "[1] " before the note's first paragraph; a note that starts with
        // another block has its label on a line of its own before it.
        bool first = true;
        for (const Block& child : b.children()) {
          if (!std::exchange(first, false) || b.name().empty()) {
            r->footer.push_back(child);
            continue;
          }
          const std::string label = "[" + b.name() + "]";
          if (child.kind != Block::Kind::Paragraph || child.has_packed_inlines()) {
            Block line;
            line.content.emplace_back(Inline::Kind::Text, label);
            r->footer.push_back(std::move(line));
            r->footer.push_back(child);
            continue;
          }
          Block paragraph = child;
          if (paragraph.content.empty() && !paragraph.text.empty())
            paragraph.content.emplace_back(Inline::Kind::Text, paragraph.text);
          paragraph.content.insert(paragraph.content.begin(), Inline(Inline::Kind::Text, label + " "));
          r->footer.push_back(std::move(paragraph));
        }
        if (first && !b.name().empty()) {
          Block line;
          line.content.emplace_back(Inline::Kind::Text, "[" + b.name() + "]");
          r->footer.push_back(std::move(line));
        }
      }
        if (b.text == "#") r->anonymous_notes.push_back(b.name());
        else if (b.text == "*") r->symbol_notes.push_back(b.name());
        else if (b.text.starts_with("#")) r->named_notes.emplace(parse::normalize_name(b.text), b.name());
        break;
      case K::Substitution:
      case K::Image:
        if (!b.text.empty() && r->substitutions.emplace(b.text, b).second)
          r->folded.emplace(parse::normalize_name(b.text), b.text);
        if (b.kind == K::Substitution) r->substitutes = true;
        break;
      default:
        break;
    }
  });
  return r;
}

// The marker of item `n` (from 1) of an enumerated list of kind `key`
// ("enum" + "(" or nothing + "number", "lower" or "upper" + "." or ")")
// whose first enumerator is `first`, as the source writes its markers.
struct Enumeration {
  enum class Style { Arabic, LowerAlpha, UpperAlpha, LowerRoman, UpperRoman };
  Style style = Style::Arabic;
  std::string prefix, suffix = ".";
  std::size_t start = 1;

  static std::size_t roman_value(std::string_view s) {
    std::size_t total = 0, previous = 0;
    for (std::size_t k = s.size(); k-- > 0;) {
      const char c = static_cast<char>(s[k] | 0x20);
      const std::size_t v = c == 'i' ? 1 : c == 'v' ? 5 : c == 'x' ? 10 : c == 'l' ? 50 : c == 'c' ? 100 : c == 'd' ? 500 : 1000;
      if (v < previous) total -= std::min(total, v);
      else total += v;
      previous = std::max(previous, v);
    }
    return total;
  }

  Enumeration(std::string_view key, std::string_view first) {
    if (!key.starts_with("enum")) return;
    key.remove_prefix(4);
    if (key.starts_with("(")) {
      prefix = "(";
      key.remove_prefix(1);
    }
    if (!key.empty()) {
      suffix = std::string(1, key.back());
      key.remove_suffix(1);
    }
    const bool lower = key == "lower", upper = key == "upper";
    if (lower || upper) {
      // A lone letter is a letter, but for "i"; longer enumerators of this
      // style are roman numerals.
      const bool roman = first.size() > 1 || first == "i" || first == "I";
      style = roman ? (lower ? Style::LowerRoman : Style::UpperRoman) : (lower ? Style::LowerAlpha : Style::UpperAlpha);
      if (roman) start = std::max<std::size_t>(1, roman_value(first));
      else if (!first.empty()) start = static_cast<std::size_t>((first[0] | 0x20) - 'a' + 1);
    } else if (!first.empty() && first != "#") {
      std::size_t n = 0;
      const auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), n);
      if (ec == std::errc() && end == first.data() + first.size()) start = n;
    }
  }

  static std::string roman(std::size_t n, bool upper) {
    static constexpr std::pair<std::size_t, std::string_view> PARTS[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},   {4, "iv"},  {1, "i"}};
    std::string out;
    for (const auto& [value, letters] : PARTS)
      for (; n >= value; n -= value) out += letters;
    if (upper)
      for (char& c : out) c = static_cast<char>(c - 'a' + 'A');
    return out;
  }

  std::string label(std::size_t index) const {
    const std::size_t n = start + index;
    std::string body;
    switch (style) {
      case Style::LowerAlpha:
      case Style::UpperAlpha:
        if (n >= 1 && n <= 26) body = std::string(1, static_cast<char>((style == Style::LowerAlpha ? 'a' : 'A') + n - 1));
        else body = std::to_string(n);
        break;
      case Style::LowerRoman:
      case Style::UpperRoman:
        if (n >= 1 && n < 4000) body = roman(n, style == Style::UpperRoman);
        else body = std::to_string(n);
        break;
      case Style::Arabic:
        body = std::to_string(n);
        break;
    }
    return prefix + body + suffix;
  }
};

// What a render and the nested documents it draws share: the styles looked
// up, and the bytes substitutions added.
struct StyleCache {
  std::unordered_map<std::string, Style> styles;
  std::size_t expanded = 0;
  // The cells drawn to measure nested documents (see Nested::measure).
  std::size_t measured = 0;
  // Links as terminal hyperlinks; else each address shown after its text.
  bool hyperlinks = true;
};

// What a nested document needs of the one it stands in.
struct Context {
  const std::string& lexer;
  const Resolutions& resolved;
  std::shared_ptr<StyleCache> cache;
  // The lists the blocks sit in, which choose the glyph of their bullets.
  std::size_t level = 0;
  // The nested documents the blocks sit in.
  std::size_t nesting = 0;
};

// Where the drawing of a field list's table stands: the tall value whose row
// the table is drawing, and the options it was drawn at (see FieldSplicer).
class TallValue;
struct FieldSplice {
  const TallValue* drawing = nullptr;
  std::optional<vorn::ConsoleOptions> options;
};

// A field value of many lines (blocks, or paragraphs of text) drawn beside
// its name a line at a time: in the table it stands as one line of blanks,
// which the splicer the table draws into replaces by the value's lines, each
// as the table would have drawn it in the cell. Measured as the value is.
class TallValue final : public vorn::Renderable {
 public:
  TallValue(vorn::Cell value, FieldSplice& splice) : value_(std::move(value)), splice_(splice) {}
  std::vector<Segment> vorn_render(const vorn::Console&, const vorn::ConsoleOptions& options) const override {
    splice_.drawing = this;
    splice_.options = options;
    std::vector<Segment> out;
    out.emplace_back(std::string(options.max_width, ' '));
    return out;
  }
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    return value_.measure_cell(console, options);
  }
  // Each line of the value in the cell at `options` (a width above 0), in
  // the cell's style `cell`, fitted to the width.
  void each_line(const vorn::Console& console, const vorn::ConsoleOptions& options, const Style& cell,
                 const std::function<void(vorn::Line&)>& line) const;
  // Whether a value is drawn so: blocks, or with `texts` a text of more
  // than one line, not all empty, with no settings of its own. (The table
  // draws a text in a cell of no width as a line of padding, a renderable
  // as none: a table wide enough to draw text leaves every cell some width.)
  static bool tall(const vorn::Cell& value, bool texts) {
    if (value.renderable() != nullptr) return true;
    const Text* t = value.text();
    return texts && t != nullptr && t->plain().find('\n') != std::string::npos && !t->justify() &&
           !t->overflow() && !t->no_wrap() && !t->tab_size() && vorn::cells::cell_len(t->plain()) > 0;
  }

 private:
  vorn::Cell value_;
  FieldSplice& splice_;
};

// The lines of a field list's table handed on, but for the row of a tall
// value: the table draws it with the value as a line of blanks beside the
// name's lines, which are held; at the rule under the row the value is drawn
// a line at a time, each put in its cell between the row's edges beside the
// name's line of the same height, or blanks once those run out. The table
// hands each line on in one write, led by its line end.
class FieldSplicer final : public vorn::SegmentSink {
 public:
  FieldSplicer(const vorn::Console& console, vorn::SegmentSink& next, FieldSplice& splice)
      : console_(console), next_(next), splice_(splice) {}
  void write(std::span<Segment> segments) override {
    if (splice_.drawing == nullptr) {
      next_.write(segments);
      return;
    }
    std::span<Segment> line = segments;
    const bool led = !line.empty() && !line.front().control && line.front().text == "\n";
    if (led) line = line.subspan(1);
    // A rule is one segment; a line of the row has its edges and cells.
    if (line.size() > 1) {
      if (held_.empty()) led_ = led;
      held_.emplace_back(std::make_move_iterator(line.begin()), std::make_move_iterator(line.end()));
      return;
    }
    splice();
    next_.write(segments);
  }
  void write_runs(bool newline, std::string_view text, std::span<const vorn::StyledRun> runs,
                  std::size_t cells) override {
    if (splice_.drawing != nullptr) splice();
    next_.write_runs(newline, text, runs, cells);
  }
  void finish() {
    if (splice_.drawing != nullptr) splice();
  }

 private:
  void splice();

  const vorn::Console& console_;
  vorn::SegmentSink& next_;
  FieldSplice& splice_;
  std::vector<vorn::Line> held_;
  bool led_ = false;
};

// The rows of a field list's table, the texts of their cells held one after
// another in one store (a list may hold a field for every few bytes of its
// source), each row made again as the table reads it. Cells of blocks, and
// texts with settings of their own, are held as they are.
class FieldRows final : public vorn::TableRowSource {
 public:
  // A row of a name and a value; `id` gives the place of a style among the
  // styles the rows are read with.
  template <typename Id>
  void add(vorn::Cell name, vorn::Cell value, const Id& id) {
    put(std::move(name), id);
    put(std::move(value), id);
    ++rows_;
  }
  void read_styles(const std::vector<vorn::StyleType>& styles) { styles_ = &styles; }
  std::size_t size() const override { return rows_; }
  // Read in order, from where the last read ended or else from the first.
  vorn::Row row(std::size_t index) const override {
    if (index < at_.row) at_ = Cursor{};
    while (at_.row < index) {
      take(at_, false);
      take(at_, false);
      ++at_.row;
    }
    // The table reads its rows once to measure them and once to draw them;
    // a tall value measures as it is, and stands in its row only while the
    // row is drawn.
    if (index == 0) ++sweeps_;
    vorn::Row r;
    r.cells.reserve(2);
    r.cells.push_back(take(at_, true));
    vorn::Cell value = take(at_, true);
    if (splice_ != nullptr && sweeps_ > 1 && TallValue::tall(value, texts_))
      value = vorn::Cell(std::make_shared<TallValue>(std::move(value), *splice_));
    r.cells.push_back(std::move(value));
    ++at_.row;
    return r;
  }
  // Tall values are drawn a line at a time into the splicer of `splice`,
  // texts among them when `texts` is set.
  void splice_into(FieldSplice* splice, bool texts) {
    splice_ = splice;
    texts_ = texts;
  }

 private:
  static constexpr std::uint32_t HELD = std::numeric_limits<std::uint32_t>::max();
  struct SpanAt {
    std::uint32_t start;
    std::uint32_t end;
    std::uint32_t style;
  };
  struct Cursor {
    std::size_t row = 0;
    std::size_t piece = 0;
    std::size_t text = 0;
    std::size_t span = 0;
    std::size_t held = 0;
  };
  template <typename Id>
  void put(vorn::Cell cell, const Id& id) {
    const Text* t = cell.text();
    const bool plain = t != nullptr && t->plain().size() < HELD && t->spans().size() < HELD &&
                       t->style() == vorn::StyleType() && !t->tab_size() && !t->no_wrap() && !t->overflow() &&
                       !t->justify() &&
                       std::none_of(t->plain().begin(), t->plain().end(), [](char c) {
                         return c == '\a' || c == '\b' || c == '\v' || c == '\f' || c == '\r';
                       }) &&
                       std::all_of(t->spans().begin(), t->spans().end(), [&](const vorn::Span& span) {
                         return span.start <= span.end && span.end <= t->plain().size();
                       });
    if (!plain) {
      lengths_.push_back(HELD);
      held_.push_back(std::move(cell));
      return;
    }
    lengths_.push_back(static_cast<std::uint32_t>(t->plain().size()));
    counts_.push_back(static_cast<std::uint32_t>(t->spans().size()));
    text_ += t->plain();
    for (const vorn::Span& span : t->spans())
      spans_.push_back(SpanAt{static_cast<std::uint32_t>(span.start), static_cast<std::uint32_t>(span.end), id(span.style)});
  }
  vorn::Cell take(Cursor& c, bool make) const {
    const std::uint32_t length = lengths_[c.piece++];
    if (length == HELD) {
      const std::size_t k = c.held++;
      return make ? held_[k] : vorn::Cell();
    }
    const std::uint32_t count = counts_[c.piece - 1 - c.held];
    const std::size_t text = c.text, span = c.span;
    c.text += length;
    c.span += count;
    if (!make) return vorn::Cell();
    Text t(std::string(text_, text, length));
    std::vector<vorn::Span> spans;
    spans.reserve(count);
    for (std::size_t k = span; k < span + count; ++k)
      spans.push_back(vorn::Span{spans_[k].start, spans_[k].end, (*styles_)[spans_[k].style]});
    t.set_spans(std::move(spans));
    return vorn::Cell(std::move(t));
  }

  std::size_t rows_ = 0;
  // The text length of each cell (HELD for one held as it is), and the
  // number of spans of each of text.
  std::vector<std::uint32_t> lengths_;
  std::vector<std::uint32_t> counts_;
  std::string text_;
  std::vector<SpanAt> spans_;
  std::vector<vorn::Cell> held_;
  const std::vector<vorn::StyleType>* styles_ = nullptr;
  FieldSplice* splice_ = nullptr;
  bool texts_ = false;
  mutable Cursor at_;
  mutable std::size_t sweeps_ = 0;
};

// Bodies nested deeper than this are shown as their plain text: each level
// of nested documents costs stack as it is drawn.
constexpr std::size_t MOST_NESTING = 12;

// The children of a block quote before its attribution, the last child.
struct QuoteBody {
  const Block& quote;
  // Every child, as the body of a list item held as a block.
  bool whole = false;
  // Every child but the first, a title.
  bool untitled = false;
};

// Blocks drawn as a document of their own, once the whole document is read:
// a directive's content, a table cell of more than one line of text.
class Nested final : public vorn::Renderable {
 public:
  Nested(Context context, std::span<const Block> blocks) : context_(std::move(context)), blocks_(blocks) {}
  Nested(Context context, std::vector<Block> owned)
      : context_(std::move(context)), owned_(std::move(owned)), blocks_(owned_) {}
  // The blocks of a document that outlives it.
  Nested(Context context, const parse::Document& document) : context_(std::move(context)), document_(&document) {}
  // The children of a quote before its attribution; of a copy of the quote
  // when `copy` is set (a quote made only for its visit).
  // Every child when `whole` is set, but the first with `untitled`.
  Nested(Context context, const Block& quote, bool copy, bool whole = false, bool untitled = false)
      : context_(std::move(context)), owned_quote_(copy ? std::make_unique<Block>(quote) : nullptr),
        quote_(copy ? owned_quote_.get() : &quote), whole_(whole), untitled_(untitled) {}
  std::vector<Segment> vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;

 private:
  Context context_;
  std::vector<Block> owned_;
  std::span<const Block> blocks_;
  const parse::Document* document_ = nullptr;
  std::unique_ptr<Block> owned_quote_;
  const Block* quote_ = nullptr;
  bool whole_ = false;
  bool untitled_ = false;
};

// A table block drawn with the engine table: its header rows as the header,
// each cell's blocks in its cell.
class TableView final : public vorn::Renderable {
 public:
  TableView(Context context, const Block& table) : context_(std::move(context)), table_(table) {}
  // A copy of a table made only for its visit.
  TableView(Context context, Block&& owned)
      : context_(std::move(context)), owned_(std::make_unique<Block>(std::move(owned))), table_(*owned_) {}
  std::vector<Segment> vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;

 private:
  friend class TableRows;
  // The table drawn within `width` cells: the columns past the width, where
  // not one of their cells could show, are left out.
  vorn::Table build(const vorn::Console& console, std::size_t width) const;
  // The cell at `k` (row by row) drawn by a visitor of its own.
  vorn::Cell cell(const vorn::Console& console, std::size_t k) const;
  Context context_;
  std::unique_ptr<Block> owned_;
  const Block& table_;
};

// A renderable indented by `indent` blanks where the width leaves room,
// else drawn at the full width.
class Indented final : public vorn::Renderable {
 public:
  Indented(std::shared_ptr<const vorn::Renderable> inner, std::size_t indent) : inner_(std::move(inner)), indent_(indent) {}
  std::vector<Segment> vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    if (options.max_width <= indent_ + 1) return console.render(*inner_, options);
    const vorn::Lines lines = console.render_lines(*inner_, options.update_width(options.max_width - indent_), false);
    std::vector<Segment> out;
    const std::string pad(indent_, ' ');
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if (k > 0) out.push_back(Segment::line());
      out.push_back(Segment(pad));
      for (const Segment& s : lines[k]) out.push_back(s);
    }
    return out;
  }
  // The same, a line at a time: the content of a directive may be as long
  // as the document.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;

 private:
  std::shared_ptr<const vorn::Renderable> inner_;
  std::size_t indent_;
};

// A panel, or where the width leaves no room for its borders its title and
// its content unframed.
class Framed final : public vorn::Renderable {
 public:
  explicit Framed(std::shared_ptr<vorn::Panel> panel) : panel_(std::move(panel)) {}
  std::vector<Segment> vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    vorn::SegmentCollector collected;
    vorn_render_stream(console, options, collected);
    return collected.take();
  }
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override {
    // Two borders, their padding and a cell of content at the least.
    if (options.max_width >= 5 || panel_->renderable == nullptr) {
      panel_->vorn_render_stream(console, options, sink);
      return;
    }
    if (panel_->title_text && !panel_->title_text->plain().empty()) {
      Text title = *panel_->title_text;
      title.rstrip();
      vorn::TextRenderable(std::move(title)).vorn_render_stream(console, options, sink);
      Segment line = Segment::line();
      sink.write(std::span<Segment>(&line, 1));
    }
    panel_->renderable->vorn_render_stream(console, options, sink);
  }

 private:
  std::shared_ptr<vorn::Panel> panel_;
};

class Visitor {
 public:
  Visitor(const vorn::Console& console, const std::string& default_lexer, const Resolutions& resolved,
          std::shared_ptr<StyleCache> cache, std::size_t level = 0, std::size_t nesting = 0)
      : console_(console), default_lexer_(default_lexer), resolved_(resolved), cache_(std::move(cache)),
        level_(level), nesting_(nesting) {}

  // Grown in blocks, never copied whole, and released from the front as drawn.
  std::deque<Item> items;
  // The text of every item not yet drawn, one after another, and their
  // spans likewise; what was drawn is dropped from the front, and the
  // offsets of items and spans count from the first byte (span) ever stored.
  std::string text;
  // In blocks: a paragraph may hold a span for every few bytes.
  std::deque<SpanRef> spans;
  std::vector<vorn::StyleType> styles;
  std::deque<std::shared_ptr<FieldRows>> fields;
  std::deque<std::shared_ptr<const vorn::Renderable>> renderables;

  // Items are drawn to `drawing` as soon as nothing visited later can change
  // them: an item is settled once an item follows it that the end of the
  // document could not trim away. The rest are drawn by draw_rest().
  void draw_as_visited(Drawing& drawing) { drawing_ = &drawing; }
  // The substitution text of the blocks visited (not of the documents drawn
  // among them) is counted in `expanded` rather than in the render's count.
  void count_expansions_in(std::size_t& expanded) { expanded_ = &expanded; }
  void draw_rest(Drawing& drawing) {
    while (!items.empty()) draw_front(drawing);
  }

  Style style(std::string_view name, std::string_view fallback) {
    const std::string key = "restructuredtext." + std::string(name);
    if (auto found = cache_->styles.find(key); found != cache_->styles.end()) return found->second;
    Style s;
    if (auto r = console_.get_style(vorn::StyleType(key))) s = std::move(r).value();
    else if (auto f = console_.get_style(vorn::StyleType(std::string(fallback)))) s = std::move(f).value();
    cache_->styles.emplace(key, s);
    return s;
  }

  const vorn::Console& console() const { return console_; }
  const std::string& default_lexer() const { return default_lexer_; }
  const Resolutions& resolved() const { return resolved_; }
  const std::shared_ptr<StyleCache>& cache() const { return cache_; }

  // Trailing blank lines and white space go.
  void trim_end() {
    while (!items.empty()) {
      Item& last = items.back();
      if (last.kind == Item::Kind::Blank) {
        items.pop_back();
        continue;
      }
      if (last.kind != Item::Kind::Text) break;
      rstrip_last();
      last.newline = true;
      if (text_end() > last.text) break;
      items.pop_back();
    }
  }

  // The Text of item `k`, an Item::Text.
  Text text_of(std::size_t k) const {
    const Item& item = items[k];
    const Item* next = k + 1 < items.size() ? &items[k + 1] : nullptr;
    const std::size_t until = next != nullptr ? next->text : text_end();
    const std::size_t spans_until = next != nullptr ? next->spans : spans_end();
    std::vector<vorn::Span> out;
    auto add = [&](const SpanRef& span) {
      out.push_back(vorn::Span{span.start - item.text, span.end() - item.text, styles[span.style]});
    };
    for (std::size_t n = item.spans; n < spans_until; ++n) add(spans[n - spans_base_]);
    Text t{text.substr(item.text - text_base_, until - item.text)};
    t.set_spans(std::move(out));
    return t;
  }

  void visit_blocks(std::span<const Block> blocks) {
    for (const Block& b : blocks) visit(b);
  }
  void visit_blocks(const parse::Document& blocks) {
    blocks.for_each_marked([&](const Block& b, bool packed) {
      transient_ += packed;
      visit(b);
      transient_ -= packed;
    });
  }
  void visit_blocks(const QuoteBody& body) {
    auto each = [&](const Block& b, bool packed) {
      transient_ += packed;
      visit(b);
      transient_ -= packed;
    };
    if (body.untitled) {
      bool first = true;
      body.quote.for_each_child_marked([&](const Block& b, bool packed) {
        if (!first) each(b, packed);
        first = false;
      });
    } else if (body.whole) {
      body.quote.for_each_child_marked(each);
    } else {
      each_before_attribution(body.quote, each);
    }
  }
  // Each child of a quote but its attribution, the last child held as it
  // is; `visit` told whether the child was made for the call.
  template <typename F>
  static void each_before_attribution(const Block& quote, const F& visit) {
    const Block* last = quote.last_held_child();
    quote.for_each_child_marked([&](const Block& child, bool packed) {
      if (&child != last) visit(child, packed);
    });
  }

 private:
  // The first item drawn and dropped; the renderable or field table it
  // draws goes with it, and the text and spans before the items left once
  // they are the larger part of their stores.
  void draw_front(Drawing& drawing) {
    const vorn::Console& console = drawing.console;
    const vorn::ConsoleOptions& options = drawing.options;
    vorn::SegmentSink& out = drawing.out;
    auto draw = [&](const vorn::Renderable& r) {
      if (options.max_width != 0) r.vorn_render_stream(console, options, out);
    };
    const Item& item = items.front();
    const Item* next = items.size() > 1 ? &items[1] : nullptr;
    bool newline = true;
    if (drawing.discard) {
      if (item.kind == Item::Kind::Fields) fields.pop_front();
      if (item.kind == Item::Kind::Renderable) renderables.pop_front();
    } else switch (item.kind) {
      case Item::Kind::Text: {
        // The last text, the store's whole text once what was drawn before
        // it goes, is drawn from the store.
        if (next == nullptr && item.text > text_base_) {
          text.erase(0, item.text - text_base_);
          text_base_ = item.text;
        }
        const std::size_t until = next != nullptr ? next->text : text_end();
        const std::size_t spans_until = next != nullptr ? next->spans : spans_end();
        const std::string_view plain = std::string_view(text).substr(item.text - text_base_, until - item.text);
        // Text left open before a panel, table or rule still ends its line.
        const bool open = !item.newline && next != nullptr && next->kind != Item::Kind::Text && !plain.ends_with("\n");
        const SpanRuns runs{spans, item.spans - spans_base_, spans_until - item.spans};
        const bool whole_store = item.text == text_base_ && until == text_end();
        std::string part;
        if (!whole_store) part.assign(plain);
        const std::string& shown_text = whole_store ? text : part;
        if (options.max_width != 0 && !draw_runs(shown_text, runs, item.text, styles, console, options, out)) {
          std::vector<vorn::Span> shown;
          shown.reserve(runs.size());
          for (const SpanRef& span : runs)
            shown.push_back(vorn::Span{span.start - item.text, span.end() - item.text, styles[span.style]});
          Text t{std::string(shown_text)};
          t.set_spans(std::move(shown));
          draw(vorn::TextRenderable(std::move(t)));
        }
        newline = open || item.newline;
        break;
      }
      case Item::Kind::Blank:
        draw(vorn::TextRenderable(Text()));
        break;
      case Item::Kind::Fields: {
        vorn::Table table;
        table.show_lines = true;
        table.add_column_cell(vorn::Cell(Text("Field Name")), vorn::Justify::Left);
        table.add_column_cell(vorn::Cell(Text("Field Value")), vorn::Justify::Left);
        for (vorn::Column& column : table.columns) column.overflow = vorn::Overflow::Fold;
        fields.front()->read_styles(styles);
        // A height cuts or pads a cell's lines, and regions tag them, which
        // needs them all.
        FieldSplice splice;
        const bool spliced = !options.height && !vorn::protocol::reports_regions(console);
        if (spliced) fields.front()->splice_into(&splice, options.max_width >= 16);
        table.row_source = std::move(fields.front());
        fields.pop_front();
        // Borders need cells of their own: where the width is narrower than
        // them the table's lines are cut to it.
        if (options.max_width != 0) {
          vorn::LineCropper cropped(options.max_width, out);
          if (spliced) {
            FieldSplicer lines(console, cropped, splice);
            table.vorn_render_stream(console, options, lines);
            lines.finish();
          } else {
            table.vorn_render_stream(console, options, cropped);
          }
          cropped.finish();
        }
        break;
      }
      case Item::Kind::Renderable: {
        const std::shared_ptr<const vorn::Renderable> r = std::move(renderables.front());
        renderables.pop_front();
        draw(*r);
        break;
      }
    }
    if (newline && !drawing.discard) {
      Segment line = Segment::line();
      out.write(std::span<Segment>(&line, 1));
    }
    if (drawing.drawn % 256 == 255) vorn::interrupt::poll();
    ++drawing.drawn;
    items.pop_front();
    ++items_base_;
    const std::size_t text_kept = items.empty() ? text_end() : items.front().text;
    if (text_kept - text_base_ >= 4096 && text_kept - text_base_ >= text.size() / 2) {
      text.erase(0, text_kept - text_base_);
      text_base_ = text_kept;
    }
    const std::size_t spans_kept = items.empty() ? spans_end() : items.front().spans;
    if (spans_kept - spans_base_ >= 256 && spans_kept - spans_base_ >= spans.size() / 2) {
      spans.erase(spans.begin(), spans.begin() + static_cast<std::ptrdiff_t>(spans_kept - spans_base_));
      spans_base_ = spans_kept;
    }
  }

 public:

 private:
  // ---- Items ----

  Item* last_text() {
    if (items.empty() || items.back().kind != Item::Kind::Text) return nullptr;
    return &items.back();
  }
  // The last item's text, which runs to the end of the store, ends a line.
  bool ends_line(const Item& last) const { return text_end() > last.text && text.back() == '\n'; }
  std::size_t text_end() const { return text_base_ + text.size(); }
  std::size_t spans_end() const { return spans_base_ + spans.size(); }
  Item& new_item(Item::Kind kind, bool newline) {
    // The last item can change no more but by the trimming at the end.
    if (drawing_ != nullptr && !items.empty()) {
      if (!trimmable(items.back())) settled_ = items_base_ + items.size() - 1;
      while (items_base_ < settled_) draw_front(*drawing_);
    }
    items.push_back(Item{text_end(), spans_end(), kind, newline});
    return items.back();
  }
  // Whether trim_end() would drop the last item, were it the document's
  // last: a blank line, or a text of white space only.
  bool trimmable(const Item& last) const {
    if (last.kind == Item::Kind::Blank) return true;
    if (last.kind != Item::Kind::Text) return false;
    const std::string_view t = std::string_view(text).substr(last.text - text_base_);
    char32_t c = 0;
    for (std::size_t i = 0; i < t.size();) {
      i += vorn::utf8::decode(t, i, c);
      if (!vorn::text::is_python_space(c)) return false;
    }
    return true;
  }
  // The item inline content continues: the last text item, unless it ended
  // its line.
  Item& open_text() {
    Item* last = last_text();
    // A text that ended its line is continued by a new item, which draws the
    // same and keeps every item to one paragraph.
    if (last != nullptr && !last->newline && !ends_line(*last)) return *last;
    return new_item(Item::Kind::Text, false);
  }
  // Text added to the last item, as Text::append adds it (the codes Text
  // drops are dropped).
  void append_text(std::string_view piece) {
    if (std::none_of(piece.begin(), piece.end(), [](char c) { return c == '\a' || c == '\b' || c == '\v' || c == '\f' || c == '\r'; })) {
      text.append(piece);
    } else {
      text += vorn::text::strip_control_codes(piece);
    }
  }
  std::uint32_t style_id(const vorn::StyleType& s) {
    if (const auto found = style_ids_.find(s); found != style_ids_.end()) return found->second;
    const auto id = static_cast<std::uint32_t>(styles.size());
    styles.push_back(s);
    style_ids_.emplace(s, id);
    return id;
  }
  // A span over [start, end) of the store, split where its length would not
  // fit in a SpanRef.
  static void add_span(std::deque<SpanRef>& to, std::size_t start, std::size_t end, std::uint32_t id) {
    constexpr std::size_t most = std::numeric_limits<std::uint32_t>::max();
    do {
      const std::size_t n = std::min(end - start, most);
      to.push_back(SpanRef{start, static_cast<std::uint32_t>(n), id});
      start += n;
    } while (start < end);
  }
  void push_text(const Text& line) {
    const Item& item = new_item(Item::Kind::Text, true);
    text.append(line.plain());
    for (const vorn::Span& span : line.spans())
      add_span(spans, item.text + span.start, item.text + span.end, style_id(span.style));
  }
  void push(std::shared_ptr<const vorn::Renderable> r) {
    new_item(Item::Kind::Renderable, true);
    renderables.push_back(std::move(r));
  }
  void push(std::shared_ptr<vorn::Panel> panel) { push(std::make_shared<Framed>(std::move(panel))); }
  void push_blank() { new_item(Item::Kind::Blank, true); }
  Context context(std::size_t lists = 0) const {
    return Context{default_lexer_, resolved_, cache_, level_ + lists, nesting_ + 1};
  }
  void push_hanging(Text marker, Text body) {
    push(std::make_shared<Hanging>(std::move(marker), std::move(body)));
  }

  static void append(Text& text, std::string_view piece, const Style& s) {
    if (s.is_null()) text.append(piece);
    else text.append(piece, vorn::StyleType(s));
  }

 public:
  // Trailing white space removed from the last item, spans cut to what is left.
  void rstrip_last() {
    const Item& item = items.back();
    // As Text::rstrip strips it, without a copy of the item's text (which
    // a Text would also rid of the codes it drops).
    const std::string_view kept = std::string_view(text).substr(item.text - text_base_);
    if (std::any_of(kept.begin(), kept.end(), [](char c) { return c == '\a' || c == '\b' || c == '\v' || c == '\f' || c == '\r'; })) {
      Text copy{std::string(kept)};
      copy.rstrip();
      text.resize(item.text - text_base_);
      text += copy.plain();
    } else {
      std::size_t end = kept.size();
      while (end > 0) {
        const std::size_t start = vorn::utf8::floor_boundary(kept, end - 1);
        char32_t c = 0;
        vorn::utf8::decode(kept, start, c);
        if (!vorn::text::is_python_space(c)) break;
        end = start;
      }
      text.resize(item.text - text_base_ + end);
    }
    const std::size_t len = text_end();
    auto cut = [&](std::deque<SpanRef>& list, std::size_t from) {
      const auto gone = std::remove_if(list.begin() + static_cast<std::ptrdiff_t>(from), list.end(),
                                       [&](const SpanRef& span) { return span.start >= len; });
      list.erase(gone, list.end());
      for (auto it = list.begin() + static_cast<std::ptrdiff_t>(from); it != list.end(); ++it)
        if (it->end() > len) it->length = static_cast<std::uint32_t>(len - it->start);
    };
    cut(spans, item.spans - spans_base_);
  }

 private:
  void inline_piece(std::string_view piece, const Style& s) {
    Item& item = open_text();
    const std::size_t start = text_end();
    append_text(piece);
    const std::size_t end = text_end();
    if (!s.is_null() && end > start) {
      const std::uint32_t id = style_id(vorn::StyleType(s));
      SpanRef* back = spans_end() > item.spans ? &spans.back() : nullptr;
      if (back != nullptr && back->end() == start && back->style == id &&
          end - start <= std::numeric_limits<std::uint32_t>::max() - back->length)
        back->length += static_cast<std::uint32_t>(end - start);
      else
        add_span(spans, start, end, id);
    }
  }

  // ---- Panels ----

  std::shared_ptr<vorn::Panel> title_panel(Text text) {
    auto panel = std::make_shared<vorn::Panel>(centred(std::move(text)));
    panel->box = vorn::box::DOUBLE;
    panel->style = vorn::StyleType(style("title", "bold"));
    return panel;
  }

  void code_panel(std::string code, const std::string& lexer, std::optional<std::string> title) {
    // Lines wider than the panel wrap rather than lose their end.
    auto syntax = std::make_unique<vorn::syntax::Syntax>(std::move(code), lexer);
    syntax->word_wrap = true;
    auto panel = std::make_shared<vorn::Panel>(std::move(syntax));
    panel->box = vorn::box::SQUARE;
    panel->border_style = vorn::StyleType(style("literal_block_border", "grey58"));
    if (title) panel->title_text = Text(*title);
    push(std::move(panel));
  }

  // ---- Blocks ----

  void visit(const Block& b) {
    using K = Block::Kind;
    switch (b.kind) {
      case K::Title:
        // Substitutions in a title are expanded and its links linked.
        if (!b.content.empty())
          push(title_panel(flat_text_of([&](Visitor& inner) { inner.visit_inlines(b.content); }, Style(), "")));
        else
          push(title_panel(Text(b.text)));
        break;
      case K::Paragraph:
        if (b.has_packed_inlines()) b.for_each_inline([&](const Inline& n) { visit_inline(n); });
        else if (b.content.empty() && !b.text.empty()) visit_inline(Inline(Inline::Kind::Text, b.text));
        else visit_inlines(b.content);
        if (Item* last = last_text(); last != nullptr && !last->newline) append_text("\n\n");
        break;
      case K::BulletList:
      case K::EnumeratedList:
        visit_list(b, 1);
        push_blank();
        break;
      case K::DefinitionList:
        visit_definition_list(b);
        break;
      case K::FieldList:
        visit_field_list(b);
        break;
      case K::OptionList:
        visit_option_list(b);
        break;
      case K::BlockQuote:
        visit_block_quote(b);
        break;
      case K::LiteralBlock: {
        if (last_text() != nullptr) {
          rstrip_last();
          append_text("\n");
        }
        const std::string lexer =
            b.language() ? *b.language() : default_lexer_ == "python" && shell_session(b.text) ? "console" : default_lexer_;
        code_panel(b.text, lexer, b.name().empty() ? lexer : b.name());
        break;
      }
      case K::DoctestBlock:
        code_panel(b.text, "pycon", std::nullopt);
        break;
      case K::Attribution:
        visit_inlines(b.content);
        break;
      case K::Substitution:
        // Shown where it is referred to, not where it is defined.
        break;
      case K::LineBlock:
        if (std::as_const(b).child_count() == 0) {
          for (const std::string& line : b.lines()) push_text(Text(line));
        } else {
          // A line of inline markup: a text item of its own, ending its line.
          b.for_each_child([&](const Block& line) {
            new_item(Item::Kind::Text, false);
            if (line.has_packed_inlines()) line.for_each_inline([&](const Inline& n) { visit_inline(n); });
            else visit_inlines(line.content);
            items.back().newline = true;
          });
        }
        push_blank();
        break;
      case K::Admonition:
        visit_admonition(b);
        break;
      case K::Transition: {
        auto rule = std::make_shared<vorn::Rule>(vorn::Rule::line());
        rule->style = vorn::StyleType(style("hr", "yellow"));
        push(std::move(rule));
        break;
      }
      case K::Image:
        // An image substitution is shown where it is referred to.
        if (!b.text.empty()) break;
        visit_image(b);
        visit_blocks(QuoteBody{b, true});
        break;
      case K::Footnote:
        // Shown in the footer, which the document's footnotes make up.
        break;
      case K::Citation: {
        auto panel = std::make_shared<vorn::Panel>(std::make_unique<vorn::TextRenderable>(Text(b.astext())));
        panel->title_text = Text("citation");
        panel->border_style = vorn::StyleType(style("citation_border", "grey74"));
        push(std::move(panel));
        break;
      }
      case K::Math:
        if (Item* last = last_text(); last != nullptr && !last->newline && !ends_line(*last))
          append_text(b.text);
        else
          push_text(Text(b.text));
        break;
      case K::Sidebar:
        visit_sidebar(b);
        break;
      case K::Raw:
        visit_raw(b);
        break;
      case K::Target:
        // Resolved once the document is read: nothing is drawn.
        break;
      case K::Container:
        visit_blocks(QuoteBody{b, true});
        break;
      case K::Table:
        if (transient_ == 0) push(std::make_shared<TableView>(context(), b));
        else push(std::make_shared<TableView>(context(), Block(b)));
        push_blank();
        break;
      case K::Directive:
        visit_directive(b);
        break;
    }
  }

  void visit_admonition(const Block& b) {
    std::string_view label = "Admonition: ";
    std::string_view fallback = "bold white";
    if (const directives::Admonition* a = directives::admonition(b.name())) {
      label = a->label;
      fallback = a->fallback;
    }
    const Style s = style(b.name(), fallback);
    // An admonition of its own title ("admonition::") is titled with it.
    std::string title(label);
    bool titled = false;
    if (b.name() == "admonition") {
      b.for_each_child([&, first = true](const Block& child) mutable {
        if (first && child.kind == Block::Kind::Title) {
          title = child.text;
          titled = true;
        }
        first = false;
      });
    }
    while (!title.empty() && title.back() == ' ') title.pop_back();
    auto panel = std::make_shared<vorn::Panel>(panel_children(b, titled));
    panel->title_text = Text(title);
    panel->style = vorn::StyleType(s);
    panel->border_style = vorn::StyleType(s);
    push(std::move(panel));
  }

  // The style of an image's line, linked by its target option.
  static Style image_style(const Block& b) {
    std::optional<std::string> link;
    if (const std::size_t at = b.source().rfind(":target:"); at != std::string::npos) {
      // The option's value: the rest of its line.
      std::string_view rest = std::string_view(b.source()).substr(at + 8);
      rest = rest.substr(0, rest.find('\n'));
      link = std::string(parse::detail::trim(rest));
    }
    Style s = vorn::Style::parse_or_null("#6088ff");
    if (link && is_safe_link(*link)) s = s.update_link(*link);
    return s;
  }

  void visit_image(const Block& b) {
    Text line("\U0001F306 ");
    append(line, b.alt() ? *b.alt() : std::string("Image"), image_style(b));
    push_text(line);
  }

  // A directive without a look of its own: its name and argument, its
  // content indented under them.
  void visit_directive(const Block& b) {
    // Settings of the document draw nothing.
    if (b.name() == "highlight") return;
    Text line;
    const bool named = directives::shows_name(b.name());
    if (named) append(line, b.name(), style("directive", "bold"));
    if (!b.text.empty()) {
      if (named) line.append(" ");
      append(line, b.text, style(named ? "directive_argument" : "directive", named ? "none" : "bold"));
    }
    if (!line.plain().empty()) push_text(line);
    if (b.child_count() > 0)
      push(std::make_shared<Indented>(std::make_shared<Nested>(context(), b, transient_ > 0, true), 4));
    push_blank();
  }

  void visit_sidebar(const Block& b) {
    if (b.child_count() == 0 && !b.subtitle()) return;
    auto panel = std::make_shared<vorn::Panel>(panel_children(b, false));
    panel->expand = false;
    panel->title_text = Text(b.name());
    if (b.subtitle() && !b.subtitle()->empty()) panel->subtitle_text = Text(*b.subtitle());
    push(std::move(panel));
  }

  void visit_raw(const Block& b) {
    std::string format;
    for (const std::string_view word : words(b.name())) {
      if (!format.empty()) format += ' ';
      format += word;
    }
    format = lower_ascii(format);
    if (format == "html") {
      // Markup alone (a layout of tags) shows nothing.
      std::string text = strip_tags(b.text);
      if (parse::detail::trim(text).empty()) return;
      code_panel(std::move(text), default_lexer_, "raw stripped raw html");
      return;
    }
    code_panel(b.text, format, "raw " + format);
  }

  static std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;
      const std::size_t start = i;
      while (i < s.size() && !(s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;
      if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
  }
  static std::string lower_ascii(std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
  }

  // ---- Inline ----

  void visit_inlines(const std::vector<Inline>& nodes) {
    for (const Inline& n : nodes) visit_inline(n);
  }

  void visit_inline(const Inline& n) {
    using K = Inline::Kind;
    switch (n.kind) {
      case K::Text:
        inline_piece(spaces_for_line_feeds(n.text), style("text", "default on default not underline"));
        break;
      case K::Emphasis:
        inline_piece(spaces_for_line_feeds(n.text), style("emphasis", "italic"));
        break;
      case K::Strong:
        inline_piece(spaces_for_line_feeds(n.text), style("strong", "bold"));
        break;
      case K::Literal:
        inline_piece(spaces_for_line_feeds(n.text), style("inline_codeblock", "grey78 on grey7"));
        break;
      case K::Subscript:
        inline_piece(translate(n.text, Script::Sub), style("subscript", "none"));
        break;
      case K::Superscript:
        inline_piece(translate(n.text, Script::Super), style("superscript", "none"));
        break;
      case K::Reference:
        visit_reference(n.text, n.refuri(), n.refname());
        break;
      case K::CitationReference:
        inline_piece(spaces_for_line_feeds(n.text), style("citation_reference", "grey74"));
        break;
      case K::Target:
        inline_piece(spaces_for_line_feeds(n.text), style("text", "default on default not underline"));
        break;
      case K::FootnoteReference:
        inline_piece(footnote_label(n.text), style("text", "default on default not underline"));
        break;
      case K::SubstitutionReference:
        if (n.refname()) visit_linked_substitution(n);
        else visit_substitution(n.text);
        break;
    }
  }

  // The label of the footnote a "[#]_", "[#name]_" or "[*]_" reference
  // points to; the reference as written when there is none. The reader
  // labels references where it reads them; this labels those of simple-table
  // cells, which are read where they are drawn.
  std::string footnote_label(const std::string& label) {
    const Resolutions& r = resolved_;
    if (label == "#") {
      if (anonymous_refs_ < r.anonymous_notes.size()) return "[" + r.anonymous_notes[anonymous_refs_++] + "]";
    } else if (label == "*") {
      if (symbol_refs_ < r.symbol_notes.size()) return "[" + r.symbol_notes[symbol_refs_++] + "]";
    } else if (const auto found = r.named_notes.find(parse::normalize_name(label)); found != r.named_notes.end()) {
      return "[" + found->second + "]";
    }
    return "[" + label + "]_";
  }

  // A substitution reference: the definition's text, or an image's line;
  // the name when nothing defines it.
  void visit_substitution(const std::string& name) {
    const Block* definition = resolved_.substitution(name);
    std::size_t size = 0;
    if (definition != nullptr && definition->kind == Block::Kind::Substitution)
      for (const Inline& n : definition->content) size += n.text.size();
    if (definition == nullptr || expanding_ >= 8 || size > budget_left()) {
      inline_piece(spaces_for_line_feeds(name), style("text", "default on default not underline"));
      return;
    }
    if (definition->kind == Block::Kind::Image) {
      inline_piece("\U0001F306 ", Style());
      inline_piece(definition->alt() ? *definition->alt() : name, image_style(*definition));
      return;
    }
    *expanded_ += size;
    ++expanding_;
    visit_inlines(definition->content);
    --expanding_;
  }

  // "|name|_": the substitution's text as a reference to its target.
  void visit_linked_substitution(const Inline& n) {
    const std::size_t item = items_base_ + items.size();
    const std::size_t start = text_end();
    visit_substitution(n.text);
    // Substitution text is inline: it stays in one text item.
    if (items.empty() || items_base_ + items.size() > item + 1 || text_end() == start ||
        items.back().kind != Item::Kind::Text)
      return;
    const std::optional<std::string> uri = link_of(n.refuri(), n.refname());
    Style s = style("reference", "blue underline on default");
    if (uri && cache_->hyperlinks) s = s.update_link(*uri);
    add_span(spans, start, text_end(), style_id(vorn::StyleType(s)));
    if (uri && !cache_->hyperlinks) shown_url(*uri, std::string_view(text).substr(start - text_base_));
  }

  std::size_t budget_left() const {
    return resolved_.expansion_budget > *expanded_ ? resolved_.expansion_budget - *expanded_ : 0;
  }

  // The address a reference leads to, when it may be shown or linked: its
  // own, or that of the target it names (references read where they are
  // drawn, in simple-table cells, find theirs here).
  std::optional<std::string> link_of(const std::optional<std::string>& refuri,
                                     const std::optional<std::string>& refname) const {
    std::optional<std::string> uri = refuri;
    if (!uri && refname)
      if (const auto found = resolved_.targets.find(*refname); found != resolved_.targets.end()) uri = found->second;
    if (uri && !is_safe_link(*uri)) uri.reset();
    return uri;
  }

  void visit_reference(const std::string& text, const std::optional<std::string>& refuri,
                       const std::optional<std::string>& refname) {
    const std::optional<std::string> uri = link_of(refuri, refname);
    Style s = style("reference", "blue underline on default");
    if (uri && cache_->hyperlinks) s = s.update_link(*uri);
    const std::string shown = spaces_for_line_feeds(text);
    inline_piece(shown, s);
    if (uri && !cache_->hyperlinks) shown_url(*uri, shown);
  }

  // Without hyperlinks a link's address follows its text, "text (url)",
  // unless the text is the address.
  void shown_url(const std::string& uri, std::string_view shown) {
    if (uri == shown || (uri.starts_with("mailto:") && std::string_view(uri).substr(7) == shown)) return;
    const Style plain = style("text", "default on default not underline");
    inline_piece(" (", plain);
    inline_piece(uri, style("reference", "blue underline on default"));
    inline_piece(")", plain);
  }

  // ---- Lists and quotes ----

  static bool is_list(const Block& b) {
    return b.kind == Block::Kind::BulletList || b.kind == Block::Kind::EnumeratedList;
  }

  // Whether a body is drawn as text beside its marker: paragraphs only.
  static bool flat(std::span<const Block> blocks) {
    return std::all_of(blocks.begin(), blocks.end(), [](const Block& b) { return b.kind == Block::Kind::Paragraph; });
  }

  // Paragraphs (or an attribution) as one text in `base`, their inline
  // styles and links over it, joined by `joint`. Plain runs take `base`
  // rather than the document's text style.
  Text flat_text(std::span<const Block> blocks, const Style& base, std::string_view joint) {
    return flat_text_of([&](Visitor& inner) { inner.visit_blocks(blocks); }, base, joint);
  }
  // The same of the blocks `visit_in` has a visitor visit.
  template <typename F>
  Text flat_text_of(const F& visit_in, const Style& base, std::string_view joint) {
    Visitor inner(console_, default_lexer_, resolved_, cache_, level_, nesting_);
    inner.expanded_ = expanded_;
    visit_in(inner);
    inner.trim_end();
    const vorn::StyleType plain(style("text", "default on default not underline"));
    Text out;
    for (std::size_t k = 0; k < inner.items.size(); ++k) {
      if (inner.items[k].kind != Item::Kind::Text) continue;
      if (k > 0) out.append(joint);
      Text piece = inner.text_of(k);
      piece.rstrip();
      std::vector<vorn::Span> kept;
      for (const vorn::Span& span : piece.spans())
        if (span.style != plain) kept.push_back(span);
      piece.set_spans(std::move(kept));
      out.append_text(piece);
    }
    if (!base.is_null()) out.stylize_before(vorn::StyleType(base), 0, out.plain().size());
    return out;
  }

  // A body beside `marker`: as text in `base` when it is flat, else drawn
  // as blocks, inside `lists` more lists.
  void push_body(Text marker, std::span<const Block> body, const Style& base, std::string_view joint,
                 std::size_t lists = 0) {
    if (as_blocks(body)) push(std::make_shared<Hanging>(std::move(marker), nested(context(lists), body)));
    else push_hanging(std::move(marker), body_text(body, base, joint));
  }

  // The content of a panel: flat text, or blocks.
  std::unique_ptr<vorn::Renderable> panel_body(std::span<const Block> body) {
    if (as_blocks(body)) {
      if (transient_ == 0) return std::make_unique<Nested>(context(), body);
      return std::make_unique<Nested>(context(), std::vector<Block>(body.begin(), body.end()));
    }
    return std::make_unique<vorn::TextRenderable>(body_text(body, Style(), "\n\n"));
  }

  // The children of `b` (but the first, a title, when `titled` is set) as
  // the content of a panel, as panel_body draws them, each child read in
  // turn rather than all held.
  std::unique_ptr<vorn::Renderable> panel_children(const Block& b, bool titled) {
    const QuoteBody body{b, true, titled};
    bool paragraphs = true;
    visit_children(body, [&](const Block& child) { paragraphs = paragraphs && child.kind == Block::Kind::Paragraph; });
    if (!paragraphs && nesting_ < MOST_NESTING) return std::make_unique<Nested>(context(), b, transient_ > 0, true, titled);
    if (paragraphs)
      return std::make_unique<vorn::TextRenderable>(
          flat_text_of([&](Visitor& inner) { inner.visit_blocks(body); }, Style(), "\n\n"));
    std::string plain;
    bool first = true;
    visit_children(body, [&](const Block& child) {
      if (!first) plain += "\n\n";
      first = false;
      plain += child.astext();
    });
    Text text;
    append(text, plain, Style());
    return std::make_unique<vorn::TextRenderable>(std::move(text));
  }
  // Each child of a quote body in turn.
  template <typename F>
  static void visit_children(const QuoteBody& body, const F& visit) {
    bool first = true;
    body.quote.for_each_child([&](const Block& child) {
      if (!first || !body.untitled) visit(child);
      first = false;
    });
  }

  // Blocks drawn later as a document of their own: a copy of blocks made
  // only for their visit (see parse::Document), else a view of them.
  std::shared_ptr<Nested> nested(Context context, std::span<const Block> blocks) const {
    if (transient_ == 0) return std::make_shared<Nested>(std::move(context), blocks);
    return std::make_shared<Nested>(std::move(context), std::vector<Block>(blocks.begin(), blocks.end()));
  }

  // Whether a body is drawn as blocks: it is not flat and not nested too deep.
  bool as_blocks(std::span<const Block> body) const { return !flat(body) && nesting_ < MOST_NESTING; }

  // A body that is not drawn as blocks as one text: a flat one with its
  // inline styles, one nested too deep as its plain text, the paragraphs
  // joined by `joint`.
  Text body_text(std::span<const Block> body, const Style& base, std::string_view joint) {
    if (flat(body)) return flat_text(body, base, joint);
    std::string plain = parse::blocks_text(body);
    if (joint != "\n\n") plain = spaces_for_line_feeds(std::move(plain));
    Text out;
    append(out, plain, base);
    return out;
  }

  // An item that keeps the lines of a simple list: its paragraphs beside
  // the marker, then the lists nested in it, each item on its own line.
  static bool simple_item(const std::vector<Block>& item) {
    bool lists = false;
    for (const Block& b : item) {
      if (is_list(b)) lists = true;
      else if (b.kind != Block::Kind::Paragraph || lists) return false;
    }
    return true;
  }

  // An item held as the children of `whole`, drawn as visit_list draws an
  // item of those blocks, each child visited in turn rather than all held.
  void push_item_body(Text marker, const Block& whole, const Style& base, std::size_t depth) {
    bool simple = true, lists = false, paragraphs = true;
    whole.for_each_child([&](const Block& b) {
      const bool list = is_list(b);
      if (list) lists = true;
      else if (b.kind != Block::Kind::Paragraph || lists) simple = false;
      paragraphs = paragraphs && b.kind == Block::Kind::Paragraph;
    });
    // The paragraphs before the first list, as flat_text draws them.
    auto leading = [&](Visitor& inner) {
      bool seen = false;
      whole.for_each_child_marked([&](const Block& b, bool packed) {
        seen = seen || is_list(b);
        if (seen) return;
        const Transient made(inner.transient_, packed);
        inner.visit(b);
      });
    };
    if (simple) {
      push_hanging(std::move(marker), flat_text_of(leading, base, "  "));
      if (lists) whole.for_each_child_marked([&](const Block& b, bool packed) {
        if (!is_list(b)) return;
        const Transient made(transient_, packed);
        visit_list(b, depth + 1);
      });
      return;
    }
    // As push_body draws a body that is not flat.
    if (!paragraphs && nesting_ < MOST_NESTING) {
      push(std::make_shared<Hanging>(std::move(marker), std::make_shared<Nested>(context(depth), whole, transient_ > 0, true)));
      return;
    }
    std::string plain;
    bool first = true;
    whole.for_each_child([&](const Block& b) {
      if (!first) plain += "\n\n";
      first = false;
      plain += b.astext();
    });
    Text text;
    append(text, spaces_for_line_feeds(std::move(plain)), base);
    push_hanging(std::move(marker), std::move(text));
  }

  // A bullet or enumerated list `depth` lists deep in this visitor (from
  // 1): each item a marker beside its body; a simple item's nested lists
  // under it, indented two blanks a level.
  void visit_list(const Block& list, std::size_t depth) {
    const bool bullet = list.kind == Block::Kind::BulletList;
    const Style marker = bullet ? style("bullet_list_marker", "bold yellow") : style("enumerated_list_marker", "bold yellow");
    const Style body = bullet ? style("bullet_list_text", "none") : style("enumerated_text", "none");
    const std::size_t level = level_ + depth;
    const std::string_view glyph = level == 1 ? " \u2022 " : level == 2 ? " \u2218 " : " \u25aa ";
    const std::string indent((depth - 1) * 2, ' ');
    const Enumeration numbers(list.name(), list.text);
    std::size_t index = 0;
    list.for_each_item_held([&](const std::vector<Block>* held, const Block* whole, bool packed) {
      struct Restore {
        std::size_t& to;
        std::size_t was;
        ~Restore() { to = was; }
      } restore{transient_, transient_};
      transient_ += packed;
      Text m;
      append(m, indent, Style());
      if (bullet) {
        append(m, glyph, marker);
      } else {
        append(m, " " + numbers.label(index++), marker);
        m.append(" ");
      }
      if (whole != nullptr) {
        push_item_body(std::move(m), *whole, body, depth);
        return;
      }
      const std::vector<Block>& item = *held;
      if (!simple_item(item)) {
        push_body(std::move(m), item, body, "  ", depth);
        return;
      }
      const auto lists = std::find_if(item.begin(), item.end(), is_list);
      push_hanging(std::move(m), flat_text(std::span<const Block>(item.begin(), lists), body, "  "));
      for (auto b = lists; b != item.end(); ++b) visit_list(*b, depth + 1);
    });
  }

  void visit_definition_list(const Block& list) {
    const Style term = style("term_style", "none");
    const Style classifier = style("classifier_style", "cyan");
    const Style definition = style("definitions_style", "none");
    list.for_each_definition_marked([&](const parse::DefinitionItem& item, bool packed) {
      struct Restore {
        std::size_t& to;
        std::size_t was;
        ~Restore() { to = was; }
      } restore{transient_, transient_};
      transient_ += packed;
      Text line;
      std::string indent = "    ";
      // The term's inline markup: substitutions expanded, links kept.
      Block shown;
      shown.content = item.term_content;
      const Text shown_term = flat_text(std::span<const Block>(&shown, 1), term, "");
      if (!item.classifiers.empty()) {
        line.append("    ");
        line.append_text(shown_term);
        for (const std::string& c : item.classifiers) {
          line.append(" : ");
          append(line, c, classifier);
        }
        indent = "      ";
      } else {
        line.append_text(shown_term);
      }
      push_text(line);
      push_body(Text(indent), item.definition, definition, "  ");
      push_blank();
    });
  }

  void visit_field_list(const Block& list) {
    const Style name = style("field_name", "bold");
    const Style value = style("field_value", "none");
    if (items.empty() || items.back().kind != Item::Kind::Fields) {
      new_item(Item::Kind::Fields, true);
      fields.push_back(std::make_shared<FieldRows>());
    }
    list.for_each_field_marked([&](const parse::Field& f, bool packed) {
      const Transient made(transient_, packed);
      Text n;
      append(n, f.name, name);
      vorn::Cell v = as_blocks(f.body) ? vorn::Cell(nested(context(), f.body))
                                       : vorn::Cell(body_text(f.body, value, "\n\n"));
      fields.back()->add(vorn::Cell(std::move(n)), std::move(v), [&](const vorn::StyleType& t) { return style_id(t); });
    });
  }

  void visit_option_list(const Block& list) {
    const Style option = style("option_string", "none");
    const Style argument = style("option_argument", "none");
    const Style separator = style("option_child_text_separator", "none");
    const Style description = style("option_description", "none");
    list.for_each_option_marked([&](const parse::OptionItem& item, bool packed) {
      const Transient made(transient_, packed);
      Text line;
      for (const auto& [name, arg] : item.options) {
        if (line.cell_len() > 0) append(line, ", ", separator);
        append(line, name, option);
        if (arg) append(line, *arg, argument);
      }
      push_text(line);
      if (!item.description.empty()) push_body(Text("    "), item.description, description, "\n\n");
    });
  }

  void visit_block_quote(const Block& quote) {
    if (quote.child_count() == 0) return;
    const Style text = style("blockquote_text", "white");
    // An attribution, the last child when there is one, is never packed.
    const Block* last = quote.last_held_child();
    if (last == nullptr || last->kind != Block::Kind::Attribution) {
      quote.for_each_child_marked([&](const Block& child, bool packed) {
        const Transient made(transient_, packed);
        push_body(Text("    "), std::span<const Block>(&child, 1), text, "  ");
        push_blank();
      });
      return;
    }
    // The children before it, as push_body draws a body: a quote may hold a
    // child for every few bytes of its source, the small ones packed.
    const Style bar = style("blockquote_attribution_marker", "bright_magenta");
    const Style attribution = style("blockquote_attribution_text", "grey89");
    Text m;
    append(m, "\u258c ", bar);
    bool paragraphs = true;
    each_before_attribution(quote, [&](const Block& child, bool) {
      paragraphs = paragraphs && child.kind == Block::Kind::Paragraph;
    });
    if (!paragraphs && nesting_ < MOST_NESTING) {
      push(std::make_shared<Hanging>(std::move(m), std::make_shared<Nested>(context(), quote, transient_ > 0)));
    } else if (paragraphs) {
      push_hanging(std::move(m), flat_text_of([&](Visitor& inner) { inner.visit_blocks(QuoteBody{quote}); }, text, "\n\n"));
    } else {
      std::string plain;
      bool first = true;
      each_before_attribution(quote, [&](const Block& child, bool) {
        if (!first) plain += "\n\n";
        first = false;
        plain += child.astext();
      });
      Text body;
      append(body, plain, text);
      push_hanging(std::move(m), std::move(body));
    }
    push_hanging(Text("  - "), flat_text(std::span<const Block>(last, 1), attribution, "  "));
    push_blank();
  }

  // Counts a visit of blocks made for it in transient_ while it lasts.
  struct Transient {
    std::size_t& count;
    bool made;
    Transient(std::size_t& c, bool m) : count(c), made(m) { count += made; }
    ~Transient() { count -= made; }
    Transient(const Transient&) = delete;
    Transient& operator=(const Transient&) = delete;
  };

  const vorn::Console& console_;
  const std::string& default_lexer_;
  const Resolutions& resolved_;
  std::shared_ptr<StyleCache> cache_;
  std::size_t level_ = 0;
  std::size_t nesting_ = 0;
  // Above zero while the blocks visited were made for their visit.
  std::size_t transient_ = 0;
  // "[#]_" and "[*]_" references met so far, and substitutions being
  // expanded (a definition that refers to itself stops).
  std::size_t anonymous_refs_ = 0;
  std::size_t symbol_refs_ = 0;
  std::size_t expanding_ = 0;
  std::unordered_map<vorn::StyleType, std::uint32_t, StyleHash> style_ids_;
  // Drawing as the blocks are visited: where to, the items, bytes of text
  // and spans drawn and dropped, and the items before this one settled.
  Drawing* drawing_ = nullptr;
  std::size_t* expanded_ = &cache_->expanded;
  std::size_t items_base_ = 0;
  std::size_t text_base_ = 0;
  std::size_t spans_base_ = 0;
  std::size_t settled_ = 0;
};

// Hands on all that is written but the last segment, which is held until
// more comes; finish() drops it when it is a line end (the document's last).
class HoldLast final : public vorn::SegmentSink {
 public:
  explicit HoldLast(vorn::SegmentSink& next) : next_(next) {}
  void write(std::span<Segment> segments) override {
    if (segments.empty()) return;
    release();
    if (segments.size() > 1) next_.write(segments.first(segments.size() - 1));
    held_ = std::move(segments.back());
  }
  void write_runs(bool newline, std::string_view text, std::span<const vorn::StyledRun> runs,
                  std::size_t cells) override {
    // A line of runs ends in a run, never in a line end: nothing to hold.
    if (runs.empty()) {
      vorn::SegmentSink::write_runs(newline, text, runs, cells);
      return;
    }
    release();
    next_.write_runs(newline, text, runs, cells);
  }
  void finish() {
    if (held_ && held_->text != "\n") release();
    held_.reset();
  }

 private:
  void release() {
    if (!held_) return;
    next_.write(std::span<Segment>(&*held_, 1));
    held_.reset();
  }
  vorn::SegmentSink& next_;
  std::optional<Segment> held_;
};

// The blocks visited by `visitor` and drawn as they settle. Substitution
// text is charged to the render's budget as though every block were visited
// before any was drawn: where the document defines such text, a first visit
// (by a visitor `make` gives) that draws nothing counts what the blocks
// spend themselves, and the documents drawn among them spend the budget
// after that.
template <typename Blocks, typename Make>
void visit_and_draw(const Make& make, Visitor& visitor, const Blocks& blocks, Drawing& drawing) {
  StyleCache& cache = *visitor.cache();
  std::size_t own = cache.expanded;
  if (visitor.resolved().substitutes) {
    const std::size_t start = own;
    Visitor probe = make();
    Drawing none{drawing.console, drawing.options, drawing.out, 0, true};
    probe.count_expansions_in(own);
    probe.draw_as_visited(none);
    probe.visit_blocks(blocks);
    probe.trim_end();
    probe.draw_rest(none);
    cache.expanded = own;
    own = start;
    visitor.count_expansions_in(own);
  }
  visitor.draw_as_visited(drawing);
  visitor.visit_blocks(blocks);
  visitor.trim_end();
  visitor.draw_rest(drawing);
  visitor.count_expansions_in(cache.expanded);
}

void Nested::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& given,
                                vorn::SegmentSink& sink) const {
  // Drawn as a document: a table column's justification and overflow do
  // not reach its blocks.
  vorn::ConsoleOptions options = given;
  options.justify = vorn::Justify::Default;
  options.overflow.reset();
  options.no_wrap.reset();
  auto make = [&] {
    return Visitor(console, context_.lexer, context_.resolved, context_.cache, context_.level, context_.nesting);
  };
  Visitor visitor = make();
  // The last line end is the caller's to write.
  HoldLast out(sink);
  Drawing drawing{console, options, out};
  if (document_ != nullptr) visit_and_draw(make, visitor, *document_, drawing);
  else if (quote_ != nullptr) visit_and_draw(make, visitor, QuoteBody{*quote_, whole_, untitled_}, drawing);
  else visit_and_draw(make, visitor, blocks_, drawing);
  out.finish();
}

std::vector<Segment> Nested::vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  vorn::SegmentCollector collected;
  vorn_render_stream(console, options, collected);
  return collected.take();
}

// The lines of a drawing as the console splits them (Segment::split_lines),
// each handed to `line` as it ends rather than all held.
class LineSplitter final : public vorn::SegmentSink {
 public:
  explicit LineSplitter(std::function<void(vorn::Line&)> line) : line_(std::move(line)) {}
  void write(std::span<Segment> segments) override {
    cutter_.cut(segments, [this] { line_(cutter_.current()); });
  }
  // The last line, or the one empty line of a drawing of empty texts only.
  void finish() {
    cutter_.finish([this] { line_(cutter_.current()); }, true);
  }

 private:
  std::function<void(vorn::Line&)> line_;
  vorn::LineCutter cutter_;
};

// Each line of the drawing of `r`, the console's way, one at a time.
void each_drawn_line(const vorn::Console& console, const vorn::ConsoleOptions& options, const vorn::Renderable& r,
                     std::function<void(vorn::Line&)> line) {
  LineSplitter lines(std::move(line));
  if (options.max_width != 0) r.vorn_render_stream(console, options, lines);
  lines.finish();
}

void Hanging::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& given,
                                 vorn::SegmentSink& sink) const {
  vorn::ConsoleOptions options = given;
  options.justify = vorn::Justify::Default;
  const std::size_t indent = marker_.cell_len();
  const std::size_t width = options.max_width;
  // A height cuts or pads the body's lines, which needs them all.
  if (indent == 0 || indent + 1 > width || options.height) {
    std::vector<Segment> out = vorn_render(console, given);
    sink.write(out);
    return;
  }
  const vorn::Lines marker = console.render_lines(vorn::TextRenderable(marker_), options, false);
  const std::string pad(indent, ' ');
  std::vector<Segment> out;
  std::size_t k = 0;
  auto lead = [&] {
    out.clear();
    if (k > 0) out.push_back(Segment::line());
    if (k == 0 && !marker.empty()) out.insert(out.end(), marker[0].begin(), marker[0].end());
    else out.push_back(Segment(pad));
    ++k;
  };
  each_drawn_line(console, options.update_width(width - indent), *body_, [&](vorn::Line& line) {
    lead();
    for (Segment& s : line) out.push_back(std::move(s));
    sink.write(out);
  });
  if (k == 0) {
    lead();
    sink.write(out);
  }
}

void TallValue::each_line(const vorn::Console& console, const vorn::ConsoleOptions& options, const Style& cell,
                          const std::function<void(vorn::Line&)>& line) const {
  const std::size_t width = options.max_width;
  if (const vorn::Renderable* r = value_.renderable()) {
    // As the table draws a renderable: its lines in the cell's style,
    // brought to the width.
    const bool restyle = !cell.is_null();
    each_drawn_line(console, options, *r, [&](vorn::Line& drawn) {
      if (restyle)
        for (Segment& s : drawn)
          if (!s.control && s.text != "\n") s.style = s.style ? Style::combine(cell, *s.style) : cell;
      vorn::Line fitted = Segment::adjust_line_length(drawn, width, cell);
      line(fitted);
    });
    return;
  }
  // As the table draws a text: wrapped in the column's way, each line in the
  // cell's style, one empty line for none.
  const Text& text = *value_.text();
  std::size_t count = 0;
  auto fit = [&](vorn::Line& l) {
    for (Segment& s : l)
      if (!s.control && s.text != "\n") s.style = s.style ? Style::combine(cell, *s.style) : cell;
    const std::size_t cells = vorn::line_cell_length(l);
    if (cells < width) l.emplace_back(std::string(width - cells, ' '), cell);
    else if (cells > width) l = Segment::crop_line(l, width);
    if (++count % 256 == 0) vorn::interrupt::poll();
    line(l);
  };
  const std::size_t tab = console.tab_size() == 0 ? 8 : console.tab_size();
  text.for_each_line_wrapped_tabs(vorn::text_render::resolver(console), Style(), width, vorn::Justify::Left,
                                  vorn::Overflow::Fold, false, tab, [&](vorn::Line&& l) { fit(l); });
  if (count == 0) {
    vorn::Line empty;
    fit(empty);
  }
}

void FieldSplicer::splice() {
  const TallValue& value = *splice_.drawing;
  splice_.drawing = nullptr;
  std::vector<vorn::Line> held = std::move(held_);
  held_.clear();
  const vorn::ConsoleOptions options = *splice_.options;
  // The first line of the row: its left edge, the name's first line, the
  // join, the value's padding around its line of blanks, the right edge.
  if (held.empty() || held[0].size() < 6) {
    for (vorn::Line& line : held) {
      std::vector<Segment> out;
      if (&line != &held[0] || led_) out.push_back(Segment::line());
      out.insert(out.end(), std::make_move_iterator(line.begin()), std::make_move_iterator(line.end()));
      next_.write(out);
    }
    return;
  }
  const vorn::Line& top = held[0];
  const std::size_t n = top.size();
  const Segment edge = top[0], join = top[n - 5], left = top[n - 4], right = top[n - 2], end = top[n - 1];
  const Style cell = left.style.value_or(Style());
  const std::size_t name_width = vorn::line_cell_length(std::span<const Segment>(top).subspan(1, n - 6));
  const std::size_t value_width = vorn::line_cell_length(std::span<const Segment>(top).subspan(n - 4, 3));
  std::size_t k = 0;
  std::vector<Segment> out;
  // The k-th line of the row up to the value's cell.
  auto lead = [&] {
    out.clear();
    if (k > 0 || led_) out.push_back(Segment::line());
    if (k < held.size()) {
      vorn::Line& line = held[k];
      const std::size_t upto = line.size() - (k == 0 ? 4 : 2);
      out.insert(out.end(), std::make_move_iterator(line.begin()),
                 std::make_move_iterator(line.begin() + static_cast<std::ptrdiff_t>(upto)));
    } else {
      out.push_back(edge);
      out.emplace_back(std::string(name_width, ' '), cell);
      out.push_back(join);
    }
    ++k;
  };
  value.each_line(console_, options, cell, [&](vorn::Line& line) {
    lead();
    out.push_back(left);
    for (Segment& s : line) out.push_back(std::move(s));
    out.push_back(right);
    out.push_back(end);
    next_.write(out);
  });
  while (k < held.size()) {
    lead();
    out.emplace_back(std::string(value_width, ' '), cell);
    out.push_back(end);
    next_.write(out);
  }
}

void Indented::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                  vorn::SegmentSink& sink) const {
  // A height cuts or pads the lines, which needs them all.
  if (options.max_width <= indent_ + 1 || options.height) {
    std::vector<Segment> out = vorn_render(console, options);
    sink.write(out);
    return;
  }
  const std::string pad(indent_, ' ');
  std::vector<Segment> out;
  bool first = true;
  each_drawn_line(console, options.update_width(options.max_width - indent_), *inner_, [&](vorn::Line& line) {
    out.clear();
    if (!first) out.push_back(Segment::line());
    first = false;
    out.emplace_back(pad);
    for (Segment& s : line) out.push_back(std::move(s));
    sink.write(out);
  });
}

// The widest line drawn at the width, and the widest word of it.
// The cells of the lines drawn are added to `drawn`.
vorn::Measurement measure_drawn(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                const vorn::Renderable& r, std::size_t& drawn) {
  if (options.max_width == 0) return vorn::Measurement{0, 0};
  std::size_t widest = 0, word = 0, seen = 0;
  each_drawn_line(console, options, r, [&](const vorn::Line& line) {
    // A height keeps the lines within it.
    if (options.height && seen++ >= *options.height) return;
    const std::size_t cells = vorn::line_cell_length(line);
    drawn += cells + 1;
    widest = std::max(widest, cells);
    std::size_t run = 0;
    for (const Segment& s : line) {
      char32_t c = 0;
      for (std::size_t i = 0; i < s.text.size();) {
        i += vorn::utf8::decode(s.text, i, c);
        if (c == ' ') run = 0;
        else word = std::max(word, run += vorn::cells::char_cell_width(c));
      }
    }
  });
  return vorn::Measurement{std::min(word, widest), widest};
}

// Blocks centred in the width as vorn::Align centres them (drawn at their
// measured width, every line brought to the widest, padded on both sides),
// a line at a time: the blocks are drawn once to measure them, once for the
// widest line and once to be written.
class Centred final : public vorn::Renderable {
 public:
  explicit Centred(std::shared_ptr<const vorn::Renderable> inner) : inner_(std::move(inner)) {}
  std::vector<Segment> vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    vorn::SegmentCollector collected;
    vorn_render_stream(console, options, collected);
    return collected.take();
  }
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override {
    std::size_t content = 0;
    if (options.max_width != 0) content = std::min(inner_->measure(console, options).maximum, options.max_width);
    vorn::ConsoleOptions child = options.update_width(content);
    child.height.reset();
    std::size_t shape = 0;
    each_drawn_line(console, child, *inner_, [&](const vorn::Line& line) { shape = std::max(shape, vorn::line_cell_length(line)); });
    const std::size_t excess = options.max_width > shape ? options.max_width - shape : 0;
    const std::size_t before = excess / 2, after = excess - before;
    bool first = true;
    each_drawn_line(console, child, *inner_, [&](vorn::Line& line) {
      std::vector<Segment> out = vorn::Segment::adjust_line_length(line, shape);
      if (before > 0) out.insert(out.begin(), Segment(std::string(before, ' '), Style()));
      if (after > 0) out.emplace_back(std::string(after, ' '), Style());
      if (!first) out.insert(out.begin(), Segment::line());
      first = false;
      sink.write(out);
    });
  }
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    if (options.max_width == 0) return {0, 0};
    const vorn::Measurement m = inner_->measure(console, options);
    if (m.maximum == 0) return {0, 0};
    const std::size_t maximum = std::min(m.maximum, options.max_width);
    return {std::min(m.minimum, maximum), maximum};
  }

 private:
  std::shared_ptr<const vorn::Renderable> inner_;
};

vorn::Measurement Nested::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  // Past the budget (nested tables many levels deep) a nested document
  // takes the whole width instead of being drawn to measure it: it is still
  // shown whole, in time linear in the document.
  std::size_t& measured = context_.cache->measured;
  if (measured >= context_.resolved.measure_budget) return vorn::Measurement{options.max_width, options.max_width};
  return measure_drawn(console, options, *this, measured);
}

vorn::Cell TableView::cell(const vorn::Console& console, std::size_t k) const {
  std::vector<Block> owned;
  const std::vector<Block>* blocks = nullptr;
  const bool simple = table_.cell_count() > 0;
  if (simple) {
    if (table_.cell(k).empty()) return vorn::Cell(Text());
    owned.push_back(parse::cell_paragraph(table_.cell(k)));
    blocks = &owned;
  } else {
    blocks = &table_.items()[k];
  }
  Visitor visitor(console, context_.lexer, context_.resolved, context_.cache, context_.level, context_.nesting);
  visitor.visit_blocks(*blocks);
  visitor.trim_end();
  if (visitor.items.empty()) return vorn::Cell(Text());
  // One text: the table measures and wraps it itself.
  if (visitor.items.size() == 1 && visitor.items[0].kind == Item::Kind::Text) return vorn::Cell(visitor.text_of(0));
  if (simple) return vorn::Cell(std::make_shared<Nested>(context_, std::move(owned)));
  return vorn::Cell(std::make_shared<Nested>(context_, std::span<const Block>(*blocks)));
}

// The body rows of a table view, made as the table reads them: a long table
// is never held drawn whole.
class TableRows final : public vorn::TableRowSource {
 public:
  TableRows(const TableView& view, const vorn::Console& console, std::size_t columns, std::size_t shown,
            std::size_t first, std::size_t rows, std::size_t header)
      : view_(view), console_(console), columns_(columns), shown_(shown), first_(first), rows_(rows), header_(header) {}
  std::size_t size() const override { return rows_ - first_; }
  vorn::Row row(std::size_t index) const override {
    const std::size_t r = first_ + index;
    const std::size_t count = view_.table_.cell_count() > 0 ? view_.table_.cell_count() : view_.table_.items().size();
    vorn::Row out;
    for (std::size_t c = 0; c < shown_ && r * columns_ + c < count; ++c) out.cells.push_back(view_.cell(console_, r * columns_ + c));
    out.end_section = r + 1 == header_;
    return out;
  }

 private:
  const TableView& view_;
  const vorn::Console& console_;
  std::size_t columns_, shown_, first_, rows_, header_;
};

vorn::Table TableView::build(const vorn::Console& console, std::size_t width) const {
  vorn::Table table;
  table.show_lines = true;
  if (!table_.name().empty()) table.with_title_text(Text(table_.name()));
  const std::size_t columns = std::max<std::size_t>(1, table_.columns());
  const std::size_t count = table_.cell_count() > 0 ? table_.cell_count() : table_.items().size();
  const std::size_t rows = (count + columns - 1) / columns;
  const std::size_t header = std::min(table_.header_rows(), rows);
  // Text too wide for its column folds onto more lines: nothing is cut.
  vorn::ColumnOptions column;
  column.overflow = vorn::Overflow::Fold;
  // Every column takes a cell of border at the least: those after the first
  // `width` start past the width, where the lines are cut.
  const std::size_t shown = std::min(columns, width + 1);
  // Where the width leaves a column less than a cell of text beside its
  // border and padding, the padding goes: the column would show nothing.
  if (width < 4 * shown + 1) table.padding = vorn::PaddingSizes{0, 0, 0, 0};
  for (std::size_t c = 0; c < shown; ++c)
    table.add_column_with(header > 0 && c < count ? cell(console, c) : vorn::Cell(Text()), column);
  table.show_header = header > 0;
  table.row_source = std::make_shared<TableRows>(*this, console, columns, shown, header > 0 ? 1 : 0, rows, header);
  return table;
}

void TableView::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                   vorn::SegmentSink& sink) const {
  if (options.max_width == 0) return;
  const vorn::Table table = build(console, options.max_width);
  // Borders need cells of their own: where the width is narrower than them
  // the table's lines are cut to it.
  vorn::LineCropper cropped(options.max_width, sink);
  table.vorn_render_stream(console, options, cropped);
  cropped.finish();
}

std::vector<Segment> TableView::vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  vorn::SegmentCollector collected;
  vorn_render_stream(console, options, collected);
  return collected.take();
}

vorn::Measurement TableView::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  return build(console, options.max_width).measure(console, options);
}

std::string neutralise(std::string_view source) {
  // Line ends first, so that no carriage return of a CR LF pair is shown.
  // A form feed or vertical tab is white space, as docutils reads it: a page
  // break between paragraphs is a blank line, not a symbol joining them.
  std::string text;
  text.reserve(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n') continue;
    text += source[i] == '\f' || source[i] == '\v' ? ' ' : source[i];
  }
  if (!vorn_ext::sanitize::has_terminal_controls(text)) return text;
  return vorn_ext::sanitize::sanitize_terminal_controls(text);
}

}  // namespace

std::string translate(std::string_view text, Script script) {
  return vorn::script_forms::translate(text, script == Script::Super);
}

bool is_safe_link(std::string_view uri) {
  char32_t c = 0;
  for (std::size_t i = 0; i < uri.size();) {
    i += vorn::utf8::decode(uri, i, c);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  }
  std::size_t start = 0;
  while (start < uri.size() && uri[start] == ' ') ++start;
  std::string scheme;
  for (std::size_t i = start; i < uri.size() && uri[i] != ':'; ++i) {
    const char ch = uri[i];
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '+' ||
          ch == '-' || ch == '.'))
      return true;  // no scheme: a relative reference
    scheme += (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch;
  }
  return scheme != "javascript" && scheme != "vbscript" && scheme != "data";
}

RestructuredText::RestructuredText(std::string_view source)
    : blocks_(source.find('\r') == std::string_view::npos && !vorn_ext::sanitize::has_terminal_controls(source)
                  ? parse::parse_document(source)
                  : parse::parse_document(neutralise(source))),
      resolved_(resolve(blocks_, source.size())) {}

RestructuredText&& RestructuredText::default_lexer(std::string name) && {
  default_lexer_ = std::move(name);
  return std::move(*this);
}

RestructuredText&& RestructuredText::hyperlinks(bool on) && {
  hyperlinks_ = on;
  return std::move(*this);
}

std::vector<Segment> RestructuredText::vorn_render(const vorn::Console& console,
                                                   const vorn::ConsoleOptions& options) const {
  vorn::SegmentCollector collected;
  vorn_render_stream(console, options, collected);
  return collected.take();
}

void RestructuredText::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                          vorn::SegmentSink& sink) const {
  auto cache = std::make_shared<StyleCache>();
  cache->hyperlinks = hyperlinks_;
  auto make = [&] { return Visitor(console, default_lexer_, *resolved_, cache); };
  Visitor visitor = make();
  HoldLast out(sink);
  Drawing drawing{console, options, out};
  visit_and_draw(make, visitor, blocks_, drawing);
  if (!resolved_->footer.empty()) {
    auto panel = std::make_shared<vorn::Panel>(std::make_unique<Centred>(std::make_shared<Nested>(
        Context{default_lexer_, *resolved_, visitor.cache()}, resolved_->footer)));
    panel->box = vorn::box::SQUARE;
    panel->title_text = Text("Footer");
    if (auto s = console.get_style(vorn::StyleType("restructuredtext.footer"))) panel->style = vorn::StyleType(s.value());
    panel->border_style = vorn::StyleType(visitor.style("footer_border", "grey74"));
    // Unframed where the width leaves no room for the frame, as other panels.
    if (options.max_width != 0) Framed(std::move(panel)).vorn_render_stream(console, options, out);
    Segment line = Segment::line();
    out.write(std::span<Segment>(&line, 1));
  }
  out.finish();
}

}  // namespace vorn_ext::rst::render
