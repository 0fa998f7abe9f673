#include "vorn_ext/unicode_inspect.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/unicode_graphemes.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn_ext/detail/themed.h"
#include "vorn_ext/detail/utf8_subpart.h"

namespace vorn_ext::unicode_inspect {

namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_combining(char32_t c) {
  return (c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

std::u32string code_points_of(std::string_view text) {
  std::u32string out;
  char32_t c;
  for (std::size_t i = 0; i < text.size();) {
    i += vorn::utf8::decode(text, i, c);
    out.push_back(c);
  }
  return out;
}

std::string hex_escape(char32_t c) { return fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c)); }

std::string plural(std::size_t n, std::string_view noun) { return fmt::format("{} {}{}", n, noun, n == 1 ? "" : "s"); }


Summary summarise(std::size_t bytes, const std::vector<Cluster>& clusters) {
  Summary s;
  s.bytes = bytes;
  for (const Cluster& c : clusters) {
    if (c.text) {
      s.code_points += vorn::utf8::char_count(*c.text);
      s.graphemes += 1;
      s.cells += c.width;
    } else {
      s.invalid += 1;
    }
  }
  return s;
}

}  // namespace

std::string_view label(Kind kind) {
  static constexpr std::array<std::string_view, 11> LABELS = {
      "control", "whitespace", "combining", "zero-width", "variation selector", "emoji",
      "wide",    "ascii",      "other",     "invalid",    "bidi"};
  return LABELS[static_cast<std::size_t>(kind)];
}

bool is_bidi(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::optional<std::string> control_picture(char32_t c, bool ascii) {
  std::string out;
  if (c < 0x20) {
    if (ascii) {
      out = {'^', static_cast<char>(c + 64)};
    } else {
      vorn::utf8::append(out, 0x2400 + c);
    }
    return out;
  }
  if (c == 0x7F) {
    if (ascii) return std::string("^?");
    vorn::utf8::append(out, 0x2421);
    return out;
  }
  if (c >= 0x80 && c <= 0x9F) return hex_escape(c);
  return std::nullopt;
}

Kind classify(std::string_view text, std::size_t width) {
  const std::u32string cps = code_points_of(text);
  if (cps.empty()) return Kind::Other;
  if (std::all_of(cps.begin(), cps.end(), is_control)) return Kind::Control;  // one control, or CR LF
  if (cps.size() == 1 && is_bidi(cps[0])) return Kind::Bidi;
  auto any = [&](auto pred) {
    for (char32_t c : cps)
      if (pred(c)) return true;
    return false;
  };
  if (any([](char32_t c) {
        return (c >= 0x2600 && c <= 0x26FF) || (c >= 0x2700 && c <= 0x27BF) || (c >= 0x1F000 && c <= 0x1F64F) ||
               (c >= 0x1F680 && c <= 0x1F6FF) || (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x1FA70 && c <= 0x1FAFF);
      }))
    return Kind::Emoji;
  if (any(is_combining)) return Kind::Combining;
  if (any([](char32_t c) { return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF); }))
    return Kind::VariationSelector;
  if (any([](char32_t c) { return c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 || c == 0xFEFF; }))
    return Kind::ZeroWidth;
  if (cps.size() == 1 &&
      ((cps[0] >= 0x09 && cps[0] <= 0x0D) || cps[0] == 0x20 || (cps[0] >= 0x85 && vorn::utf8::is_unicode_space(cps[0]))))
    return Kind::Whitespace;
  if (width == 2) return Kind::Wide;
  for (char ch : text)
    if (static_cast<unsigned char>(ch) >= 0x80) return Kind::Other;
  return Kind::Ascii;
}

Cluster cluster(std::string_view text, std::size_t start, std::size_t end, std::size_t base) {
  Cluster c;
  const std::string_view piece = text.substr(start, end - start);
  c.bytes = std::string(piece);
  c.text = std::string(piece);
  c.offset = start + base;
  c.width = vorn::cells::cell_len(piece);
  c.kind = classify(piece, c.width);
  return c;
}

