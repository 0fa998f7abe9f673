#include "vorn/syntax.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <unordered_map>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/syntax/grammar_adapter.h"
#include "vorn/terminal_theme.h"
#include "vorn/text_filter.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn/wrap.h"

namespace vorn::syntax {
namespace {

using Wide = __int128;

constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();

std::int64_t sat_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? I64_MAX : I64_MIN;
}

std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  return b > 0 ? I64_MIN : I64_MAX;
}

std::size_t sat_add(std::size_t a, std::size_t b) {
  std::size_t r;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::size_t>::max() : r;
}

std::size_t sat_sub(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

std::size_t to_size(std::uint64_t v) {
  return v > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                     : static_cast<std::size_t>(v);
}

// A hash of the parts a style is made of (their addresses and its
// attributes): styles copied from one another hash alike.
std::size_t parts_hash(const Style& s) {
  auto at = [](const void* p) { return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(p)); };
  std::size_t h = at(s.color()) * 0x9E3779B97F4A7C15ull;
  h ^= at(s.bgcolor()) * 0xC2B2AE3D27D4EB4Full;
  h ^= at(s.link()) * 0x165667B19E3779F9ull;
  h ^= at(s.meta()) * 0x27D4EB2F165667C5ull;
  h ^= (static_cast<std::size_t>(s.attr_set_mask()) << 16 | s.attr_on_bits()) * 0x94D049BB133111EBull;
  return h >> 32;
}

// Values made from styles, found by the parts a style is made of: styles
// copied from one another (as a highlighter's spans are from its theme) share
// their parts, so the value is made once for each. Holds at most CAPACITY
// values, each at an address of its own for as long as the memo lives;
// find() gives nothing once it is full and the style is new.
class PartsMemo {
 public:
  template <class Make>
  const Style* find(const Style& key, Make&& make) {
    std::size_t slot = parts_hash(key) & (SLOTS - 1);
    while (slots_[slot] >= 0) {
      auto& [seen, value] = entries_[static_cast<std::size_t>(slots_[slot])];
      if (seen.same_parts(key)) return &value;
      slot = (slot + 1) & (SLOTS - 1);
    }
    if (entries_.size() == CAPACITY) return nullptr;
    slots_[slot] = static_cast<std::int32_t>(entries_.size());
    entries_.emplace_back(key, make(key));
    return &entries_.back().second;
  }
  std::size_t size() const { return entries_.size(); }
  static constexpr std::size_t capacity() { return CAPACITY; }
  void clear() {
    entries_.clear();
    slots_ = filled();
  }

 private:
  static constexpr std::size_t CAPACITY = 256;
  static constexpr std::size_t SLOTS = 2 * CAPACITY;  // half full at most: probes stay short
  std::deque<std::pair<Style, Style>> entries_;
  std::array<std::int32_t, SLOTS> slots_ = filled();
  static std::array<std::int32_t, SLOTS> filled() {
    std::array<std::int32_t, SLOTS> a;
    a.fill(-1);
    return a;
  }
};

std::string wide_to_string(Wide v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  // Work on the negative side so that the smallest value needs no special case.
  Wide x = negative ? v : -v;
  std::string digits;
  while (x != 0) {
    digits.push_back(static_cast<char>('0' - static_cast<int>(x % 10)));
    x /= 10;
  }
  if (negative) digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The first tab, "\n" or "\r" of `text` from `i` on, or its size: eight
// bytes at a time, then one by one.
std::size_t next_tab_or_break(std::string_view text, std::size_t i) {
  constexpr std::uint64_t ONES = 0x0101010101010101ULL, HIGH = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t w) { return (w - ONES) & ~w & HIGH; };
  for (; text.size() - i >= 8; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if ((has_zero(word ^ (ONES * '\t')) | has_zero(word ^ (ONES * '\n')) | has_zero(word ^ (ONES * '\r'))) != 0) break;
  }
  while (i < text.size() && text[i] != '\t' && text[i] != '\n' && text[i] != '\r') ++i;
  return i;
}

// The characters of UTF-8 text (its bytes that do not continue one).
std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += !is_continuation(static_cast<unsigned char>(c));
  return n;
}

// Index of the first line after the range start: 0 without one.
std::size_t range_start_index(const std::optional<LineRange>& range) {
  if (!range || !range->start || *range->start == 0) return 0;
  const std::int64_t s = sat_sub(*range->start, std::int64_t{1});
  return s > 0 ? static_cast<std::size_t>(s) : 0;
}

std::vector<std::string_view> split_newlines(std::string_view code) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (true) {
    const std::size_t nl = code.find('\n', at);
    if (nl == std::string_view::npos) {
      out.push_back(code.substr(at));
      return out;
    }
    out.push_back(code.substr(at, nl - at));
    at = nl + 1;
  }
}

// Keeps, of the `count` spans at `spans`, those that are in order,
// non-empty, inside the line and on character boundaries, moved to the front
// in order; the number kept.
template <typename Span>
std::size_t keep_valid(std::string_view line, Span* spans, std::size_t count) {
  const std::size_t len = line.size();
  auto boundary = [&](std::size_t at) {
    return at == 0 || at >= len || !is_continuation(static_cast<unsigned char>(line[at]));
  };
  std::size_t last = 0;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    Span& s = spans[i];
    if (s.start < s.end && s.start >= last && s.end <= len && boundary(s.start) &&
        boundary(s.end)) {
      last = s.end;
      if (kept != i) spans[kept] = std::move(s);
      ++kept;
    }
  }
  return kept;
}

void validate(std::string_view line, std::vector<HighlightSpan>& spans) {
  spans.resize(keep_valid(line, spans.data(), spans.size()));
}

// The same for a line's spans in the small form, kept in place.
void validate(std::string_view line, std::vector<HighlightedParts::CompactSpan>& spans,
              HighlightedParts::CompactLine& at) {
  at.count = static_cast<std::uint32_t>(keep_valid(line, spans.data() + at.first, at.count));
}

void drop_link(Style& style) {
  if (style.link() != nullptr) style = style.update_link(std::nullopt);
}

Style background_only(const Color* color) {
  Style s;
  if (color != nullptr) s.set_bgcolor(*color);
  return s;
}

// The style whose only setting is the background parsed from the option; the
// null style when it is unset or does not parse.
Style option_background(const std::optional<std::string>& definition) {
  Style s;
  if (!definition) return s;
  auto parsed = Color::parse(*definition);
  if (parsed.ok()) s.set_bgcolor(std::move(parsed).value());
  return s;
}

const Style& dim_style() {
  static const Style s = Style::parse_or_null("dim");
  return s;
}
const Style& not_dim_style() {
  static const Style s = Style::parse_or_null("not dim");
  return s;
}
const Style& bold_style() {
  static const Style s = Style::parse_or_null("bold");
  return s;
}
const Style& not_italic_style() {
  static const Style s = Style::parse_or_null("not italic");
  return s;
}
const Style& red_style() {
  static const Style s = Style::parse_or_null("red");
  return s;
}

std::optional<Style> opt(const Style& style) {
  if (style.is_null()) return std::nullopt;
  return style;
}

// How far line numbers stand out from the code's background at least, as
// every token of the themes does.
constexpr double NUMBERS_CONTRAST = 2.5;

std::optional<ColorTriplet> rgb_of(const Color& color) {
  if (color.kind == ColorType::Truecolor) return color.triplet;
  if (color.kind == ColorType::EightBit && color.number) return EIGHT_BIT_PALETTE[*color.number];
  return std::nullopt;
}

bool has_rgb_palette(const Color& color) {
  return color.kind == ColorType::EightBit || color.kind == ColorType::Truecolor;
}

// The row in the background style and fitted to `width` cells, in place:
// what Segment::apply_style and then Segment::adjust_line_length give. With
// `keep_long` (overflow "ignore": nothing is to be cut, the terminal wraps
// what is longer) a longer row is left whole.
void fit_row(Line& row, std::size_t width, const Style& background, bool keep_long) {
  for (Segment& s : row) {
    if (s.control || s.text == "\n") continue;
    s.style = s.style ? Style::combine(background, *s.style) : background;
  }
  const std::size_t cells = line_cell_length(row);
  if (cells < width)
    row.emplace_back(std::string(width - cells, ' '), opt(background));
  else if (cells > width && !keep_long)
    row = Segment::crop_line(row, width);
}

// Appends one highlighted line to `out`, and the line break after it unless
// it is the last line; `styled` false appends the bare text. `out` takes
// append(piece), append(piece, style) and stylize(style, from, to) as Text
// does, and size() of its text.
// The pieces are `spans` (each with a start and an end), `style_of` giving
// a span's style, and `newline_style` the line break's (or null).
template <typename Out, typename Spans, typename StyleOf>
void append_spans(Out& out, std::string_view line, const Spans& spans, StyleOf&& style_of, const Style* newline_style,
                  const Style& default_style, bool styled, bool last_line) {
  auto add = [&](std::string_view piece, const Style& style) {
    if (styled)
      out.append(piece, style);
    else
      out.append(piece);
  };
  // The last piece is held back so that a line break in the same style can
  // join it.
  std::string_view last_text;
  const Style* last_style = nullptr;
  auto push = [&](std::string_view piece, const Style& style) {
    if (last_style != nullptr) add(last_text, *last_style);
    last_text = piece;
    last_style = &style;
  };
  std::size_t pos = 0;
  for (const auto& s : spans) {
    if (s.start > pos) push(line.substr(pos, s.start - pos), default_style);
    push(line.substr(s.start, s.end - s.start), style_of(s));
    pos = s.end;
  }
  if (pos < line.size()) push(line.substr(pos), default_style);

  if (!last_line && newline_style && last_style != nullptr && *last_style == *newline_style) {
    const std::size_t from = out.size();
    out.append(last_text);
    out.append("\n");
    if (styled) out.stylize(*last_style, from, out.size());
  } else {
    if (last_style != nullptr) add(last_text, *last_style);
    if (!last_line) {
      static const Style null_style;
      add("\n", newline_style ? *newline_style : null_style);
    }
  }
}

