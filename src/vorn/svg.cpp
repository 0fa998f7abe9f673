/*
 * Turns recorded segments into an SVG picture of a terminal window by filling a template.
 * write_svg walks the record's lines once to give each look a CSS class number and to count the
 * lines, since the style rules and sizes may be needed before the text. It then goes through the
 * template parts in order, writing literals and prepared values straight out and walking the
 * record again for the background rectangles and the text. The export functions at the end wrap
 * this for callers that want a string. The number helpers fix how coordinates are spelled, and the
 * text helpers keep the output well-formed XML.
 */
#include "vorn/svg.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "vorn/cells.h"
#include "vorn/pyformat.h"
#include "vorn/style.h"
#include "vorn/utf8.h"

namespace vorn::svg {

namespace {

constexpr double CHAR_HEIGHT = 20.0;
constexpr double LINE_HEIGHT = 24.4;
// Slightly more than LINE_HEIGHT, so the rectangles of neighbouring rows overlap by 0.25 and leave
// no seam between them.
constexpr double RECT_HEIGHT = 24.65;
constexpr double RECT_OFFSET = 1.5;
constexpr double BASELINE = 20.0;
constexpr double PADDING_WIDTH = 16.0;
constexpr double PADDING_HEIGHT = 48.0;

constexpr std::string_view WINDOW_BUTTONS =
    "\n            <g transform=\"translate(26,22)\">"
    "\n            <circle cx=\"0\" cy=\"0\" r=\"7\" fill=\"#ff5f57\"/>"
    "\n            <circle cx=\"22\" cy=\"0\" r=\"7\" fill=\"#febc2e\"/>"
    "\n            <circle cx=\"44\" cy=\"0\" r=\"7\" fill=\"#28c840\"/>"
    "\n            </g>"
    "\n        ";

// The exact decimal digits of a non-negative integral double.
std::string integral_digits(double value) {
  // frexp gives a mantissa in [0.5, 1), so scaling it by 2^53 yields an integer without losing a
  // bit. For 6.0 the mantissa is 0.75 and the exponent 3, so e starts at -50.
  int exponent = 0;
  const double mantissa = std::frexp(value, &exponent);  // value = mantissa * 2^exponent
  // 53-bit integer mantissa and binary exponent.
  std::uint64_t m = static_cast<std::uint64_t>(std::ldexp(mantissa, 53));
  int e = exponent - 53;
  // Drops trailing zero bits until the binary exponent reaches zero. An integral value always gets
  // there: 6.0 ends with m = 6 and e = 0.
  while (e < 0 && (m & 1u) == 0) {
    m >>= 1;
    ++e;
  }
  // Little-endian base-1e9 limbs.
  std::vector<std::uint32_t> limbs;
  limbs.push_back(static_cast<std::uint32_t>(m % 1000000000u));
  if (m >= 1000000000u) limbs.push_back(static_cast<std::uint32_t>((m / 1000000000u) % 1000000000u));
  if (m >= 1000000000000000000u) limbs.push_back(static_cast<std::uint32_t>(m / 1000000000000000000u));
  // Doubles the whole number e times. A limb is below 1e9, so twice the limb plus the carry stays
  // below 2e9 and the carry is at most 1.
  for (int k = 0; k < e; ++k) {
    std::uint32_t carry = 0;
    for (std::uint32_t& limb : limbs) {
      const std::uint64_t v = static_cast<std::uint64_t>(limb) * 2 + carry;
      limb = static_cast<std::uint32_t>(v % 1000000000u);
      carry = static_cast<std::uint32_t>(v / 1000000000u);
    }
    if (carry != 0) limbs.push_back(carry);
  }
  // The top limb is printed bare and the lower ones padded to nine digits, or inner zeros would
  // vanish: limbs {5, 1} give "1000000005".
  std::string out = std::to_string(limbs.back());
  for (std::size_t i = limbs.size() - 1; i-- > 0;) out += fmt::format("{:09}", limbs[i]);
  return out;
}

// |digits| + n for a decimal digit string and a signed n, with the sign of
// the result; `negative` is the sign of the digit string's value.
std::string add_small(std::string digits, bool negative, std::int64_t n) {
  // Work as signed magnitude: value = (negative ? -D : D) + n.
  const bool n_negative = n < 0;
  // Adding 1 before negating keeps the smallest int64 from overflowing, because its magnitude does
  // not fit in the signed type.
  std::uint64_t magnitude = n_negative ? static_cast<std::uint64_t>(-(n + 1)) + 1
                                       : static_cast<std::uint64_t>(n);
  if (negative == n_negative) {
    // Same sign: add magnitudes.
    std::size_t i = digits.size();
    // The carry starts as the whole addend and gives up one decimal digit per place. "995" plus 7
    // writes 2, 0, 0 from the right, then the carry left over grows the string by a leading digit:
    // "1002".
    std::uint64_t carry = magnitude;
    while (carry != 0) {
      if (i == 0) {
        digits.insert(digits.begin(), '0');
        i = 1;
      }
      --i;
      const std::uint64_t v = static_cast<std::uint64_t>(digits[i] - '0') + carry % 10;
      carry /= 10;
      digits[i] = static_cast<char>('0' + v % 10);
      carry += v / 10;
    }
    return negative ? "-" + digits : digits;
  }
  // Opposite signs: the digit string is at least 1e36, far above any n, so
  // subtract the magnitude from it.
  std::size_t i = digits.size();
  // Schoolbook subtraction from the right: "1000" minus 1 turns into "0999", and the leading zero
  // is stripped below. It relies on the digit string being the larger number, since a borrow left
  // over at the front would be lost.
  std::uint64_t borrow_in = magnitude;
  int borrow = 0;
  while (i > 0 && (borrow_in != 0 || borrow != 0)) {
    --i;
    int d = (digits[i] - '0') - static_cast<int>(borrow_in % 10) - borrow;
    borrow_in /= 10;
    borrow = 0;
    if (d < 0) {
      d += 10;
      borrow = 1;
    }
    digits[i] = static_cast<char>('0' + d);
  }
  const std::size_t first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? "0" : digits.substr(first);
  return negative && digits != "0" ? "-" + digits : digits;
}

// The magnitude is taken in the unsigned type, again by way of value + 1, so the smallest value
// does not overflow. Digits are filled in from the end of the buffer, and the do-while makes zero
// come out as "0". 39 digits and a sign fit in 48 characters.
std::string int128_to_string(__int128 value) {
  const bool negative = value < 0;
  unsigned __int128 u = negative ? static_cast<unsigned __int128>(-(value + 1)) + 1
                                 : static_cast<unsigned __int128>(value);
  char buf[48];
  std::size_t i = sizeof buf;
  do {
    buf[--i] = static_cast<char>('0' + static_cast<int>(u % 10));
    u /= 10;
  } while (u != 0);
  if (negative) buf[--i] = '-';
  return std::string(buf + i, sizeof buf - i);
}

// Only U+0020 counts as a space here. The matrix uses this to skip text elements for blank runs,
// whose background is drawn separately as a rectangle.
bool has_non_space(std::string_view text) {
  return text.find_first_not_of(' ') != std::string_view::npos;
}

}  // namespace

// The result is a template, not finished SVG: a field name in single braces is filled in later,
// and a brace meant for the CSS is doubled. font_base is joined directly to the path that follows
// it, so it has to end with its own separator, and a brace in it would become template syntax.
std::string svg_template(std::string_view font_base) {
  const std::string base(font_base);
  std::string t;
  t.reserve(1700);
  t += "<svg class=\"vorn-terminal\" viewBox=\"0 0 {width} {height}\" xmlns=\"http://www.w3.org/2000/svg\">\n";
  t += "    <style>\n";
  t += "\n";
  const char* weights[2][4] = {{"Regular", "normal", "400", ""}, {"Bold", "bold", "700", ""}};
  // Emits one @font-face block per weight, trying the locally installed font before the two
  // downloads.
  for (const auto& w : weights) {
    const std::string name = w[0];
    t += "    @font-face {{\n";
    t += "        font-family: \"Fira Code\";\n";
    t += "        src: local(\"FiraCode-" + name + "\"),\n";
    t += "                url(\"" + base + "ajax/libs/firacode/6.2.0/woff2/FiraCode-" + name +
         ".woff2\") format(\"woff2\"),\n";
    t += "                url(\"" + base + "ajax/libs/firacode/6.2.0/woff/FiraCode-" + name +
         ".woff\") format(\"woff\");\n";
    t += std::string("        font-style: ") + w[1] + ";\n";
    t += std::string("        font-weight: ") + w[2] + ";\n";
    t += "    }}\n";
  }
  t += "\n";
  t += "    .{unique_id}-matrix {{\n";
  t += "        font-family: Fira Code, monospace;\n";
  t += "        font-size: {char_height}px;\n";
  t += "        line-height: {line_height}px;\n";
  t += "        font-variant-east-asian: full-width;\n";
  t += "    }}\n";
  t += "\n";
  t += "    .{unique_id}-title {{\n";
  t += "        font-size: 18px;\n";
  t += "        font-weight: bold;\n";
  t += "        font-family: arial;\n";
  t += "    }}\n";
  t += "\n";
  t += "    {styles}\n";
  t += "    </style>\n";
  t += "\n";
  t += "    <defs>\n";
  t += "    <clipPath id=\"{unique_id}-clip-terminal\">\n";
  t += "      <rect x=\"0\" y=\"0\" width=\"{terminal_width}\" height=\"{terminal_height}\" />\n";
  t += "    </clipPath>\n";
  t += "    {lines}\n";
  t += "    </defs>\n";
  t += "\n";
  t += "    {chrome}\n";
  t += "    <g transform=\"translate({terminal_x}, {terminal_y})\" clip-path=\"url(#{unique_id}-clip-terminal)\">\n";
  t += "    {backgrounds}\n";
  t += "    <g class=\"{unique_id}-matrix\">\n";
  t += "    {matrix}\n";
  t += "    </g>\n";
  t += "    </g>\n";
  t += "</svg>\n";
  return t;
}

// Built on the first call and kept for the rest of the program, so the returned view does not
// dangle.
std::string_view builtin_template() {
  static const std::string builtin = svg_template();
  return builtin;
}

// The id is written unescaped into class selectors, id attributes and url(#...) references, so a
// quote, space, bracket or brace in it would break the document. An empty id is refused too.
bool is_valid_unique_id(std::string_view id) {
  if (id.empty()) return false;
  for (const char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Whether XML 1.0 allows the code point in a document: tab, line feed,
// carriage return, and the rest from U+0020 on but U+FFFE and U+FFFF.
bool xml_allows(char32_t c) { return c >= 0x20 ? c != 0xFFFE && c != 0xFFFF : c == '\t' || c == '\n' || c == '\r'; }

// Whether `text` is UTF-8 of characters XML allows (a document with any other
// byte is not well-formed).
bool xml_clean(std::string_view text) {
  // Tracks whether a byte of 0x80 or above was seen, so that plain ASCII skips the UTF-8
  // validation and the two searches below. Those searches look for the encoded forms of U+FFFE and
  // U+FFFF, which are valid UTF-8 but forbidden in XML.
  bool ascii = true;
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return false;
    ascii = ascii && b < 0x80;
  }
  return ascii || (utf8::is_valid(text) && text.find("\xEF\xBF\xBE") == std::string_view::npos &&
                   text.find("\xEF\xBF\xBF") == std::string_view::npos);
}

// `text` with what XML forbids made visible: a control as its Control
// Pictures symbol (U+2400 + code), a malformed byte, U+FFFE or U+FFFF as U+FFFD.
std::string xml_visible(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t n = utf8::scan(text, i, c);
    // A length of 0 means malformed input at i. Stepping a single byte keeps the loop moving and
    // lets decoding pick up again at the next good character.
    if (n == 0) {
      utf8::append(out, utf8::REPLACEMENT);
      ++i;
      continue;
    }
    if (xml_allows(c)) out.append(text.substr(i, n));
    else utf8::append(out, c < 0x20 ? 0x2400 + c : utf8::REPLACEMENT);
    i += n;
  }
  return out;
}

std::string escape_text(std::string_view given) {
  // What XML forbids made visible first, so the document stays well-formed.
  std::string visible;
  std::string_view text = given;
  // `text` is only a view, so the repaired string has to live in `visible`, outside this
  // statement, until the function returns.
  if (!xml_clean(text)) text = visible = xml_visible(given);
  // The HTML escapes, and every space as a non-breaking one so that runs of
  // spaces keep their width in SVG text.
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t space = text.find(' ', start);
    // The pieces between spaces are escaped one at a time and the entity is added afterwards, so
    // its own ampersand is not escaped again: "a  b" becomes "a&#160;&#160;b". After the last
    // space the length is clamped to the end of the text.
    out += export_::escape_html(text.substr(start, space - start));
    if (space == std::string_view::npos) break;
    out += "&#160;";
    start = space + 1;
  }
  return out;
}