void push_clusters(std::vector<Cluster>& clusters, std::string_view text, std::size_t base) {
  // Extended grapheme clusters: controls and the bidirectional formatting
  // characters (Control in the break rules) come out on their own, but for
  // CR LF, which is one cluster.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = vorn::unicode_graphemes::next_boundary(text, start);
    clusters.push_back(cluster(text, start, end, base));
    start = end;
  }
}

std::string Cluster::code_points() const {
  if (!text) return "-";
  std::string out;
  for (char32_t c : code_points_of(*text)) {
    if (!out.empty()) out.push_back(' ');
    out += fmt::format("U+{:04X}", static_cast<unsigned>(c));
  }
  return out;
}

std::string Cluster::hex() const {
  std::string out;
  for (char b : bytes) {
    if (!out.empty()) out.push_back(' ');
    out += fmt::format("{:02x}", static_cast<unsigned char>(b));
  }
  return out;
}

std::string Cluster::escape() const {
  std::string out;
  if (!text) {
    for (char b : bytes) out += fmt::format("\\x{:02x}", static_cast<unsigned char>(b));
    return out;
  }
  for (char32_t c : code_points_of(*text)) {
    if (c == '\\') out += "\\\\";
    else if (c >= 0x20 && c <= 0x7E) out.push_back(static_cast<char>(c));
    else out += hex_escape(c);
  }
  return out;
}

std::string Cluster::display(bool ascii) const {
  if (!text) return ascii ? "?" : "\xef\xbf\xbd";
  const std::u32string cps = code_points_of(*text);
  if (kind == Kind::Control) {
    std::string out;  // each control's picture (CR LF shows as two)
    for (char32_t c : cps) out += control_picture(c, ascii).value_or("");
    return out;
  }
  if (kind == Kind::Bidi && !cps.empty()) return hex_escape(cps[0]);
  if (ascii) {
    for (char ch : *text)
      if (static_cast<unsigned char>(ch) >= 0x80) return ".";
    return *text;
  }
  if (width == 0) {
    if (!cps.empty() && is_combining(cps[0])) return "\u25cc" + *text;
    return "";
  }
  return *text;
}

std::string Summary::line() const {
  return fmt::format("{}, {}, {}, {}, {}", plural(bytes, "byte"), plural(code_points, "code point"),
                     plural(graphemes, "grapheme"), plural(cells, "cell"), plural(invalid, "invalid sequence"));
}

UnicodeView UnicodeView::from_str(std::string_view text) {
  UnicodeView v;
  push_clusters(v.clusters, text, 0);
  v.summary = summarise(text.size(), v.clusters);
  return v;
}

UnicodeView UnicodeView::from_bytes(std::string_view bytes) {
  UnicodeView v;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t valid = pos;
    char32_t c;
    while (valid < bytes.size()) {
      const std::size_t n = vorn::utf8::scan(bytes, valid, c);
      if (n == 0) break;
      valid += n;
    }
    push_clusters(v.clusters, bytes.substr(pos, valid - pos), pos);
    if (valid == bytes.size()) break;
    const std::size_t n = detail::maximal_subpart(bytes, valid);
    Cluster bad;
    bad.bytes = std::string(bytes.substr(valid, n));
    bad.offset = valid;
    bad.kind = Kind::Invalid;
    v.clusters.push_back(std::move(bad));
    pos = valid + n;
  }
  v.summary = summarise(bytes.size(), v.clusters);
  return v;
}

// ---- View ----