template <typename Out>
void append_pieces(Out& out, std::string_view line, const HighlightedLine& hl, const Style& default_style,
                   bool styled, bool last_line) {
  append_spans(
      out, line, hl.spans, [](const HighlightSpan& s) -> const Style& { return s.style; },
      hl.newline_style ? &*hl.newline_style : nullptr, default_style, styled, last_line);
}

// A Text as append_pieces takes it.
struct TextOut {
  Text& text;
  void append(std::string_view piece) { text.append(piece); }
  void append(std::string_view piece, const Style& style) { text.append(piece, style); }
  void stylize(const Style& style, std::size_t from, std::size_t to) { text.stylize(style, from, to); }
  std::size_t size() const { return text.plain().size(); }
};

void append_line(Text& text, std::string_view line, const HighlightedLine& hl,
                 const Style& default_style, bool styled, bool last_line) {
  TextOut out{text};
  append_pieces(out, line, hl, default_style, styled, last_line);
}

// Whether a line is drawn straight from its spans: printable ASCII (one cell a
// byte, nothing to strip), no wider than `width`, every piece styled.
// `null_of` tells whether a span's style is the null style, `default_null`
// whether the style of the gaps between spans is.
template <typename Spans, typename NullOf>
bool drawable(std::string_view line, const Spans& spans, NullOf&& null_of, bool default_null, std::size_t width) {
  if (line.size() > width || !utf8::printable_ascii(line)) return false;
  std::size_t pos = 0;
  bool gaps = false;
  for (const auto& s : spans) {
    if (null_of(s)) return false;
    gaps = gaps || s.start > pos;
    pos = s.end;
  }
  gaps = gaps || pos < line.size();
  return !gaps || !default_null;
}

// Character offset of (line, column) in a text whose line starts are `starts`.
std::optional<std::int64_t> map_position(const std::vector<std::int64_t>& starts, Position pos) {
  const std::int64_t m = static_cast<std::int64_t>(starts.size());
  if (sat_add(pos.line, std::int64_t{1}) > m) return std::nullopt;
  const std::int64_t i = sat_sub(pos.line, std::int64_t{1});
  auto entry = [&](std::int64_t index) -> std::optional<std::int64_t> {
    if (index < 0) index = sat_add(index, m);
    if (index < 0 || index >= m) return std::nullopt;
    return starts[static_cast<std::size_t>(index)];
  };
  const auto a = entry(sat_add(i, std::int64_t{1}));
  const auto b = entry(i);
  if (!a || !b) return std::nullopt;
  const std::int64_t line_length = *a - *b - 1;
  const std::int64_t column = std::min(pos.column, line_length);
  return sat_add(*b, column);
}

}  // namespace

// ---- Construction ----

Syntax::Syntax(std::string code_, std::string_view language_) : code(std::move(code_)) {
  if (!language_.empty()) language = std::string(language_);
}

Syntax Syntax::with_theme(std::string name) && {
  theme = std::move(name);
  return std::move(*this);
}
Syntax Syntax::with_theme(std::string name) const& { return Syntax(*this).with_theme(std::move(name)); }

Syntax Syntax::with_highlighter(std::shared_ptr<const CodeHighlighter> engine) && {
  highlighter = std::move(engine);
  return std::move(*this);
}
Syntax Syntax::with_highlighter(std::shared_ptr<const CodeHighlighter> engine) const& {
  return Syntax(*this).with_highlighter(std::move(engine));
}

// ---- Cleaning ----

std::string Syntax::process_code() const {
  std::string out;
  std::string_view src = code;
  if (src.find('\t') != std::string_view::npos) {
    out.reserve(src.size() + src.size() / 8);
    std::size_t column = 0;
    // The bytes between tabs and line breaks are copied a run at a time; a
    // run's characters are counted only when a tab follows it.
    for (std::size_t i = 0; i < src.size();) {
      const std::size_t j = next_tab_or_break(src, i);
      out.append(src.data() + i, j - i);
      if (j == src.size()) break;
      const char ch = src[j];
      if (ch == '\t') {
        column += characters(src.substr(i, j - i));
        if (tab_size > 0) {
          const std::size_t n = tab_size - column % tab_size;
          out.append(n, ' ');
          column += n;
        }
      } else {
        out.push_back(ch);
        column = 0;
      }
      i = j + 1;
    }
  } else {
    // Room for the line feed a render adds to code that does not end in one.
    out.reserve(code.size() + 1);
    out = code;
  }
  if (out.find('\r') != std::string::npos) {
    if (!out.empty() && out.back() == '\r') out.pop_back();
    std::string cleaned;
    cleaned.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out[i] == '\r') {
        cleaned.push_back('\n');
        if (i + 1 < out.size() && out[i + 1] == '\n') ++i;
      } else {
        cleaned.push_back(out[i]);
      }
    }
    out = std::move(cleaned);
  }
  return out;
}

// ---- Highlighter and theme ----

std::pair<std::shared_ptr<const CodeHighlighter>, std::string> Syntax::engine_and_theme(
    const Console* console) const {
  std::shared_ptr<const CodeHighlighter> engine;
  const std::optional<std::string>* console_theme = nullptr;
  if (highlighter) {
    engine = highlighter;
  } else if (console != nullptr && console->code_highlighting() &&
             console->code_highlighting()->highlighter) {
    engine = console->code_highlighting()->highlighter;
    console_theme = &console->code_highlighting()->theme;
  } else {
    engine = GrammarHighlighter::shared();
  }
  std::string name;
  if (theme) {
    name = *theme;
  } else if (console_theme != nullptr && console_theme->has_value()) {
    name = **console_theme;
  } else {
    name = engine->default_theme();
  }
  return {std::move(engine), std::move(name)};
}

namespace {

// The highlighter's answer for a piece of code, a window of lines at a time,
// with the checks Syntax::highlighted makes: the built-in highlighter hands
// its lines over in windows, any other answers whole, in one window.
class LineWindows {
 public:
  LineWindows(const Syntax& syntax, std::string_view source, const Console* console)
      : LineWindows(syntax, source, console, syntax.engine_and_theme(console)) {}
  // With the highlighter and theme name the syntax chose for the console.
  LineWindows(const Syntax& syntax, std::string_view source, const Console* console,
              std::pair<std::shared_ptr<const CodeHighlighter>, std::string> chosen)
      : source_(source) {
    // Named variables rather than a structured binding: clang before 16 does
    // not let the lambda below capture one.
    const std::shared_ptr<const CodeHighlighter> engine = std::move(chosen.first);
    const std::string theme_name = std::move(chosen.second);
    const std::string_view lang = syntax.language ? std::string_view(*syntax.language) : std::string_view();
    // The built-in highlighter fits its themes to a console with fewer colours.
    const auto* builtin = dynamic_cast<const GrammarHighlighter*>(engine.get());
    const std::optional<ColorSystem> system = console != nullptr ? console->color_system() : std::nullopt;
    if (builtin != nullptr) {
      auto opened = builtin->parts(source, lang, theme_name, system, syntax.expected_text);
      if (!opened.ok() && opened.error().kind() == HighlightError::Kind::UnknownTheme)
        opened = builtin->parts(source, lang, engine->default_theme(), system, syntax.expected_text);
      if (opened.ok()) {
        parts_ = std::move(opened).value();
        head_ = parts_->head();
      }
    } else {
      auto answer = engine->highlight(source, lang, theme_name);
      if (!answer.ok() && answer.error().kind() == HighlightError::Kind::UnknownTheme)
        answer = engine->highlight(source, lang, engine->default_theme());
      if (answer.ok()) {
        head_ = std::move(answer).value();
        whole_ = std::move(head_.lines);
        head_.lines.clear();
      }
    }
    drop_link(head_.default_style);
    // One line per piece of the code split at "\n".
    total_ = 1;
    for (std::size_t at = source.find('\n'); at != std::string_view::npos; at = source.find('\n', at + 1)) ++total_;
  }

  // Lines no highlighter styled are handed on this many at a time.
  static constexpr std::size_t PLAIN_WINDOW = 512;

  // The background and default style, no lines.
  const HighlightedCode& head() const { return head_; }
  // Every line of the code split at "\n".
  std::size_t total() const { return total_; }

  // The next lines and their text (without the "\n"); false at the end.
  bool next(std::vector<HighlightedLine>& lines, std::vector<std::string_view>& texts) {
    texts.clear();
    lines.clear();
    const std::size_t left = total_ - given_;
    if (left == 0) return false;
    if (parts_) {
      parts_->next(lines);
    } else if (!handed_) {
      lines = std::move(whole_);
      handed_ = true;
    }
    // A highlighter that failed, or gave other lines than the code has, is
    // fitted to the code's lines: the rest of them plain, a window at a time.
    if (lines.size() > left) lines.resize(left);
    if (lines.empty()) lines.resize(std::min(left, PLAIN_WINDOW));
    for (HighlightedLine& line : lines) {
      const std::size_t nl = source_.find('\n', at_);
      const std::size_t end = nl == std::string_view::npos ? source_.size() : nl;
      texts.push_back(source_.substr(at_, end - at_));
      at_ = end + 1;
      validate(texts.back(), line.spans);
      for (HighlightSpan& s : line.spans) drop_link(s.style);
      if (line.newline_style) drop_link(*line.newline_style);
    }
    given_ += lines.size();
    return true;
  }

  // Whether next_small serves: the built-in highlighter's code short
  // enough for one highlighter. Then a window's spans are numbers of `style`.
  bool small() const { return parts_ && parts_->small(); }