std::string py_non_finite(double x) {
  if (std::isnan(x)) return "nan";
  return x > 0 ? "inf" : "-inf";
}

// Splits "1.5e-07" into "1.5" and -7. Without an exponent, or with one that is malformed or does
// not fit in 32 bits, the whole text comes back with exponent 0. The returned view points into
// `text`, which must outlive it.
std::pair<std::string_view, std::int32_t> split_exp(std::string_view text) {
  const std::size_t e = text.find('e');
  if (e == std::string_view::npos) return {text, 0};
  const std::string_view digits = text.substr(e + 1);
  std::size_t i = 0;
  bool negative = false;
  if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) {
    negative = digits[i] == '-';
    ++i;
  }
  if (i == digits.size()) return {text, 0};
  std::int64_t value = 0;
  for (; i < digits.size(); ++i) {
    const char c = digits[i];
    if (c < '0' || c > '9') return {text, 0};
    value = value * 10 + (c - '0');
    // Stopping here keeps `value` from overflowing on a long run of digits. One more than
    // INT32_MAX is let through because it is a valid magnitude for a negative exponent; the range
    // check after the loop settles the sign.
    if (value > static_cast<std::int64_t>(INT32_MAX) + 1) return {text, 0};
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return {text, 0};
  return {text.substr(0, e), static_cast<std::int32_t>(value)};
}

