// DOT attribute values: label escapes, shapes, arrow names and edge lengths.
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "vorn/markdown/scanners.h"
#include "vorn/utf8.h"
#include "vorn_diagram/dot.h"

namespace vorn_diagram::dot {

namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte characters pass
// through untouched.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// Works in one pass and never rereads what it has appended, so a node name that itself contains
// "\N" or "&amp;" is inserted literally.
std::string label_text(std::string_view value, const LabelContext& context) {
  std::string out;
  out.reserve(value.size());
  const bool edge = context.kind != LabelContext::EdgeKind::None;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // Named and numeric character references (`&amp;`, `&#945;`), as HTML
    // reads them; an unknown name stays as written.
    if (c == '&') {
      if (const std::size_t n = vorn::markdown::detail::match_entity(value, i, out)) {
        // The match has already been appended to out, and n is its length in the source. For
        // "&amp;" n is 5: four bytes are skipped here and the loop's step takes the fifth.
        i += n - 1;
        continue;
      }
    }
    // A backslash that is the last byte has nothing to escape and is kept.
    if (c != '\\' || i + 1 == value.size()) {
      out.push_back(c);
      continue;
    }
    // The escaped character is consumed here and so escapes the reference check above: "\&amp;"
    // yields the literal text "&amp;".
    const char e = value[++i];
    switch (e) {
      case 'N':
        // Without the matching context an escape yields its own letter, so "\N" outside a node
        // gives "N". The other name escapes follow the same rule.
        if (context.node) {
          out += *context.node;
        } else {
          out.push_back('N');
        }
        break;
      case 'G':
        if (context.graph) {
          out += *context.graph;
        } else {
          out.push_back('G');
        }
        break;
      case 'E':
        if (edge) {
          // With tail a and head b this gives "a->b" when directed and "a--b" when undirected.
          out += context.tail;
          out += context.kind == LabelContext::EdgeKind::Directed ? "->" : "--";
          out += context.head;
        } else {
          out.push_back('E');
        }
        break;
      case 'H':
        if (edge) {
          out += context.head;
        } else {
          out.push_back('H');
        }
        break;
      case 'T':
        if (edge) {
          out += context.tail;
        } else {
          out.push_back('T');
        }
        break;
      case 'n':
      case 'l':
      case 'r': out.push_back('\n'); break;
      default: out.push_back(e); break;  // a multi-byte character continues as copied bytes
    }
  }
  // Removes one line feed only: "a\l" gives "a", while "a\l\l" keeps one at the end.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The style is read as a comma-separated list with spaces trimmed around each piece, and only
// "rounded" matters. It decides just for shapes missing from the table: "box" with "filled,
// rounded" is Round, but "diamond" stays Rhombus.
graph::Shape shape(std::string_view shape_value, std::string_view style) {
  using graph::Shape;
  bool rounded = false;
  while (true) {
    const std::size_t comma = style.find(',');
    const std::string_view piece = vorn::utf8::trim_unicode_space(style.substr(0, comma));
    if (piece == "rounded") rounded = true;
    if (comma == std::string_view::npos) break;
    style.remove_prefix(comma + 1);
  }
  const std::string s = lower(shape_value);
  // Names here must be lower case, since the value is lowered before the comparison; "Mdiamond" is
  // found as "mdiamond".
  static const std::pair<std::string_view, Shape> TABLE[] = {
      {"egg", Shape::Round},          {"oval", Shape::Round},           {"ellipse", Shape::Round},
      {"tab", Shape::Subroutine},     {"box3d", Shape::Subroutine},     {"folder", Shape::Subroutine},
      {"component", Shape::Subroutine}, {"cylinder", Shape::Cylinder},  {"point", Shape::Circle},
      {"circle", Shape::Circle},      {"doublecircle", Shape::DoubleCircle},
      {"doubleoctagon", Shape::DoubleCircle}, {"tripleoctagon", Shape::DoubleCircle},
      {"cds", Shape::Asymmetric},     {"rarrow", Shape::Asymmetric},    {"larrow", Shape::Asymmetric},
      {"rpromoter", Shape::Asymmetric}, {"lpromoter", Shape::Asymmetric}, {"diamond", Shape::Rhombus},
      {"mdiamond", Shape::Rhombus},   {"hexagon", Shape::Hexagon},      {"octagon", Shape::Hexagon},
      {"septagon", Shape::Hexagon},   {"parallelogram", Shape::Parallelogram},
      {"trapezium", Shape::Trapezoid}, {"invtrapezium", Shape::TrapezoidAlt},
  };
  for (const auto& [name, value] : TABLE) {
    if (s == name) return value;
  }
  return rounded ? Shape::Round : Shape::Rect;
}

// Leading lower-case "o" letters are dropped first, so "odot" is compared as "dot". A capital "O"
// is not dropped, and "Odot" reaches the comparisons as "odot", which is why those spellings are
// listed too. Any name not listed, such as "vee", gives a plain Arrow.
graph::Head arrow(std::string_view name) {
  while (!name.empty() && name.front() == 'o') name.remove_prefix(1);
  if (name.empty()) return graph::Head::Arrow;
  const std::string s = lower(name);
  if (s == "none") return graph::Head::None;
  if (s == "dot" || s == "odot") return graph::Head::Circle;
  for (std::string_view cross : {"tee", "box", "obox", "crow", "diamond", "odiamond"}) {
    if (s == cross) return graph::Head::Cross;
  }
  return graph::Head::Arrow;
}

std::uint64_t min_length(std::string_view value) {
  // A decimal number with an optional sign, fraction and exponent, or the
  // words for infinity and not-a-number; nothing around it.
  std::string_view digits = value;
  // from_chars accepts a leading minus but no plus, so the plus is removed by hand. The second
  // sign check keeps "+-3" from then reading as -3.
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) return 1;
  }
  // from_chars would accept a not-a-number form with parentheses, such as "nan(1)"; the test
  // refuses it.
  if (digits.empty() || digits.find('(') != std::string_view::npos) return 1;
  double number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The whole value must be consumed, so "2x" counts as unreadable and gives 1.
  if (end != digits.data() + digits.size()) return 1;
  // from_chars leaves number unchanged when out of range, so strtod has to tell the two cases
  // apart: "1e999" ends as 10 and "1e-999" as 1.
  if (ec == std::errc::result_out_of_range) {
    // Too large gives an infinity, too small zero, as a full conversion does.
    const std::string copy(digits);
    number = std::strtod(copy.c_str(), nullptr);
  } else if (ec != std::errc()) {
    return 1;
  }
  // Not-a-number fails every comparison and needs its own test. Both bounds are applied before the
  // cast, which is undefined for values that do not fit: "2.9" gives 2, "-4" gives 1 and "inf"
  // gives 10.
  if (std::isnan(number) || number < 1.0) number = 1.0;
  if (number >= 10.0) return 10;
  return static_cast<std::uint64_t>(number);
}

}  // namespace vorn_diagram::dot