  // next's lines and texts in the small form of the built-in highlighter
  // (HighlightedParts::next_small), fitted to the code's lines and checked
  // as next does them; false at the end.
  bool next_small(std::vector<HighlightedParts::CompactLine>& lines, std::vector<HighlightedParts::CompactSpan>& spans,
                  std::vector<std::string_view>& texts) {
    texts.clear();
    lines.clear();
    spans.clear();
    const std::size_t left = total_ - given_;
    if (left == 0) return false;
    parts_->next_small(lines, spans);
    // Highlighting may have moved the highlighter's styles.
    styles_.clear();
    if (lines.size() > left) lines.resize(left);
    if (lines.empty()) lines.resize(std::min(left, PLAIN_WINDOW));
    for (HighlightedParts::CompactLine& line : lines) {
      const std::size_t nl = source_.find('\n', at_);
      const std::size_t end = nl == std::string_view::npos ? source_.size() : nl;
      texts.push_back(source_.substr(at_, end - at_));
      at_ = end + 1;
      validate(texts.back(), spans, line);
    }
    given_ += lines.size();
    return true;
  }
  // A style of next_small's spans, without its link: looked up the first
  // time (out of line), then read; it stays where it is until next_small is
  // called again.
  const Style& style(std::uint32_t number) {
    if (number < styles_.size() && styles_[number] != nullptr) return *styles_[number];
    return make_style(number);
  }

  // Every line left, as one answer.
  HighlightedCode rest() {
    HighlightedCode hc = head_;
    std::vector<HighlightedLine> lines;
    std::vector<std::string_view> texts;
    while (next(lines, texts))
      hc.lines.insert(hc.lines.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    return hc;
  }

 private:
  // The highlighter's own style, or a copy of it without its link.
  [[gnu::noinline]] const Style& make_style(std::uint32_t number) {
    if (styles_.size() <= number) styles_.resize(std::max<std::size_t>(number + 1, 2 * styles_.size()), nullptr);
    const Style*& at = styles_[number];
    if (at == nullptr) {
      const Style& style = parts_->style(number);
      if (style.link() != nullptr) {
        unlinked_.push_back(std::make_unique<Style>(style));
        drop_link(*unlinked_.back());
        at = unlinked_.back().get();
      } else {
        at = &style;
      }
    }
    return *at;
  }

  std::string_view source_;
  std::unique_ptr<HighlightedParts> parts_;
  // By number, for next_small: the highlighter's styles, which stay where
  // they are until it highlights again, or their copies without links.
  std::vector<const Style*> styles_;
  std::vector<std::unique_ptr<Style>> unlinked_;
  std::vector<HighlightedLine> whole_;
  HighlightedCode head_;
  std::size_t total_ = 0;
  std::size_t given_ = 0;
  std::size_t at_ = 0;
  bool handed_ = false;
};

}  // namespace

HighlightedCode Syntax::highlighted(std::string_view source, const Console* console) const {
  return LineWindows(*this, source, console).rest();
}

namespace {

// Lines [from, to) of the code as highlighted_text makes them (every line
// styled, each with its line break but the code's last, the background
// option's span over them), a text of at most PART_LINES lines at a time from
// the highlighter's windows; `part` gets each text and the index one past its
// last line. Lines before `from` are highlighted (the tokenizer goes through
// them) but never made into text, and none is held past its part.
constexpr std::size_t PART_LINES = 512;

// Lets go of a text's memory (assigning an empty text keeps its string's
// room).
void release(Text& text) { const Text gone = std::move(text); }

void each_part(LineWindows& windows, const std::optional<std::string>& background_color, std::size_t from,
               std::size_t to, const std::function<void(Text, std::size_t)>& part) {
  const Style& default_style = windows.head().default_style;
  const std::size_t total = windows.total();
  const std::optional<StyleType> on_background =
      background_color ? std::optional<StyleType>(StyleType(fmt::format("on {}", *background_color))) : std::nullopt;
  std::vector<HighlightedLine> window;
  std::vector<std::string_view> texts;
  std::size_t given = 0;
  while (given < to && windows.next(window, texts)) {
    const std::size_t first = given;
    given += window.size();
    for (std::size_t a = std::max(first, from); a < std::min(given, to); a += PART_LINES) {
      const std::size_t b = std::min({a + PART_LINES, given, to});
      Text text;
      for (std::size_t i = a; i < b; ++i)
        append_line(text, texts[i - first], window[i - first], default_style, true, i + 1 == total);
      if (on_background) text.stylize(*on_background, 0, text.plain().size());
      part(std::move(text), b);
    }
  }
}

}  // namespace

Style Syntax::base_style(const HighlightedCode& hc) const {
  return Style::combine(background_only(hc.background ? &*hc.background : nullptr),
                        option_background(background_color));
}

// ---- Text ----

Text Syntax::highlighted_text(std::string_view source, const HighlightedCode& hc,
                              const std::optional<LineRange>& range) const {
  Text text;
  const std::size_t start_index = range_start_index(range);
  const bool has_end = range && range->end && *range->end != 0;
  const std::int64_t end = has_end ? *range->end : 0;

  const std::vector<std::string_view> lines = split_newlines(source);
  const std::size_t n = lines.size();
  for (std::size_t i = 0; i < n && i < hc.lines.size(); ++i) {
    append_line(text, lines[i], hc.lines[i], hc.default_style, i >= start_index, i + 1 == n);
    if (has_end && i >= start_index && static_cast<Wide>(i) + 1 >= static_cast<Wide>(end)) break;
  }

  if (background_color)
    text.stylize(StyleType(fmt::format("on {}", *background_color)), 0, text.plain().size());

  if (!stylized_ranges.empty()) {
    const std::string& plain = text.plain();
    // Line starts in characters, and the byte offset of every character, so each
    // range converts in constant time.
    std::vector<std::int64_t> starts{0};
    std::vector<std::size_t> char_bytes;
    char_bytes.reserve(plain.size() + 1);
    for (std::size_t i = 0; i < plain.size(); ++i) {
      if (is_continuation(static_cast<unsigned char>(plain[i]))) continue;
      char_bytes.push_back(i);
      if (plain[i] == '\n') starts.push_back(static_cast<std::int64_t>(char_bytes.size()));
    }
    const std::int64_t chars = static_cast<std::int64_t>(char_bytes.size());
    char_bytes.push_back(plain.size());
    starts.push_back(chars + 1);
    // Ranges styled before the others go in front in reverse order, as if each
    // had been put first in turn; the rest follow the existing spans in order.
    std::vector<Span> before;
    std::vector<Span> after;
    for (const StylizedRange& r : stylized_ranges) {
      auto a = map_position(starts, r.start);
      auto b = map_position(starts, r.end);
      if (!a || !b) continue;
      std::int64_t s = *a < 0 ? std::max<std::int64_t>(*a + chars, 0) : *a;
      std::int64_t e = *b < 0 ? std::max<std::int64_t>(*b + chars, 0) : *b;
      if (!(s < chars && s < e)) continue;
      e = std::min(e, chars);
      if (text::is_falsy_style(r.style)) continue;
      Span span{char_bytes[static_cast<std::size_t>(s)], char_bytes[static_cast<std::size_t>(e)],
                r.style};
      (r.style_before ? before : after).push_back(std::move(span));
    }
    if (!before.empty() || !after.empty()) {
      std::vector<Span> spans;
      spans.reserve(before.size() + text.spans().size() + after.size());
      std::move(before.rbegin(), before.rend(), std::back_inserter(spans));
      spans.insert(spans.end(), text.spans().begin(), text.spans().end());
      std::move(after.begin(), after.end(), std::back_inserter(spans));
      text.set_spans(std::move(spans));
    }
  }
  return text;
}

Text Syntax::highlight_range(const std::optional<LineRange>& range, const Console* console) const {
  std::string source = process_code();
  if (source.empty() || source.back() != '\n') source.push_back('\n');
  const HighlightedCode hc = highlighted(source, console);
  const Style base = base_style(hc);
  Text text = highlighted_text(source, hc, range);
  text.set_justify(base.bgcolor() != nullptr ? std::optional<Justify>(Justify::Left) : std::nullopt);
  text.set_base_style(base);
  text.set_tab_size(tab_size);
  text.set_no_wrap(!word_wrap);
  return text;
}

Text Syntax::highlight_text(const Console* console) const {
  const std::string source = process_code();
  const HighlightedCode hc = highlighted(source, console);
  Text text = highlighted_text(source, hc, std::nullopt);
  if (hc.background) text.set_base_style(background_only(&*hc.background));
  return text;
}

void Syntax::highlight_parts(const Console* console, const std::function<void(Text)>& part) const {
  if (!stylized_ranges.empty()) {
    part(highlight_text(console));
    return;
  }
  const std::string source = process_code();
  LineWindows windows(*this, source, console);
  const std::optional<Color> background = windows.head().background;
  each_part(windows, background_color, 0, windows.total(), [&](Text text, std::size_t) {
    if (background) text.set_base_style(background_only(&*background));
    part(std::move(text));
  });
}

// The styles of a highlighter's parts by number. The highlighter hands out
// copies of its few dozen styles, which share their parts: those are known by
// the parts' addresses in a table of a few slots (a style met in a slot
// another took is looked up again by its hash).
class StyleNumbers {
 public:
  std::uint32_t number(const Style& style) {
    // A style is looked for in its hash's slot and the few after it, so that
    // styles whose hashes meet keep a slot each instead of taking turns.
    // Slots are only ever filled: a free one ends the search.
    const std::size_t home = parts_hash(style);
    Seen* free = nullptr;
    for (std::size_t k = 0; k < PROBES; ++k) {
      Seen& slot = seen_[(home + k) & (seen_.size() - 1)];
      if (!slot.made) {
        free = &slot;
        break;
      }
      if (slot.style.same_parts(style)) return slot.id;
    }
    const std::uint32_t id = number(StyleType(style));
    *(free ? free : &seen_[home & (seen_.size() - 1)]) = Seen{style, id, true};
    return id;
  }
  std::uint32_t number(const StyleType& style) {
    // The first few styles are looked through; from then on every style is
    // found by its hash.
    if (styles_.size() < FEW) {
      for (std::uint32_t n = 0; n < styles_.size(); ++n)
        if (styles_[n] == style) return n;
      const auto id = static_cast<std::uint32_t>(styles_.size());
      styles_.push_back(style);
      if (styles_.size() == FEW)
        for (std::uint32_t n = 0; n < FEW; ++n) by_hash_[styles_[n].hash()].push_back(n);
      return id;
    }
    std::vector<std::uint32_t>& same = by_hash_[style.hash()];
    for (std::uint32_t n : same)
      if (styles_[n] == style) return n;
    const auto id = static_cast<std::uint32_t>(styles_.size());
    same.push_back(id);
    styles_.push_back(style);
    return id;
  }
  const std::vector<StyleType>& styles() const { return styles_; }