std::string strip_fraction_zeros(std::string_view text) {
  // Without a point the zeros are significant: "100" must stay as it is, while "12.500" becomes
  // "12.5" and "3.000" becomes "3".
  if (text.find('.') == std::string_view::npos) return std::string(text);
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == '0') --end;
  if (end > 0 && text[end - 1] == '.') --end;
  return std::string(text.substr(0, end));
}

// Six significant digits in the manner of printf's %g. Negative zero keeps its sign.
std::string fmt_g(double x) {
  if (x == 0.0) return std::signbit(x) ? "-0" : "0";
  if (!std::isfinite(x)) return py_non_finite(x);
  // The exponent is read from the already rounded text, so a value that rounds up to the next
  // power of ten is classed by its rounded form: 999999.5 gives "1e+06".
  const std::string sci = fmt::format("{:.5e}", x);
  const auto [mantissa, e] = split_exp(sci);
  if (e < -4 || e >= 6) {
    const int magnitude = e < 0 ? -e : e;
    return strip_fraction_zeros(mantissa) + "e" + (e < 0 ? "-" : "+") +
           fmt::format("{:02}", magnitude);
  }
  // 5 - e decimals leave six significant digits in fixed notation: 24.65 has e = 1, is printed as
  // "24.6500" and is stripped to "24.65". With e from -4 to 5 the precision stays between 0 and 9.
  return strip_fraction_zeros(fmt::format("{:.{}f}", x, 5 - e));
}