namespace {

struct Styles {
  vorn::Style offset, kind, error, summary;
  explicit Styles(const vorn::Console& console)
      : offset(detail::themed_style(console, "unicode.offset", "cyan")),
        kind(detail::themed_style(console, "unicode.kind", "magenta")),
        error(detail::themed_style(console, "unicode.error", "bold red")),
        summary(detail::themed_style(console, "unicode.summary", "dim")) {}
};

vorn::Text styled(std::string_view text, const vorn::Style& style) {
  vorn::Text t;
  if (style.is_null()) t.append(text);
  else t.append(text, vorn::StyleType(style));
  return t;
}

void add_column(vorn::Table& table, std::string_view header, vorn::Justify justify,
                std::optional<std::size_t> max_width = std::nullopt) {
  vorn::ColumnOptions o;
  o.overflow = vorn::Overflow::Fold;
  o.justify = justify;
  o.max_width = max_width;
  table.add_column_with(vorn::Cell(vorn::Text(std::string(header))), o);
}

// Appends `text` on a new line.
void append_line(std::vector<vorn::Segment>& out, vorn::Text text, const vorn::Console& console,
                 const vorn::ConsoleOptions& options) {
  if (!out.empty() && (out.back().text.empty() || out.back().text.back() != '\n')) out.push_back(vorn::Segment::line());
  for (vorn::Segment& s : vorn::text_render::render(text, console, options)) out.push_back(std::move(s));
}

}  // namespace

vorn::Table UnicodeView::table(const vorn::Console& console, bool compact) const {
  const bool ascii = console.ascii_only();
  const Styles st(console);
  vorn::Table t;
  using J = vorn::Justify;
  if (compact) {
    add_column(t, "Offset", J::Right);
    add_column(t, "Char", J::Left);
    add_column(t, "Details", J::Left);
  } else {
    add_column(t, "Offset", J::Right);
    add_column(t, "Char", J::Left);
    add_column(t, "Code points", J::Left, 14);
    add_column(t, "UTF-8", J::Left, 11);
    add_column(t, "Width", J::Right);
    add_column(t, "Escape", J::Left, 12);
    add_column(t, "Kind", J::Left);
  }
  const std::size_t rows = limit && *limit < clusters.size() ? *limit : clusters.size();
  for (std::size_t i = 0; i < rows; ++i) {
    const Cluster& c = clusters[i];
    const bool bad = !c.text;
    std::vector<vorn::Cell> cells;
    cells.emplace_back(styled(std::to_string(c.offset), st.offset));
    const vorn::Style plain;
    const vorn::Style& cell_style = bad ? st.error : plain;
    cells.emplace_back(styled(c.display(ascii), cell_style));
    if (compact) {
      vorn::Text details = styled(label(c.kind), bad ? st.error : st.kind);
      if (!bad) {
        details.append(fmt::format(", {} cell{}", c.width, c.width == 1 ? "" : "s"));
        details.append("\n" + c.code_points());
      }
      details.append(fmt::format("\n{}\n{}", c.hex(), c.escape()));
      cells.emplace_back(std::move(details));
    } else {
      cells.emplace_back(styled(c.code_points(), cell_style));
      cells.emplace_back(styled(c.hex(), cell_style));
      cells.emplace_back(styled(bad ? std::string("-") : std::to_string(c.width), cell_style));
      cells.emplace_back(styled(c.escape(), cell_style));
      cells.emplace_back(styled(label(c.kind), bad ? st.error : st.kind));
    }
    t.push_row(std::move(cells));
  }
  return t;
}

std::vector<vorn::Segment> UnicodeView::vorn_render(const vorn::Console& console,
                                                    const vorn::ConsoleOptions& options) const {
  const Styles st(console);
  const std::size_t w = options.max_width;
  std::vector<vorn::Segment> out;
  bool fits = false;
  if (w >= 80) {
    out = table(console, false).vorn_render(console, options);
    fits = true;
    for (const vorn::Line& line : vorn::Segment::split_lines(out))
      if (vorn::line_cell_length(line) > w) fits = false;
  }
  if (!fits) out = table(console, true).vorn_render(console, options);
  if (limit && clusters.size() > *limit) {
    const std::string more = fmt::format("{} {} more", console.ascii_only() ? "..." : "\u2026", clusters.size() - *limit);
    append_line(out, styled(more, st.summary), console, options);
  }
  append_line(out, styled(summary.line(), st.summary), console, options);
  while (!out.empty() && out.back().text == "\n") out.pop_back();
  return out;
}

}  // namespace vorn_ext::unicode_inspect