 private:
  struct Seen {
    Style style;
    std::uint32_t id = 0;
    bool made = false;
  };
  static constexpr std::size_t PROBES = 4;
  static constexpr std::uint32_t FEW = 16;
  std::array<Seen, 64> seen_;
  std::unordered_map<std::size_t, std::vector<std::uint32_t>> by_hash_;
  std::vector<StyleType> styles_;
};

// A part in the small form as append_pieces takes it: the same text and spans
// a Text would get. Pieces that follow one another where they are read (a
// line's tokens) are copied at once: the bytes read and not yet copied are
// held as where they are until a piece from elsewhere, a stylize or the end
// (flush) copies them.
struct RunsOut {
  PartRuns& part;
  StyleNumbers& numbers;
  const char* held = nullptr;  // bytes of clean pieces, still in place
  std::size_t held_size = 0;
  // The numbers of the styles met, by their addresses: a part's styles are
  // the highlighter's, each at one place while the part is made.
  struct Met {
    const Style* style = nullptr;
    std::uint32_t number = 0;
  };
  std::array<Met, 16> met{};

  void append(std::string_view piece) {
    // Eight bytes at a time while none is below 0x0E; the last few bytes
    // as one word filled up with spaces.
    constexpr std::uint64_t LOW = 0x0E0E0E0E0E0E0E0EULL, HIGH = 0x8080808080808080ULL;
    std::size_t clean = 0;
    for (; piece.size() - clean >= 8; clean += 8) {
      std::uint64_t word;
      std::memcpy(&word, piece.data() + clean, 8);
      if (((word - LOW) & ~word & HIGH) != 0) break;
    }
    if (const std::size_t rest = piece.size() - clean; rest > 0 && rest < 8) {
      // Fewer than eight bytes: the first and last four (which may overlap),
      // or the first, middle and last byte over spaces.
      const char* p = piece.data() + clean;
      std::uint64_t word;
      if (rest >= 4) {
        std::uint32_t first, last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + rest - 4, 4);
        word = first | (std::uint64_t(last) << 32);
      } else {
        word = 0x2020202020000000ULL | std::uint64_t(static_cast<unsigned char>(p[0])) |
               std::uint64_t(static_cast<unsigned char>(p[rest / 2])) << 8 |
               std::uint64_t(static_cast<unsigned char>(p[rest - 1])) << 16;
      }
      if (((word - LOW) & ~word & HIGH) == 0) clean = piece.size();
    }
    while (clean < piece.size() && !is_stripped(piece[clean])) ++clean;
    if (clean == piece.size()) {
      if (held_size != 0 && held + held_size == piece.data()) {
        held_size += piece.size();
        return;
      }
      flush();
      held = piece.data();
      held_size = piece.size();
      return;
    }
    flush();
    part.plain.append(piece.data(), clean);
    part.plain += text::strip_control_codes(piece.substr(clean));
  }
  void append(std::string_view piece, const Style& style) {
    const std::size_t old = size();
    append(piece);
    if (!style.is_null()) add(old, size(), style);
  }
  void stylize(const Style& style, std::size_t from, std::size_t to) {
    flush();
    to = std::min(to, part.plain.size());
    if (from >= to || style.is_null()) return;
    add(utf8::floor_boundary(part.plain, from), utf8::ceil_boundary(part.plain, to), style);
  }
  // Copies the bytes held.
  void flush() {
    if (held_size == 0) return;
    part.plain.append(held, held_size);
    held_size = 0;
  }
  std::size_t size() const { return part.plain.size() + held_size; }

 private:
  // The bytes Text leaves out of what it is given (every one is below 0x0E).
  static bool is_stripped(char c) {
    return static_cast<unsigned char>(c) < 0x0E &&
           (c == '\x07' || c == '\x08' || c == '\x0b' || c == '\x0c' || c == '\r');
  }
  void add(std::size_t start, std::size_t end, const Style& style) {
    const auto address = reinterpret_cast<std::uintptr_t>(&style);
    Met& m = met[((address >> 4) ^ (address >> 9)) & (met.size() - 1)];
    if (m.style != &style) m = Met{&style, numbers.number(style)};
    part.runs.push_back(PartRuns::Run{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), m.number});
  }
};

struct HighlightParts::State {
  State(const Syntax& syntax, const Console* console)
      : source(syntax.process_code()), windows(syntax, source, console), background(windows.head().background),
        on_background(syntax.background_color
                          ? std::optional<StyleType>(StyleType(fmt::format("on {}", *syntax.background_color)))
                          : std::nullopt) {}
  std::string source;  // before `windows`, which refers to it
  LineWindows windows;
  std::optional<Color> background;
  std::optional<StyleType> on_background;
  std::optional<Text> whole;  // with styled ranges, the one part
  // The window's lines: as the highlighter's small form when it gives one
  // (lines and spans), else in full.
  const bool small = windows.small();
  std::vector<HighlightedLine> window;
  std::vector<HighlightedParts::CompactLine> lines;
  std::vector<HighlightedParts::CompactSpan> spans;
  std::vector<std::string_view> texts;
  std::size_t first = 0, given = 0;  // the window's lines
  std::size_t at = 0;                // the next part's first line
  StyleNumbers numbers;              // of the parts in the small form

  // The next part's lines [a, b), or false past the last.
  bool next_lines(std::size_t& a, std::size_t& b) {
    if (at == given) {
      if (at > 0 && at == windows.total()) return false;
      if (small) {
        if (!windows.next_small(lines, spans, texts)) return false;
        // Each style of the window made before any is referred to.
        for (const HighlightedParts::CompactLine& line : lines) {
          for (std::uint32_t k = 0; k < line.count; ++k) windows.style(spans[line.first + k].style);
          if (line.newline >= 0) windows.style(static_cast<std::uint32_t>(line.newline));
        }
      } else if (!windows.next(window, texts)) {
        return false;
      }
      first = given;
      given += small ? lines.size() : window.size();
      if (at == given) return false;
    }
    a = at;
    b = std::min(a + PART_LINES, given);
    at = b;
    return true;
  }

  // Line i of the window appended as append_pieces appends it.
  template <typename Out>
  void append(Out& out, std::size_t i, const Style& default_style, bool last_line) {
    const std::size_t k = i - first;
    if (!small) {
      append_pieces(out, texts[k], window[k], default_style, true, last_line);
      return;
    }
    const HighlightedParts::CompactLine& line = lines[k];
    const std::span<const HighlightedParts::CompactSpan> own(spans.data() + line.first, line.count);
    append_spans(
        out, texts[k], own,
        [this](const HighlightedParts::CompactSpan& span) -> const Style& { return windows.style(span.style); },
        line.newline >= 0 ? &windows.style(static_cast<std::uint32_t>(line.newline)) : nullptr, default_style, true,
        last_line);
  }
};

HighlightParts::HighlightParts(const Syntax& syntax, const Console* console) {
  if (!syntax.stylized_ranges.empty()) {
    state_ = std::make_unique<State>(Syntax(std::string(), ""), nullptr);
    state_->whole = syntax.highlight_text(console);
    return;
  }
  state_ = std::make_unique<State>(syntax, console);
}

HighlightParts::~HighlightParts() = default;

std::optional<Text> HighlightParts::next() {
  State& s = *state_;
  if (s.whole) {
    std::optional<Text> part = std::move(s.whole);
    s.whole.reset();
    s.at = s.given = 1;
    return part;
  }
  std::size_t a = 0, b = 0;
  if (!s.next_lines(a, b)) return std::nullopt;
  const std::size_t total = s.windows.total();
  const Style& default_style = s.windows.head().default_style;
  Text text;
  TextOut out{text};
  for (std::size_t i = a; i < b; ++i) s.append(out, i, default_style, i + 1 == total);
  if (s.on_background) text.stylize(*s.on_background, 0, text.plain().size());
  if (s.background) text.set_base_style(background_only(&*s.background));
  return text;
}

bool HighlightParts::next_runs(PartRuns& part) {
  part.plain.clear();
  part.runs.clear();
  State& s = *state_;
  if (s.whole) {
    const Text text = std::move(*s.whole);
    s.whole.reset();
    s.at = s.given = 1;
    part.plain = text.plain();
    part.runs.reserve(text.spans().size());
    for (const Span& span : text.spans())
      part.runs.push_back(PartRuns::Run{static_cast<std::uint32_t>(span.start), static_cast<std::uint32_t>(span.end),
                                        s.numbers.number(span.style)});
    return true;
  }
  std::size_t a = 0, b = 0;
  if (!s.next_lines(a, b)) return false;
  const std::size_t total = s.windows.total();
  const Style& default_style = s.windows.head().default_style;
  RunsOut out{part, s.numbers};
  for (std::size_t i = a; i < b; ++i) s.append(out, i, default_style, i + 1 == total);
  out.flush();
  if (s.on_background && !part.plain.empty())
    part.runs.push_back(PartRuns::Run{0, static_cast<std::uint32_t>(part.plain.size()),
                                      s.numbers.number(*s.on_background)});
  return true;
}

const std::vector<StyleType>& HighlightParts::styles() const { return state_->numbers.styles(); }

Style Syntax::token_style(const Console* console, std::string_view token) const {
  auto [engine, theme_name] = engine_and_theme(console);
  const std::vector<std::string> known = engine->themes();
  if (std::find(known.begin(), known.end(), theme_name) == known.end())
    theme_name = engine->default_theme();
  return engine->token_style(theme_name, token).value_or(Style());
}

Color Syntax::line_numbers_color(double blend, const Console* console,
                                 const Style& background_style) const {
  const Color* bg = background_style.bgcolor();
  if (bg == nullptr || !has_rgb_palette(*bg)) return Color::default_color();
  const Style text_style = token_style(console, "Text");
  const Color* fg = text_style.color();
  if (fg == nullptr) return Color::default_color();
  if (!has_rgb_palette(*fg)) return *fg;
  const auto from = rgb_of(*bg);
  const auto to = rgb_of(*fg);
  if (!from || !to) return Color::default_color();
  auto mix = [&](std::uint8_t b, std::uint8_t f) {
    const double v = static_cast<double>(b) + (static_cast<double>(f) - b) * blend;
    if (!(v > 0)) return std::uint8_t{0};
    if (v >= 255) return std::uint8_t{255};
    return static_cast<std::uint8_t>(v);
  };
  return Color::from_rgb(mix(from->red, to->red), mix(from->green, to->green),
                         mix(from->blue, to->blue));
}