std::string fmt_str(double x) {
  if (!std::isfinite(x)) return py_non_finite(x);
  return pyformat::float_repr(x);
}

// Truncates x toward zero and adds n exactly: 2.9 and 2 give "4". Below 1e36 the sum fits easily
// in 128 bits; beyond that it is done on the decimal digits. x must be finite, which write_svg
// checks before calling.
std::string py_int_plus(double x, std::int64_t n) {
  const double t = std::trunc(x);
  if (std::fabs(t) < 1e36) {
    const __int128 v = static_cast<__int128>(t) + n;
    return int128_to_string(v);
  }
  return add_small(integral_digits(std::fabs(t)), t < 0, n);
}

namespace {

// The record's lines as the picture draws them, each handed to `on_line`
// with the style numbers of its first segments (the others, padding and the
// newline segment, are unstyled): the text of each segment
// cut at line feeds, every line then cut or padded to `width` cells
// (Segment::adjust_line_length; the padding is unstyled) and, when a line
// feed ended it, closed by the newline segment. The segments of a line past
// the one that goes beyond the width are not gathered: the cut drops them.
template <typename OnLine>
void for_each_line(const export_::Record& record, std::size_t width, OnLine&& on_line) {
  Line line;
  std::vector<std::uint32_t> styles;
  std::size_t cells = 0;
  // Set once the gathered segments are wider than `width`; from then until the next line feed,
  // text is skipped rather than stored.
  bool full = false;
  std::string text;
  std::uint32_t style = 0;
  std::size_t y = 0;
  const auto end_piece = [&] {
    if (text.empty()) return;
    if (!full) {
      // The segment that crosses the limit is still kept, as the later cut needs it to fill the
      // line. With a width of 10 and pieces of 6 cells, the second takes the count to 12 and is
      // kept, and the third is dropped.
      cells += cells::cell_len(text);
      full = cells > width;
      line.emplace_back(std::move(text));
      styles.push_back(style);
    }
    // Also needed after the move above, which leaves the string in an unspecified state.
    text.clear();
  };
  const auto end_line = [&](bool newline) {
    Line adjusted = Segment::adjust_line_length(line, width);
    // A cut line keeps a prefix of the segments; the padding and the newline
    // segment are unstyled.
    if (adjusted.size() < styles.size()) styles.resize(adjusted.size());
    if (newline) adjusted.push_back(Segment::line());
    on_line(y++, adjusted, styles);
    line.clear();
    styles.clear();
    cells = 0;
    full = false;
  };
  export_::Record::Reader reader(record);
  export_::Record::Piece piece;
  while (reader.next(piece)) {
    // A piece that does not start a segment continues the pending text, so a segment delivered in
    // several pieces is measured and drawn as one. The pending text has to be closed before
    // `style` changes, because end_piece records the current style with it.
    if (piece.starts || piece.kind == export_::Record::Kind::Control) {
      end_piece();
      style = piece.style;
    }
    if (piece.kind == export_::Record::Kind::Spaces) {
      if (!full) text.append(piece.spaces, ' ');
      continue;
    }
    std::string_view rest = piece.text;
    for (std::size_t nl = rest.find('\n'); nl != std::string_view::npos; nl = rest.find('\n')) {
      if (!full) text.append(rest.substr(0, nl));
      // The order matters: the text before the line feed must join the line before the line is
      // closed. `style` stays as it is, so the rest of the piece carries on in the same look on
      // the next line.
      end_piece();
      end_line(true);
      rest.remove_prefix(nl + 1);
    }
    if (!full) text.append(rest);
  }
  end_piece();
  // Only an unfinished line with content is handed out here, so "a\n" gives one line and not two,
  // while "a\n\nb" gives three because a line feed closes even an empty line.
  if (!line.empty()) end_line(false);
}

// What the picture draws of a style over text with ink or without: the
// number of the class of its readable style.
class SvgLooks {
 public:
  // The caches are sized from the record's style count and indexed by style number, so the record
  // must be complete by now. Record and theme are held by reference and must outlive this object.
  SvgLooks(const export_::Record& record, const TerminalTheme& theme)
      : record_(record), theme_(theme), numbers_(record.style_count()), backgrounds_(record.style_count()) {}

