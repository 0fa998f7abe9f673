// vorn_ext::data: display text and styles of document values, shared by every
// view of a document (trees, tables, diffs, the configuration view).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vorn_ext/data/node.h"

#include <vector>

namespace vorn {
class Console;
class Style;
class Text;
struct Segment;
}  // namespace vorn

namespace vorn_ext::data {

// The display text of a value and the name of the style to show it in.
struct ScalarText {
  std::string text;
  std::string_view style;
  bool operator==(const ScalarText&) const = default;
};

// null, true, false, decimal integers, Python-style float text, strings quoted
// (quote_str) or escaped (escape_controls), date-times as stored; a container
// gives "" in "data.summary".
ScalarText scalar_text(const Value& value, bool quote);
// The same for a node: an integer too long for 64 bits as written.
ScalarText scalar_text(const Node& node, bool quote);

// A scalar's quoted scalar_text; a container's summary.
std::string display_value(const Node& node);

// "[]", "[…] 3 items", "{}", "{…} 1 key"; "" for a scalar.
std::string summary(const Node& node);
// The summary of a map of `count` pairs.
std::string map_summary(std::size_t count);

// The text unchanged when it has at most `max_chars` characters, else its first
// `max_chars` characters followed by "…".
std::string truncate_chars(std::string_view text, std::size_t max_chars);

// The text put on the clipboard: a string's raw text, a scalar's scalar_text,
// a container's JSON with two-space indentation.
std::string copy_text(const Node& node);

// The style for a data style name: the console theme's entry, else the built-in
// definition of the twenty-one data and JSON names, else the empty style.
vorn::Style style(const vorn::Console& console, std::string_view name);

// The output of a document view: each text cut to `width` cells with "…"
// (never wrapped, never padded), rendered with the console's theme over the
// null style, one "\n" segment between lines and none after the last.
std::vector<vorn::Segment> view_lines(const vorn::Console& console, std::vector<vorn::Text> lines,
                                      std::size_t width);

// Node::to_json written as compact JSON (no spaces, no line breaks).
std::string compact_json(const Node& node);

}  // namespace vorn_ext::data