std::size_t Syntax::numbers_column_width() const {
  if (!line_numbers) return 0;
  // Line ends as the cleaned code has them: "\n", "\r\n" and a lone "\r",
  // except a carriage return that ends the code.
  std::uint64_t breaks = 0;
  const std::size_t len = code.size();
  for (std::size_t i = 0; i < len; ++i) {
    if (code[i] == '\n') {
      ++breaks;
    } else if (code[i] == '\r' && i + 1 < len && code[i + 1] != '\n') {
      ++breaks;
    }
  }
  const Wide last = static_cast<Wide>(start_line) + static_cast<Wide>(breaks);
  return wide_to_string(last).size() + 2;
}

// ---- Rendering ----

std::vector<Segment> join_lines(const Lines& lines) {
  std::vector<Segment> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back(Segment::line());
    if (i + 1 == lines.size() && lines[i].empty())
      out.emplace_back();
    else
      out.insert(out.end(), lines[i].begin(), lines[i].end());
  }
  return out;
}

std::vector<Segment> join_lines(Lines&& lines) {
  std::vector<Segment> out;
  std::size_t count = 0;
  for (const Line& l : lines) count += l.size() + 1;
  out.reserve(count);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back(Segment::line());
    if (i + 1 == lines.size() && lines[i].empty()) {
      out.emplace_back();
    } else {
      for (Segment& s : lines[i]) out.push_back(std::move(s));
    }
  }
  return out;
}

std::vector<Segment> RenderedLines::vorn_render(const Console&, const ConsoleOptions&) const {
  return join_lines(lines);
}

Measurement RenderedLines::measure(const Console&, const ConsoleOptions& options) const {
  return {0, options.max_width};
}

namespace detail {

CodeLayout code_layout(const Syntax& syntax, std::size_t width, const ConsoleOptions& options,
                       bool theme_background) {
  const bool guides = syntax.indent_guides && !options.ascii_only();
  if (!syntax.word_wrap || syntax.line_numbers || syntax.line_range || guides || width == 0)
    return CodeLayout::PerLine;
  if (theme_background && !syntax.background_color && syntax.stylized_ranges.empty() &&
      options.overflow != std::optional<Overflow>(Overflow::Ignore))
    return CodeLayout::Direct;
  return CodeLayout::WholeText;
}

}  // namespace detail

std::vector<Segment> Syntax::vorn_render(const Console& console,
                                         const ConsoleOptions& options) const {
  bool streamed = false;
  return render_code(console, options, nullptr, streamed);
}

void Syntax::vorn_render_stream(const Console& console, const ConsoleOptions& options,
                                SegmentSink& sink) const {
  bool streamed = false;
  std::vector<Segment> segments = render_code(console, options, &sink, streamed);
  if (!streamed) sink.write(segments);
}

Lines Syntax::render_lines(const Console& console, const ConsoleOptions& options) const {
  Lines lines;
  for_each_line(console, options, [&](Line& line) { lines.push_back(std::move(line)); });
  return lines;
}

void Syntax::for_each_line(const Console& console, const ConsoleOptions& options,
                           const std::function<void(Line&)>& line) const {
  bool streamed = false;
  std::vector<Segment> segments = render_code(console, options, nullptr, streamed, &line);
  if (streamed) return;
  for (Line& l : Segment::split_lines(segments)) line(l);
}

void Syntax::for_each_line(const Console& console, const ConsoleOptions& options,
                           const std::function<void(Line&)>& line, const RowRuns& runs) const {
  bool streamed = false;
  std::vector<Segment> segments = render_code(console, options, nullptr, streamed, &line, &runs);
  if (streamed) return;
  for (Line& l : Segment::split_lines(segments)) line(l);
}

namespace {

// What drawing code keeps from one call to the next on a thread (a
// document's code blocks, drawn one after another): the buffers its rows are
// made in, and the styles made for them, each at an address that stays from
// block to block while what they are made of is the same (an encoder finds
// its sequences by address).
struct DrawRoom {
  // What the kept styles of lines drawn straight from their spans are made
  // of: the base and walk styles, the highlighter's default style, the
  // padding's style when they are laid over it, and whether they are made
  // for runs.
  struct Over {
    Style base, walk_base, default_style, padding;
    bool runs = false, laid = false;
  };
  std::optional<Over> over;
  // Made of `over`: the style of a gap between spans and of the blanks after
  // a line, and the style of each span style seen.
  Style gap, pad;
  PartsMemo memo;
  // The padding's style.
  Style padding;

  // A block's own: its span styles by number as made (and whether each
  // was the null style), an entry being the block's when it carries the
  // block's count; and those made past the memo's room.
  struct Number {
    const Style* made = nullptr;
    std::uint32_t block = 0;
    bool null = false;
  };
  std::vector<Number> numbers;
  std::uint32_t block = 0;
  std::deque<Style> made;
  // A line's.
  std::string text;
  std::vector<StyledRun> runs;
  std::vector<Style> run_styles;
  std::vector<const Style*> span_styles;
  // A window's lines.
  std::vector<std::string_view> texts;
  std::vector<HighlightedParts::CompactLine> lines;
  std::vector<HighlightedParts::CompactSpan> spans;
  // A padded row's.
  std::string row_text;
  std::vector<StyledRun> row_runs;
  Line kept;

  // Lets go of buffers grown past what short code needs.
  void trim() {
    constexpr std::size_t MOST = 1 << 14;
    auto fit = [](auto& buffer) {
      if (buffer.capacity() > MOST) std::remove_reference_t<decltype(buffer)>().swap(buffer);
    };
    fit(text);
    fit(runs);
    fit(run_styles);
    fit(span_styles);
    fit(texts);
    fit(lines);
    fit(spans);
    fit(row_text);
    fit(row_runs);
    fit(kept);
    made.clear();
  }
};

// A thread's room, lent to one call at a time: a call made while another
// draws (from a sink that draws code) has a room of its own.
class RoomLease {
 public:
  RoomLease() : room_(std::move(spare())) {
    if (!room_) room_ = std::make_unique<DrawRoom>();
  }
  ~RoomLease() {
    room_->trim();
    if (!spare()) spare() = std::move(room_);
  }
  RoomLease(const RoomLease&) = delete;
  RoomLease& operator=(const RoomLease&) = delete;
  DrawRoom& operator*() const { return *room_; }

 private:
  static std::unique_ptr<DrawRoom>& spare() {
    thread_local std::unique_ptr<DrawRoom> room;
    return room;
  }
  std::unique_ptr<DrawRoom> room_;
};

// What a Padding of rows (as RenderedLines, expanded to `width`, no height)
// draws, split into lines, handed to `out` a line at a time: each row laid
// over `style` and fitted to the inner width, with blanks beside it, and rows
// of blanks above and below. Empty segments are left out, as splitting the
// joined output leaves them out. With `keep_long` (overflow "ignore", as the
// Padding draws it then) a row wider than the inner width is left whole
// between its blanks, for the terminal to wrap.
class PaddedRows {
 public:
  // With `runs`, the rows of blanks go there as runs instead. The rows are
  // made in the room's buffers.
  PaddedRows(const PaddingSizes& sizes, const Style& style, std::size_t width,
             const std::function<void(Line&)>& out, const Syntax::RowRuns* runs, DrawRoom& room, bool keep_long)
      : kept_(room.kept),
        text_(room.row_text),
        runs_(room.row_runs),
        sizes_(sizes),
        style_(style),
        fill_(style),
        width_(width),
        pad_left_(std::min(to_size(sizes.left), width)),
        pad_right_(std::min(to_size(sizes.right), width - pad_left_)),
        inner_(width - pad_left_ - pad_right_),
        restyle_(!style.is_null()),
        out_(out),
        runs_out_(runs),
        keep_long_(keep_long) {
    for (std::uint64_t i = 0; i < sizes_.top; ++i) blank_row();
  }

  void row(Line& row) {
    any_ = true;
    kept_.clear();
    for (Segment& s : row) {
      if (s.text.empty()) continue;
      if (restyle_ && !s.control && s.text != "\n") s.style = s.style ? Style::combine(style_, *s.style) : style_;
      kept_.push_back(std::move(s));
    }
    const std::size_t cells = line_cell_length(kept_);
    Line line;
    line.reserve(kept_.size() + 3);
    if (pad_left_ > 0) line.push_back(blank(pad_left_));
    if (cells <= inner_ || keep_long_) {
      for (Segment& s : kept_) line.push_back(std::move(s));
      if (cells < inner_) line.emplace_back(std::string(inner_ - cells, ' '), fill_);
    } else {
      for (Segment& s : Segment::crop_line(kept_, inner_))
        if (!s.text.empty()) line.push_back(std::move(s));
    }
    if (pad_right_ > 0) line.push_back(blank(pad_right_));
    out_(line);
  }

  // The width a row is fitted to between the blanks.
  std::size_t inner() const { return inner_; }
  // A style as row() lays it over the padding's.
  Style laid(const Style& style) const { return restyle_ ? Style::combine(style_, style) : style; }
  // A row of printable ASCII exactly inner() cells wide, as its text in runs
  // of styles laid over the padding's (see laid()), made in place and handed
  // to `out` as the text and runs of the line row() makes of it, the blanks
  // beside it: start_row() puts the blanks before it in row_text() and
  // row_runs(), to which the row's text and its runs (none empty, as an
  // empty piece is no segment of the line) are appended, and end_row() adds
  // the blanks after it and hands the row on.
  void start_row() {
    any_ = true;
    text_.clear();
    runs_.clear();
    if (pad_left_ > 0) {
      text_.append(pad_left_, ' ');
      runs_.push_back({pad_left_, &style_});
    }
  }
  std::string& row_text() { return text_; }
  std::vector<StyledRun>& row_runs() { return runs_; }
  void end_row(const Syntax::RowRuns& out) {
    if (pad_right_ > 0) {
      text_.append(pad_right_, ' ');
      runs_.push_back({pad_right_, &style_});
    }
    out(text_, runs_);
  }