  std::size_t number(std::uint32_t style, bool ink) {
    std::size_t& number = numbers_[style][ink ? 1 : 0];
    // 0 means not worked out yet, which relies on class numbers starting at 1, as the rules
    // written by write_svg do. Ink is part of the cache key because only text with ink has its
    // style adjusted for readability.
    if (number == 0) {
      const Style& base = record_.style(style);
      const std::optional<Style> readable =
          ink ? export_::readable_style(base, theme_, export_::Page::Svg) : std::nullopt;
      number = table_.number((readable ? *readable : base).get_svg_style(theme_));
    }
    return number;
  }
  // The colour of the rectangle behind text of the style, as "#rrggbb", or
  // empty for none.
  const std::string& background(std::uint32_t style) {
    auto& [known, hex] = backgrounds_[style];
    // A separate flag is needed because an empty string is itself a valid answer: no rectangle.
    if (!known) {
      known = true;
      const Style& s = record_.style(style);
      std::optional<ColorTriplet> background;
      // Reverse swaps the colours, so the foreground becomes the rectangle's colour, with the
      // theme's foreground standing in when none is set. Without reverse, a default background
      // gets no rectangle and the window's own fill shows through.
      if (s.is_on(Attr::Reverse)) {
        background = s.color() ? theme_.resolve(*s.color(), true) : theme_.foreground_color;
      } else if (s.bgcolor() != nullptr && s.bgcolor()->kind != ColorType::Default) {
        background = theme_.resolve(*s.bgcolor(), false);
      }
      if (background) hex = background->hex();
    }
    return hex;
  }
  const export_::ClassTable& table() const { return table_; }

