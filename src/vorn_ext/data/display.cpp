/*
 * Turns document nodes into the text and styles that views show, and into JSON text. Scalars go
 * through scalar_text, whose result pairs the text with a style name, and style() later resolves
 * such a name against the console's theme. Containers are shortened to a count by summary, or
 * written out in full by copy_text and compact_json. view_lines is the last step for a view: it
 * cuts finished lines to the width and joins them into segments. The functions keep no state
 * between calls.
 */
#include "vorn_ext/data/display.h"

#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/pyformat.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/theme.h"
#include "vorn/utf8.h"

namespace vorn_ext::data {

namespace {

struct BuiltinStyle {
  std::string_view name;
  std::string_view definition;
};

// Fallbacks for style(), consulted only when the theme has no entry of that name. A name absent
// from both gives an empty style, so a new style name needs a row here to be visible under such a
// theme.
constexpr BuiltinStyle BUILTIN_STYLES[] = {
    {"data.match", "bold reverse yellow"},
    {"data.anchor", "dim cyan"},
    {"data.alias", "dim cyan"},
    {"data.attribute", "not italic yellow"},
    {"data.index", "dim"},
    {"data.comment", "dim"},
    {"data.path", "dim"},
    {"data.type", "dim italic"},
    {"data.summary", "dim"},
    {"data.null", "dim"},
    {"data.datetime", "magenta"},
    {"data.section", "bold"},
    {"data.added", "green"},
    {"data.removed", "red"},
    {"data.changed", "yellow"},
    {"json.key", "bold blue"},
    {"json.str", "not bold not italic green"},
    {"json.number", "bold not italic cyan"},
    {"json.bool_true", "italic bright_green"},
    {"json.bool_false", "italic bright_red"},
    {"json.null", "italic magenta"},
};

// Appends to `out` and calls itself for each child, so the stack depth follows the nesting of the
// document.
void write_compact(const Node& node, std::string& out) {
  switch (node.value.kind()) {
    case Value::Kind::Seq: {
      out.push_back('[');
      bool first = true;
      for (const Node& child : *node.value.as_seq()) {
        if (!first) out.push_back(',');
        first = false;
        write_compact(child, out);
      }
      out.push_back(']');
      return;
    }
    case Value::Kind::Map: {
      // Through to_json's rule for repeated keys: first place, last value.
      std::vector<std::pair<std::string_view, const Node*>> pairs;
      // Maps each key to its position in `pairs`, so a repeat overwrites the value in place: a=1,
      // b=2, a=3 is written as {"a":3,"b":2}. The views borrow the node's keys, which stay put
      // during the call.
      std::unordered_map<std::string_view, std::size_t> place;
      for (const auto& [k, child] : *node.value.as_map()) {
        auto [it, fresh] = place.emplace(k, pairs.size());
        if (fresh) {
          pairs.emplace_back(k, &child);
        } else {
          pairs[it->second].second = &child;
        }
      }
      out.push_back('{');
      bool first = true;
      for (const auto& [k, child] : pairs) {
        if (!first) out.push_back(',');
        first = false;
        out += vorn::json::quote_py(k, false);
        out.push_back(':');
        write_compact(*child, out);
      }
      out.push_back('}');
      return;
    }
    case Value::Kind::Str: out += vorn::json::quote_py(*node.value.as_str(), false); return;
    case Value::Kind::DateTime: out += vorn::json::quote_py(node.value.as_datetime()->text, false); return;
    case Value::Kind::Float:
      // JSON has no notation for NaN or infinity, so this test must come before the fall through
      // to scalar_text.
      if (!std::isfinite(*node.value.as_float())) {
        out += "null";
        return;
      }
      [[fallthrough]];
    default: out += scalar_text(node, false).text;
  }
}

}  // namespace

ScalarText scalar_text(const Value& value, bool quote) {
  switch (value.kind()) {
    case Value::Kind::Null: return {"null", "json.null"};
    case Value::Kind::Bool:
      return *value.as_bool() ? ScalarText{"true", "json.bool_true"} : ScalarText{"false", "json.bool_false"};
    case Value::Kind::Int: return {std::to_string(*value.as_int()), "json.number"};
    case Value::Kind::UInt: return {std::to_string(*value.as_uint()), "json.number"};
    case Value::Kind::Float: return {vorn::pyformat::float_repr(*value.as_float()), "json.number"};
    case Value::Kind::Str:
      return {quote ? quote_str(*value.as_str()) : escape_text(*value.as_str()), "json.str"};
    case Value::Kind::DateTime: return {value.as_datetime()->text.str(), "data.datetime"};
    case Value::Kind::Seq:
    case Value::Kind::Map: break;
  }
  return {"", "data.summary"};
}

ScalarText scalar_text(const Node& node, bool quote) {
  // The kept digits win over the double, which would lose them: 18446744073709551616 would
  // otherwise show in exponent form, rounded.
  if (node.value.kind() == Value::Kind::Float && node.meta->number_text) return {*node.meta->number_text, "json.number"};
  return scalar_text(node.value, quote);
}

namespace {

std::string counted(std::size_t n, std::string_view word) {
  return n == 1 ? fmt::format("{} {}", n, word) : fmt::format("{} {}s", n, word);
}

}  // namespace

std::string summary(const Node& node) {
  if (const Seq* s = node.value.as_seq()) {
    return s->empty() ? "[]" : fmt::format("[…] {}", counted(s->size(), "item"));
  }
  if (const Map* m = node.value.as_map()) return map_summary(m->size());
  return "";
}

std::string map_summary(std::size_t count) {
  // The doubled braces are fmt's escape for literal ones, giving "{…} 2 keys" for 2. The "{}" of
  // the empty case never passes through fmt, so it stays single.
  return count == 0 ? "{}" : fmt::format("{{…}} {}", counted(count, "key"));
}

std::string display_value(const Node& node) {
  return node.is_container() ? summary(node) : scalar_text(node, true).text;
}

// Counts decoded characters, not bytes or terminal cells, and `i` stays on a character boundary so
// the cut never splits a sequence. With a limit of 2, "abcd" becomes "ab…", one character over the
// limit, while "ab" ends the loop at its full size and returns unchanged.
std::string truncate_chars(std::string_view text, std::size_t max_chars) {
  std::size_t i = 0;
  std::size_t chars = 0;
  char32_t c;
  while (i < text.size() && chars < max_chars) {
    i += vorn::utf8::decode(text, i, c);
    ++chars;
  }
  if (i >= text.size()) return std::string(text);
  return std::string(text.substr(0, i)) + "…";
}

// Strings are taken before the scalar_text branch because that would escape them, and the
// clipboard needs the raw characters.
std::string copy_text(const Node& node) {
  if (const Str* s = node.value.as_str()) return s->str();
  if (const DateTimeText* d = node.value.as_datetime()) return d->text.str();
  if (!node.is_container()) return scalar_text(node, false).text;
  vorn::json::JsonOptions options;
  options.indent = std::string("  ");
  options.ensure_ascii = false;
  return vorn::json::dumps(node.to_json(), options).text;
}

vorn::Style style(const vorn::Console& console, std::string_view name) {
  if (const vorn::Style* themed = console.theme().get(name)) return *themed;
  for (const BuiltinStyle& s : BUILTIN_STYLES) {
    // A definition that does not parse yields the empty style instead of an error.
    if (s.name == name) return vorn::Style::parse(s.definition).value_or(vorn::Style());
  }
  return vorn::Style();
}

std::vector<vorn::Segment> view_lines(const vorn::Console& console, std::vector<vorn::Text> lines,
                                      std::size_t width) {
  const vorn::StyleResolver resolve = vorn::text_render::resolver(console);
  std::vector<vorn::Segment> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The break goes before every line but the first, so two lines give one separator and an empty
    // list gives no segments.
    if (i > 0) out.push_back(vorn::Segment::line());
    lines[i].truncate(width, vorn::Overflow::Ellipsis, false);
    for (vorn::Segment& s : lines[i].render(resolve, vorn::Style())) out.push_back(std::move(s));
  }
  return out;
}

// A string at the top level comes out quoted here, unlike in copy_text.
std::string compact_json(const Node& node) {
  std::string out;
  write_compact(node, out);
  return out;
}

}  // namespace vorn_ext::data