  void finish() {
    if (!any_) {
      // Content that drew nothing still takes its one row, unfilled.
      Line line;
      if (pad_left_ > 0) line.push_back(blank(pad_left_));
      if (pad_right_ > 0) line.push_back(blank(pad_right_));
      out_(line);
    }
    for (std::uint64_t i = 0; i < sizes_.bottom; ++i) blank_row();
  }

 private:
  Segment blank(std::size_t n) const { return Segment(std::string(n, ' '), style_); }
  void blank_row() {
    if (runs_out_ != nullptr) {
      text_.assign(width_, ' ');
      runs_.assign(1, {width_, &style_});
      (*runs_out_)(text_, runs_);
      return;
    }
    Line line{blank(width_)};
    out_(line);
  }

  Line& kept_;
  std::string& text_;
  std::vector<StyledRun>& runs_;
  const PaddingSizes& sizes_;
  const Style& style_;
  const std::optional<Style> fill_;
  const std::size_t width_, pad_left_, pad_right_, inner_;
  const bool restyle_;
  const std::function<void(Line&)>& out_;
  const Syntax::RowRuns* runs_out_;
  const bool keep_long_;
  bool any_ = false;
};

}  // namespace

std::vector<Segment> Syntax::render_code(const Console& console, const ConsoleOptions& options,
                                         SegmentSink* sink, bool& streamed,
                                         const std::function<void(Line&)>* rows,
                                         const RowRuns* row_runs) const {
  const bool padded = !padding.all_zero();
  // The theme's own background, for the padding around the code. The
  // built-in highlighter's is its theme's whatever the code, and comes with
  // the code's own answer below; any other is asked for it first.
  std::optional<Color> theme_background;
  std::pair<std::shared_ptr<const CodeHighlighter>, std::string> chosen = engine_and_theme(&console);
  const bool ask_background = padded && dynamic_cast<const GrammarHighlighter*>(chosen.first.get()) == nullptr;
  if (ask_background) theme_background = highlighted("", &console).background;

  const std::size_t n = numbers_column_width();
  // The code is laid out at the space the options give it, and at no more
  // than `code_width` when that is set: a wider code width would push the
  // rest of each wrapped line past the edge.
  std::size_t w = options.max_width;
  if (line_numbers) w = sat_sub(w, sat_add(n, std::size_t{1}));
  w = sat_sub(w, sat_add(padding.left, padding.right));
  if (code_width) w = std::min(w, *code_width);
  const bool ends_with_newline = !code.empty() && code.back() == '\n';

  std::string source = process_code();
  if (source.empty() || source.back() != '\n') source.push_back('\n');
  LineWindows windows(*this, source, &console, std::move(chosen));
  const HighlightedCode& head = windows.head();
  if (padded && !ask_background) theme_background = head.background;
  const Style base = base_style(head);
  const bool transparent = base.bgcolor() == nullptr;
  const detail::CodeLayout layout = detail::code_layout(*this, w, options, !transparent);
  auto prepared = [&](Text t) {
    t.set_base_style(base);
    t.set_tab_size(tab_size);
    t.set_no_wrap(!word_wrap);
    t.set_justify(transparent ? std::nullopt : std::optional<Justify>(Justify::Left));
    return t;
  };
  // Drawn straight from the highlighter's spans, the code needs no text; the
  // other layouts make a text a part of the code at a time, unless styled
  // ranges (placed by their positions in the whole text) need the whole.
  const bool whole = layout != detail::CodeLayout::Direct && !stylized_ranges.empty();
  Text text = whole ? prepared(highlighted_text(source, windows.rest(), line_range)) : Text();
  const Style syntax_bg = option_background(background_color);
  // Padded code asked for a line at a time is padded as its rows are made.
  const Style padding_style =
      padded ? Style::combine(background_only(theme_background ? &*theme_background : nullptr), syntax_bg) : Style();
  const std::size_t sides = sat_add(to_size(padding.left), to_size(padding.right));
  // Overflow "ignore" (soft wrapping) cuts no line: rows longer than the
  // width are left for the terminal to wrap, over a background as without,
  // and between the blanks of the padding.
  const bool keep_long = options.overflow == std::optional<Overflow>(Overflow::Ignore);
  RoomLease lease;
  DrawRoom& room = *lease;
  std::optional<PaddedRows> padder;
  if (padded && rows != nullptr && !options.height && options.max_width > sides) {
    // The padding's style as the room keeps it, at the same address for the
    // next code of the same padding.
    if (!(room.padding == padding_style)) room.padding = padding_style;
    padder.emplace(padding, room.padding, options.max_width, *rows, row_runs, room, keep_long);
  }

  const StyleResolver resolve = text_render::resolver(console);
  const bool guides = indent_guides && !options.ascii_only();
  const std::size_t layout_tab = tab_size == 0 ? 1 : tab_size;

  auto lay = [&](const Text& t, Justify justify) {
    const bool no_wrap = t.no_wrap() ? *t.no_wrap() : options.no_wrap.value_or(false);
    const Overflow overflow =
        t.overflow() ? *t.overflow() : options.overflow.value_or(Overflow::Fold);
    Lines lines = t.render_lines_wrapped_tabs(resolve, console.base_style(), w, justify, overflow,
                                              no_wrap, layout_tab);
    if (lines.empty()) lines.emplace_back();
    return lines;
  };
  // lay's rows handed to `row` as they are made, none of them held.
  auto lay_each = [&](const Text& t, Justify justify, const std::function<void(Line&&)>& row) {
    const bool no_wrap = t.no_wrap() ? *t.no_wrap() : options.no_wrap.value_or(false);
    const Overflow overflow =
        t.overflow() ? *t.overflow() : options.overflow.value_or(Overflow::Fold);
    bool any = false;
    t.for_each_line_wrapped_tabs(resolve, console.base_style(), w, justify, overflow, no_wrap, layout_tab,
                                 [&](Line&& line) {
                                   any = true;
                                   row(std::move(line));
                                 });
    if (!any) row(Line());
  };
  auto guide_style = [&]() {
    Style s = Style::combine(base, token_style(&console, "Comment"));
    s = Style::combine(s, dim_style());
    return Style::combine(s, syntax_bg);
  };

  Lines out;
  auto keep = [&](Line& row) {
    if (padder)
      padder->row(row);
    else
      out.push_back(std::move(row));
  };
  const bool fast = !line_numbers && !word_wrap && !line_range;
  if (layout == detail::CodeLayout::Direct) {
    // What laying out the whole text gives, line by line: a printable ASCII
    // line that fits is its pieces in the combined styles, padded to the
    // width; any other line is laid out as a text of its own.
    const Style walk_base = Style::combine(console.base_style(), base);
    auto combined = [&](const Style& style) {
      return Style::combine(base, Style::combine(walk_base, style));
    };
    // Every line but the empty one after the newline added to the code,
    // highlighted and drawn a window at a time.
    const std::size_t drawn = windows.total() - (ends_with_newline ? 0 : 1);
    // Without padding to add around them, the lines go to a sink as they are
    // made, each drawn line as its text in runs: the very pieces a row holds
    // below, and the line segment join_lines puts between rows.
    const bool stream = sink != nullptr && !padded;
    // Padded rows asked for as runs too: those lines go there padded, their
    // styles laid over the padding's as the padded line's are.
    const bool padded_runs = padder && row_runs != nullptr && padder->inner() == w;
    auto run_style = [&](const Style& style) { return padded_runs ? padder->laid(combined(style)) : combined(style); };
    // Drawable lines go to the runs (their styles as run_style makes them) or
    // to rows (as combined makes them), the same way for every line.
    const bool as_runs = stream || padded_runs;
    auto made_style = [&](const Style& style) { return as_runs ? run_style(style) : combined(style); };
    // The styles of the pieces, kept by the room while what they are made of
    // stays the same: the gap's and the blanks' after a line, and the
    // combined style of each span style seen (made_style's), each made once
    // and kept at one address (so the encoder finds its sequences by
    // address). A room filling up starts again.
    static const Style no_padding;
    const Style& laid_over = padded_runs ? room.padding : no_padding;
    const std::optional<DrawRoom::Over>& kept_over = room.over;
    const bool same_over = kept_over && kept_over->runs == as_runs && kept_over->laid == padded_runs &&
                           kept_over->base == base && kept_over->walk_base == walk_base &&
                           kept_over->default_style == head.default_style && kept_over->padding == laid_over;
    if (!same_over || room.memo.size() > PartsMemo::capacity() / 2) {
      room.memo.clear();
      room.gap = made_style(head.default_style);
      const Style pad_style = Style::combine(base, walk_base);
      room.pad = padded_runs ? padder->laid(pad_style) : pad_style;
      room.over = DrawRoom::Over{base, walk_base, head.default_style, laid_over, as_runs, padded_runs};
    }
    const Style& gap_style = room.gap;
    const Style& pad_style = room.pad;
    PartsMemo& memo = room.memo;
    std::string& text_buffer = room.text;
    std::vector<Style>& run_styles = room.run_styles;
    std::vector<const Style*>& span_styles = room.span_styles;
    std::vector<StyledRun>& runs = room.runs;
    std::vector<Segment> row_chunk;
    bool first_row = true;
    if (!stream && !padder) out.reserve(drawn);
    std::size_t done = 0;
    // The row of a line's bytes [from, to) (no wider than the width): its
    // text, padded to the width, then its runs (none empty), appended to
    // `text` and `runs`; `style_of` gives a span's style and `memo_of` its
    // style as made_style makes it, kept at one address, or null when there is
    // no room to keep it.
    auto put_runs = [&](std::string_view line, std::size_t from, std::size_t to, const auto& spans, auto&& style_of,
                        auto&& memo_of, std::string& text, std::vector<StyledRun>& line_runs) {
      const std::size_t size = to - from;
      text.append(line.substr(from, size));
      if (size < w) text.append(w - size, ' ');
      // Styles past the memo, in place before any run points at them.
      run_styles.clear();
      span_styles.clear();
      for (const auto& s : spans) {
        span_styles.push_back(memo_of(s));
        if (span_styles.back() == nullptr) run_styles.push_back(run_style(style_of(s)));
      }
      auto add = [&](std::size_t a, std::size_t b, const Style* style) {
        a = std::max(a, from);
        b = std::min(b, to);
        if (a < b) line_runs.push_back({b - a, style});
      };
      std::size_t pos = 0;
      std::size_t own = 0;
      std::size_t k = 0;
      for (const auto& s : spans) {
        if (s.start > pos) add(pos, s.start, &gap_style);
        add(s.start, s.end, span_styles[k] != nullptr ? span_styles[k] : &run_styles[own++]);
        pos = s.end;
        ++k;
      }
      if (pos < line.size()) add(pos, line.size(), &gap_style);
      if (size < w) line_runs.push_back({w - size, &pad_style});
    };
    // Word wrapped at the width (as lay_each lays a line out) when the text
    // layout would, and not filtered on the way.
    const bool wraps = word_wrap && options.overflow.value_or(Overflow::Fold) == Overflow::Fold && w > 0 &&
                       !text_filter_active();
    const bool default_null = head.default_style.is_null();
    // `null_of` tells whether a span's style is the null style.
    auto draw = [&](std::string_view line, const auto& spans, auto&& style_of, auto&& memo_of, auto&& null_of) {
      const bool direct = drawable(line, spans, null_of, default_null, w);
      auto put_row = [&](std::size_t from, std::size_t to) {
        if (padded_runs) {
          // Made in place between the padding's blanks.
          padder->start_row();
          put_runs(line, from, to, spans, style_of, memo_of, padder->row_text(), padder->row_runs());
          padder->end_row(*row_runs);
          return;
        }
        text_buffer.clear();
        runs.clear();
        put_runs(line, from, to, spans, style_of, memo_of, text_buffer, runs);
        // Printable ASCII and its padding: nothing in it for a terminal to obey.
        sink->write_inert_runs(!first_row, text_buffer, runs, text_buffer.size());
        first_row = false;
      };
      if (as_runs && direct) {
        put_row(0, line.size());
        return;
      }
      if (as_runs && wraps && line.size() > w && drawable(line, spans, null_of, default_null, line.size())) {
        // A longer line of the same kind (streamed, or between the padding's
        // blanks of a document's code block), wrapped as the layout wraps it: the pieces
        // between its breaks, each without the spaces at its end that
        // overflow (folded, no word is wider than the width, so that is the
        // piece cut to the width).
        wrap::LineDivider divider(line, w, true, wrap::LineDivider::PrintableAscii{});
        std::size_t start = 0;
        for (std::size_t b = divider.next(); b != wrap::LineDivider::END; b = divider.next()) {
          const std::size_t at = std::min(b, line.size());
          put_row(start, std::min(at, start + w));
          start = at;
        }
        put_row(start, std::min(line.size(), start + w));
        return;
      }
      if (direct) {
        Line row;
        row.reserve(2 * std::size(spans) + 2);
        std::size_t pos = 0;
        for (const auto& s : spans) {
          if (s.start > pos) row.emplace_back(std::string(line.substr(pos, s.start - pos)), gap_style);
          const Style* style = memo_of(s);
          row.emplace_back(std::string(line.substr(s.start, s.end - s.start)), style ? *style : combined(style_of(s)));
          pos = s.end;
        }
        if (pos < line.size()) row.emplace_back(std::string(line.substr(pos)), gap_style);
        if (line.size() < w) row.emplace_back(std::string(w - line.size(), ' '), pad_style);
        keep(row);
        return;
      }
      Text own;
      TextOut text_out{own};
      append_spans(text_out, line, spans, style_of, nullptr, head.default_style, true, true);
      lay_each(prepared(std::move(own)), Justify::Left, [&](Line&& row) {
        fit_row(row, w, base, keep_long);
        if (!stream) {
          keep(row);
          return;
        }
        // A row fitted to a width of one cell or more is never empty.
        write_line(*sink, row_chunk, row, first_row);
      });
    };
    std::vector<std::string_view>& texts = room.texts;
    if (windows.small()) {
      // The built-in highlighter's lines in their small form: spans carry
      // style numbers, and the style of each number is looked up once.
      std::vector<HighlightedParts::CompactLine>& lines = room.lines;
      std::vector<HighlightedParts::CompactSpan>& spans = room.spans;
      std::deque<Style>& made = room.made;
      std::vector<DrawRoom::Number>& numbers = room.numbers;
      made.clear();
      if (++room.block == 0) {
        numbers.clear();
        room.block = 1;
      }
      const std::uint32_t block = room.block;
      auto style_of = [&](const HighlightedParts::CompactSpan& s) -> const Style& { return windows.style(s.style); };
      auto memo_of = [&](const HighlightedParts::CompactSpan& s) { return numbers[s.style].made; };
      auto null_of = [&](const HighlightedParts::CompactSpan& s) { return numbers[s.style].null; };
      while (done < drawn && windows.next_small(lines, spans, texts)) {
        // Each style of the window made, and looked up, before any is
        // referred to.
        for (const HighlightedParts::CompactSpan& s : spans) {
          if (numbers.size() <= s.style) numbers.resize(std::max<std::size_t>(s.style + 1, 2 * numbers.size()));
          DrawRoom::Number& number = numbers[s.style];
          if (number.block == block) continue;
          const Style& style = windows.style(s.style);
          number.block = block;
          number.null = style.is_null();
          number.made = memo.find(style, made_style);
          if (number.made == nullptr) {
            made.push_back(made_style(style));
            number.made = &made.back();
          }
        }
        for (std::size_t j = 0; j < lines.size() && done < drawn; ++j, ++done) {
          const HighlightedParts::CompactLine& line = lines[j];
          draw(texts[j], std::span<const HighlightedParts::CompactSpan>(spans.data() + line.first, line.count),
               style_of, memo_of, null_of);
        }
      }
    } else {
      std::vector<HighlightedLine> window;
      auto style_of = [](const HighlightSpan& s) -> const Style& { return s.style; };
      auto memo_of = [&](const HighlightSpan& s) { return memo.find(s.style, made_style); };
      auto null_of = [](const HighlightSpan& s) { return s.style.is_null(); };
      while (done < drawn && windows.next(window, texts))
        for (std::size_t j = 0; j < window.size() && done < drawn; ++j, ++done)
          draw(texts[j], window[j].spans, style_of, memo_of, null_of);
    }
    if (stream) {
      streamed = true;
      return {};
    }
  } else {
    // Rows go to the sink as they are made when there is no padding to put
    // around them, else they are gathered; either way the rows are those that
    // joining them all (join_lines) gives.
    const bool stream = sink != nullptr && !padded;
    std::vector<Segment> row_chunk;
    bool first_row = true;
    bool last_empty = false;
    auto emit = [&](Line& row) {
      if (!stream) {
        keep(row);
        return;
      }
      last_empty = row.empty();
      write_line(*sink, row_chunk, row, first_row);
    };

    // Guides over the lines shown, as one guided text of them gives; a blank
    // line waits for the next line with text, across parts.
    std::optional<IndentGuides> guider;
    if (guides)
      guider.emplace(tab_size, "\xe2\x94\x82",
                     fast ? StyleType(guide_style()) : StyleType(Style::combine(guide_style(), not_italic_style())));
    std::vector<Text> guided;
    const std::function<void(Text)> keep = [&](Text line) { guided.push_back(std::move(line)); };

    // Unwrapped code without a gutter: a part of whole lines laid out at once.
    const Justify fast_justify = transparent ? Justify::Default : Justify::Left;
    auto fit_fast = [&](Line& line) {
      if (transparent) return;
      if (!syntax_bg.is_null()) line = Segment::apply_style(line, syntax_bg);
      if (keep_long && line_cell_length(line) > w) return;
      line = Segment::adjust_line_length(line, w, opt(syntax_bg));
    };
    // `part` holds whole lines, each with its line break unless it is the
    // code's last line (`has_last`); `at_end` when no line is shown after it.
    auto draw_fast = [&](Text part, bool at_end) {
      if (w == 0) return;
      if (at_end && !ends_with_newline && !part.plain().empty() && part.plain().back() == '\n')
        part.right_crop(1);
      if (!guider) {
        Lines rows = lay(part, fast_justify);
        // The row after the part's final line break belongs to the next part.
        if (!at_end) rows.pop_back();
        for (Line& row : rows) {
          fit_fast(row);
          emit(row);
        }
        return;
      }
      // Split first and each line's tabs expanded as it is guided, so that
      // the part is never held expanded beside its lines (tab stops start
      // again on every line).
      const std::size_t part_tab = part.tab_size() ? *part.tab_size() : 8;
      Text separator = part.blank_copy();
      separator.append("\n");
      auto lines = part.split("\n", false, at_end);
      release(part);
      guided.clear();
      if (lines.ok())
        for (Text& line : lines.value()) {
          line.expand_tabs(part_tab);
          guider->feed(std::move(line), keep);
        }
      if (at_end) guider->finish(keep);
      if (guided.empty()) return;
      for (Line& row : lay(separator.join(guided), fast_justify)) {
        fit_fast(row);
        emit(row);
      }
    };
    // The rows of a part drawn as they are laid out, one held back: the row
    // after the part's final line break is the next part's, or the empty line
    // after the newline added to the code.
    auto draw_row = [&](Line& row) {
      if (!transparent) fit_row(row, w, base, keep_long);
      emit(row);
    };
    auto draw_wrapped = [&](const Text& part, bool has_last) {
      std::optional<Line> held;
      lay_each(part, part.justify().value_or(Justify::Default), [&](Line&& row) {
        if (held) draw_row(*held);
        held = std::move(row);
      });
      if (has_last && ends_with_newline) draw_row(*held);
    };

    // Gutter styles.
    Style background_style;
    Style number_style;
    Style highlight_number_style;
    if (!fast && layout == detail::CodeLayout::PerLine) {
      if (transparent) {
        number_style = dim_style();
      } else {
        background_style = base;
        const auto system = console.color_system();
        if (system && (*system == ColorSystem::EightBit || *system == ColorSystem::Truecolor)) {
          const Style text_token = token_style(&console, "Text");
          // A blend that 256 colours show as the background itself moves on
          // toward the text colour.
          // The numbers then move on toward the text colour until they stand
          // out from the background as far as every token does (2.5:1), in
          // the colours the terminal shows.
          auto shown = [&](const Color& x) -> std::optional<ColorTriplet> {
            if (*system != ColorSystem::EightBit) return rgb_of(x);
            const std::optional<std::uint8_t> n = x.downgrade(ColorSystem::EightBit).number;
            if (!n) return std::nullopt;
            return EIGHT_BIT_PALETTE[*n];
          };
          auto faint = [&](const Color& c) {
            if (c.kind == ColorType::Default) return false;
            const std::optional<ColorTriplet> fg = shown(c), bg = shown(*base.bgcolor());
            return fg && bg && contrast_ratio(*fg, *bg) < NUMBERS_CONTRAST;
          };
          auto numbers_color = [&](double blend) {
            Color c = line_numbers_color(blend, &console, base);
            if (*system == ColorSystem::EightBit) {
              const auto entry = [](const Color& x) { return x.downgrade(ColorSystem::EightBit).number; };
              while (blend < 1.0 && c.kind != ColorType::Default && entry(c) == entry(*base.bgcolor())) {
                blend = std::min(1.0, blend + 0.2);
                c = line_numbers_color(blend, &console, base);
              }
            }
            while (blend < 1.0 && faint(c)) {
              blend = std::min(1.0, blend + 0.05);
              c = line_numbers_color(blend, &console, base);
            }
            return c;
          };
          Style fg;
          fg.set_color(numbers_color(0.3));
          number_style =
              Style::combine(Style::combine(Style::combine(base, text_token), fg), syntax_bg);
          Style hfg = bold_style();
          hfg.set_color(numbers_color(0.9));
          highlight_number_style =
              Style::combine(Style::combine(Style::combine(base, text_token), hfg), syntax_bg);
        } else {
          number_style = Style::combine(base, dim_style());
          highlight_number_style = Style::combine(base, not_dim_style());
        }
      }
    }
    const std::size_t start_index = range_start_index(line_range);
    const std::size_t digits = n >= 2 ? n - 2 : 0;
    // A legacy or ASCII-only terminal has no "❱": its line gets ">".
    const std::string marker = options.legacy_windows || options.ascii_only() ? "> " : "\xe2\x9d\xb1 ";
    std::size_t shown = 0;  // lines drawn so far
    const std::size_t room = sat_sub(options.max_width, sat_add(padding.left, padding.right));
    // A line's rows, each behind its gutter, drawn as they are laid out.
    auto draw_line = [&](const Text& line) {
      const std::size_t i = shown++;
      bool marked = false;
      std::string label;
      if (line_numbers) {
        const Wide number = static_cast<Wide>(start_line) + static_cast<Wide>(start_index) +
                            static_cast<Wide>(i);
        marked = number >= I64_MIN && number <= I64_MAX &&
                 highlight_lines.count(static_cast<std::int64_t>(number)) != 0;
        label = wide_to_string(number);
        if (label.size() < digits) label.insert(0, digits - label.size(), ' ');
        label.push_back(' ');
      }
      std::size_t r = 0;
      auto put = [&](Line& row) {
        if (!line_numbers) {
          emit(row);
          return;
        }
        Line gutter;
        gutter.reserve(row.size() + 2);
        if (r++ == 0) {
          if (marked) {
            gutter.emplace_back(marker, red_style());
            gutter.emplace_back(label, opt(highlight_number_style));
          } else {
            gutter.emplace_back("  ", opt(highlight_number_style));
            gutter.emplace_back(label, opt(number_style));
          }
        } else {
          gutter.emplace_back(std::string(sat_add(n, std::size_t{1}), ' '), opt(background_style));
        }
        for (Segment& s : row) gutter.push_back(std::move(s));
        // Narrower than the gutter, the space gets as much of it as fits.
        if (sat_add(n, std::size_t{1}) > room) gutter = Segment::crop_line(gutter, room);
        emit(gutter);
      };
      if (word_wrap) {
        if (w > 0)
          lay_each(line, line.justify().value_or(Justify::Default), [&](Line&& row) {
            if (!transparent) fit_row(row, w, background_style, keep_long);
            put(row);
          });
      } else {
        Line row = line.render(resolve, console.base_style());
        if (options.no_wrap != std::optional<bool>(true)) {
          if (!transparent)
            row = Segment::adjust_line_length(row, w, opt(background_style));
          else if (line_cell_length(row) > w)
            row = Segment::adjust_line_length(row, w);
        }
        put(row);
      }
    };
    // Lines shown with a gutter, a range or guides over wrapped code, drawn
    // each on its own; guides are laid over the lines shown, the lines passed
    // through one text and split again as guiding a text of them all does
    // (and let go of once joined).
    auto draw_lines = [&](std::vector<Text>& lines, bool at_end) {
      if (!guider) {
        for (const Text& line : lines) draw_line(line);
        return;
      }
      guided.clear();
      if (!lines.empty()) {
        // Each line's tabs expanded as it is guided: the lines are never
        // held expanded twice.
        Text joined = Text("\n").join(lines);
        lines = std::vector<Text>();
        const std::size_t tab = joined.tab_size() ? *joined.tab_size() : 8;
        auto split = joined.split("\n", false, true);
        release(joined);
        if (split.ok())
          for (Text& line : split.value()) {
            line.expand_tabs(tab);
            guider->feed(std::move(line), keep);
          }
      }
      if (at_end) guider->finish(keep);
      if (guided.empty()) return;
      Text separator;
      separator.append("\n");
      auto again = separator.join(guided).split("\n", false, true);
      if (again.ok())
        for (const Text& line : again.value()) draw_line(line);
    };

    if (whole) {
      if (layout == detail::CodeLayout::WholeText) {
        draw_wrapped(text, true);
      } else if (fast) {
        draw_fast(std::move(text), true);
      } else {
        auto split = text.split("\n", false, ends_with_newline);
        std::vector<Text> lines = split.ok() ? std::move(split).value() : std::vector<Text>{};
        if (line_range) {
          const std::size_t count = lines.size();
          std::size_t end_index = count;
          if (line_range->end) {
            const std::int64_t e = *line_range->end;
            // A negative end shows the start line alone, as the highlighted
            // text already stops after it.
            end_index = e >= 0 ? std::min(to_size(static_cast<std::uint64_t>(e)), count)
                               : std::min(start_index + 1, count);
          }
          if (start_index >= end_index) {
            lines.clear();
          } else {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(end_index), lines.end());
            lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(start_index));
          }
        }
        draw_lines(lines, true);
      }
    } else {
      // The lines shown: every line but the empty one after the newline added
      // to the code, from the range's start up to (not including) its end; a
      // negative end shows the start line alone.
      const std::size_t total = windows.total();
      const std::size_t all = total - (ends_with_newline ? 0 : 1);
      std::size_t from = 0;
      std::size_t to = all;
      if (line_range) {
        from = start_index;
        if (line_range->end) {
          const std::int64_t e = *line_range->end;
          to = std::min(to, e >= 0 ? to_size(static_cast<std::uint64_t>(e)) : sat_add(from, std::size_t{1}));
        }
      }
      each_part(windows, background_color, from, to, [&](Text part, std::size_t b) {
        part = prepared(std::move(part));
        const bool has_last = b == total;
        if (layout == detail::CodeLayout::WholeText) {
          draw_wrapped(part, has_last);
        } else if (fast) {
          draw_fast(std::move(part), b == to);
        } else {
          auto split = part.split("\n", false, has_last);
          release(part);
          std::vector<Text> lines = split.ok() ? std::move(split).value() : std::vector<Text>{};
          draw_lines(lines, b == to);
        }
      });
    }
    if (stream) {
      // An empty last row stands as one empty segment, as join_lines has it;
      // unwrapped code without a gutter has always been handed over without.
      if (last_empty && !fast) {
        Segment empty;
        sink->write(std::span<Segment>(&empty, 1));
      }
      streamed = true;
      return {};
    }
  }
  if (padder) {
    padder->finish();
    streamed = true;
    return {};
  }
  if (!padded) return join_lines(std::move(out));
  Padding pad(std::make_unique<RenderedLines>(std::move(out)), padding);
  pad.style = padding_style;
  pad.expand = true;
  return pad.vorn_render(console, options);
}