 private:
  const export_::Record& record_;
  const TerminalTheme& theme_;
  std::vector<std::array<std::size_t, 2>> numbers_;
  std::vector<std::pair<bool, std::string>> backgrounds_;
  export_::ClassTable table_;
};

// fmt_g of whole multiples of a step, each worked out once for the counts
// a line holds.
class Multiples {
 public:
  explicit Multiples(double step) : step_(step) {}
  // The reference is good only until the next call: counts from KEPT on share one scratch string,
  // and growing the table can move the stored ones. Callers write the text out before asking
  // again. With a step of 12.2, a count of 5 gives "61".
  const std::string& of(std::size_t count) {
    if (count >= KEPT) {
      scratch_ = fmt_g(static_cast<double>(count) * step_);
      return scratch_;
    }
    if (count >= known_.size()) known_.resize(count + 1);
    std::optional<std::string>& slot = known_[count];
    if (!slot) slot = fmt_g(static_cast<double>(count) * step_);
    return *slot;
  }

 private:
  static constexpr std::size_t KEPT = 4096;
  double step_;
  std::vector<std::optional<std::string>> known_;
  std::string scratch_;
};

// A template part's field is an index into this list. The first twelve must stay in the same order
// as `values` in write_svg, and the last three must match SvgField, whose content is generated
// while writing.
constexpr std::string_view SVG_FIELDS[] = {
    "unique_id", "char_width", "char_height", "line_height", "terminal_width", "terminal_height", "width", "height",
    "terminal_x", "terminal_y", "styles", "chrome", "backgrounds", "matrix", "lines"};
enum SvgField : std::size_t { BACKGROUNDS = 12, MATRIX = 13, LINES = 14 };

}  // namespace

Result<Unit, ExportFormatError> write_svg(const export_::Record& record, const TerminalTheme& theme,
                                          std::string_view title, double font_aspect_ratio,
                                          std::string_view unique_id, std::size_t width,
                                          std::string_view code_format, export_::PageSink& sink) {
  // An export is laid out in the standard widths, whatever terminal the
  // running thread measures for.
  const cells::ProfileScope widths(cells::WidthProfile::Standard);
  // Every check that can return an error comes before the page writer is created, so a rejected
  // call has sent nothing to the sink.
  if (!is_valid_unique_id(unique_id)) {
    return err(ExportFormatError{"unique_id must match [A-Za-z0-9_-]+"});
  }
  const double char_width = CHAR_HEIGHT * font_aspect_ratio;
  // Rounded up to whole units: at an aspect ratio of 0.61 a cell is 12.2 wide, so 81 cells take
  // 988.2, and the padding brings that to 1004.2 and the frame to 1005.
  const double frame_width = std::ceil(static_cast<double>(width) * char_width + PADDING_WIDTH);
  if (std::isnan(frame_width)) return err(ExportFormatError{"cannot convert float NaN to integer"});
  if (std::isinf(frame_width)) {
    return err(ExportFormatError{"cannot convert float infinity to integer"});
  }
  auto parts = export_::parse_template(code_format, SVG_FIELDS);
  if (!parts) return err(std::move(parts).error());

  const std::string id(unique_id);
  SvgLooks looks(record, theme);
  // The classes are numbered in the order the matrix uses them, and the
  // lines counted, before anything is written.
  std::size_t line_count = 0;
  // This pass must ask for the same style and ink pairs as the matrix does later, since a class
  // first numbered after the rules are written would have no rule. It numbers blank segments too.
  // A segment beyond the style list counts as style 0.
  for_each_line(record, width, [&](std::size_t, const Line& line, const std::vector<std::uint32_t>& styles) {
    ++line_count;
    for (std::size_t i = 0; i < line.size(); ++i)
      looks.number(i < styles.size() ? styles[i] : 0, export_::has_ink(line[i].text));
  });

  std::string styles;
  const std::vector<std::string>& rules = looks.table().rules();
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (!styles.empty()) styles.push_back('\n');
    // Single braces are right here, unlike in the template, because this text is inserted as a
    // value and not parsed for fields.
    styles += "." + id + "-r" + std::to_string(i + 1) + " { " + rules[i] + " }";
  }

  // An empty record is given the height of one row, 24.4, the same as a record of one line. Three
  // lines give 73.2.
  const std::size_t last = line_count == 0 ? 0 : line_count - 1;
  const double text_height = static_cast<double>(last + 1) * LINE_HEIGHT;

  // The frame starts at 1,1 and the document is 2 larger than the frame in both directions, which
  // leaves room for the stroke on all sides.
  std::string chrome = "<rect fill=\"" + theme.background_color.hex() +
                       "\" stroke=\"rgba(255,255,255,0.35)\" stroke-width=\"1\" x=\"1\" y=\"1\" width=\"" +
                       py_int_plus(frame_width, 0) + "\" height=\"" +
                       fmt_g(text_height + PADDING_HEIGHT) + "\" rx=\"8\"/>";
  if (!title.empty()) {
    chrome += "<text class=\"" + id + "-title\" fill=\"" + theme.foreground_color.hex() +
              "\" text-anchor=\"middle\" x=\"" + py_int_plus(std::floor(frame_width * 0.5), 0) +
              "\" y=\"27\">" + escape_text(title) + "</text>";
  }
  chrome += WINDOW_BUTTONS;

  const std::string char_width_text = fmt_str(char_width);
  const std::string line_height_text = fmt_str(LINE_HEIGHT);
  const std::string terminal_width = fmt_str(char_width * static_cast<double>(width) - 1);
  const std::string terminal_height = fmt_str(text_height - 1);
  const std::string doc_width = py_int_plus(frame_width, 2);
  const std::string doc_height = fmt_str(text_height + PADDING_HEIGHT + 2);
  // Indexed by field number, so the order follows SVG_FIELDS. The literal "20" is CHAR_HEIGHT and
  // has to change with it. The entries are views of the strings above, which live until the
  // function returns.
  const std::string_view values[] = {
      id, char_width_text, "20", line_height_text, terminal_width, terminal_height, doc_width, doc_height,
      "9", "41", styles, chrome};

  export_::PageWriter out(sink);
  // Positions and widths are multiples of the cell width, and each line's
  // rows are shared by its runs: each is formatted once.
  Multiples cells_wide(char_width);
  const std::string rect_height = fmt_g(RECT_HEIGHT);
  const auto backgrounds = [&](std::size_t y, const Line& line, const std::vector<std::uint32_t>& styles) {
    std::size_t x = 0;
    std::string top;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const std::size_t cells = cells::cell_len(line[i].text);
      const std::string& background = looks.background(i < styles.size() ? styles[i] : 0);
      if (!background.empty()) {
        // Formatted at the first rectangle of the line and reused for the rest, so a line without
        // backgrounds costs nothing. Row 2 gives 48.8 + 1.5 = 50.3.
        if (top.empty()) top = fmt_g(static_cast<double>(y) * LINE_HEIGHT + RECT_OFFSET);
        out.put("<rect fill=\"");
        out.put(background);
        out.put("\" x=\"");
        out.put(cells_wide.of(x));
        out.put("\" y=\"");
        out.put(top);
        out.put("\" width=\"");
        out.put(cells_wide.of(cells));
        out.put("\" height=\"");
        out.put(rect_height);
        out.put("\" shape-rendering=\"crispEdges\"/>");
      }
      // Advances for segments without a rectangle as well, or everything after them would shift
      // left.
      x += cells;
    }
  };
  const auto matrix = [&](std::size_t y, const Line& line, const std::vector<std::uint32_t>& styles) {
    std::size_t x = 0;
    std::string baseline;
    const std::string line_number = std::to_string(y);
    for (std::size_t i = 0; i < line.size(); ++i) {
      const std::string& text = line[i].text;
      const std::size_t cells = cells::cell_len(text);
      if (has_non_space(text)) {
        const std::size_t number = looks.number(i < styles.size() ? styles[i] : 0, export_::has_ink(text));
        if (baseline.empty()) baseline = fmt_g(static_cast<double>(y) * LINE_HEIGHT + BASELINE);
        // The text spans the cells it takes: a wide character two of them.
        out.put("<text class=\"");
        out.put(id);
        out.put("-r");
        out.put(std::to_string(number));
        out.put("\" x=\"");
        out.put(cells_wide.of(x));
        out.put("\" y=\"");
        out.put(baseline);
        out.put("\" textLength=\"");
        out.put(cells_wide.of(cells));
        // Refers to the clipPath of the same row written for the lines field, so both places must
        // build the id in the same way.
        out.put("\" clip-path=\"url(#");
        out.put(id);
        out.put("-line-");
        out.put(line_number);
        out.put(")\">");
        out.put(escape_text(text));
        out.put("</text>");
      }
      x += cells;
    }
  };
  // Output follows the template's order. Each generated field reads the record from the start
  // again, so the fields may come in another order, be repeated or be left out.
  for (const export_::TemplatePart& part : *parts) {
    if (part.field == export_::TemplatePart::LITERAL) {
      out.put(part.literal);
    } else if (part.field == BACKGROUNDS) {
      for_each_line(record, width, backgrounds);
    } else if (part.field == MATRIX) {
      for_each_line(record, width, matrix);
    } else if (part.field == LINES) {
      const std::string clip_width = fmt_g(static_cast<double>(width) * char_width);
      for (std::size_t y = 0; y < line_count; ++y) {
        if (y > 0) out.put("\n");
        out.put("<clipPath id=\"");
        out.put(id);
        out.put("-line-");
        out.put(std::to_string(y));
        out.put("\">\n    <rect x=\"0\" y=\"");
        out.put(fmt_g(static_cast<double>(y) * LINE_HEIGHT + RECT_OFFSET));
        out.put("\" width=\"");
        out.put(clip_width);
        out.put("\" height=\"");
        out.put(rect_height);
        out.put("\"/>\n            </clipPath>");
      }
    } else {
      out.put(values[part.field]);
    }
  }
  // Hands on what the writer still holds before success is reported.
  out.flush();
  return Unit{};
}

Result<std::string, ExportFormatError> export_svg_with(std::span<const Segment> segments,
                                                       const TerminalTheme& theme,
                                                       std::string_view title,
                                                       double font_aspect_ratio,
                                                       std::string_view unique_id,
                                                       std::size_t width,
                                                       std::string_view code_format) {
  // Set here as well as in write_svg, so that the standard widths are already in force while the
  // record takes in the segments.
  const cells::ProfileScope widths(cells::WidthProfile::Standard);
  export_::Record record;
  record.add(segments);
  std::string document;
  export_::StringPageSink sink(document);
  auto written = write_svg(record, theme, title, font_aspect_ratio, unique_id, width, code_format, sink);
  // On failure the string is dropped and the caller gets only the error.
  if (!written) return err(std::move(written).error());
  return document;
}

Result<std::string, ExportFormatError> export_svg(std::span<const Segment> segments,
                                                  const TerminalTheme& theme,
                                                  std::string_view title,
                                                  std::string_view unique_id, std::size_t width) {
  return export_svg_with(segments, theme, title, 0.61, unique_id, width, builtin_template());
}

}  // namespace vorn::svg