std::size_t tabbed_cell_len(std::string_view line, std::size_t tab_size) {
  std::size_t cells = 0, column = 0;
  for (std::size_t i = 0;;) {
    const std::size_t tab = line.find('\t', i);
    const std::string_view run = line.substr(i, tab == std::string_view::npos ? std::string_view::npos : tab - i);
    cells = sat_add(cells, cells::cell_len(run));
    if (tab == std::string_view::npos) return cells;
    column += characters(run);
    if (tab_size > 0) {
      const std::size_t n = tab_size - column % tab_size;
      cells = sat_add(cells, n);
      column = sat_add(column, n);
    }
    i = tab + 1;
  }
}

Measurement Syntax::measure(const Console&, const ConsoleOptions&) const {
  const std::size_t n = numbers_column_width();
  const std::size_t p = sat_add(padding.left, padding.right);
  if (code_width) return {n, sat_add(sat_add(sat_add(*code_width, n), p), std::size_t{1})};
  std::size_t widest = 0;
  // Tabs take the cells they are drawn in.
  const bool tabs = code.find('\t') != std::string::npos;
  text::each_python_line(code, [&](std::string_view line) {
    widest = std::max(widest, tabs ? tabbed_cell_len(line, tab_size) : cells::cell_len(line));
  });
  std::size_t max = sat_add(sat_add(n, p), widest);
  if (line_numbers) max = sat_add(max, std::size_t{1});
  return {n, max};
}

}  // namespace vorn::syntax
