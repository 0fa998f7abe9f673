#pragma once
// JSON Lines and log records, streamed: one line read, parsed, shown and
// written before the next, so input of any size (a growing pipe too) shows as
// it arrives. Also the JSON sanitising of the JSON, notebook and stream modes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "vorn/errors.h"

namespace vorn {
class Console;
class Renderable;
namespace json {
class Node;
}  // namespace json
}  // namespace vorn

namespace vorn_cli {

struct Cli;

// The whole --jsonl (log off) or --log (log on) mode; returns the exit status.
// A reader that goes away ends the stream as a success.
std::uint8_t run_json_lines(const Cli& cli, const vorn::Console& console, bool log);

// Compact JSON text: no spaces, key order kept, standard escapes.
std::string compact_json(const vorn::json::Node& node);

// The plain presentation of one record: time, upper-cased level, message and
// the other entries as compact JSON, joined by spaces.
std::string format_log_record(const vorn::json::Node& record);

// Whether a JSON text holds a bidirectional formatting character (U+061C,
// U+200E, U+200F, U+202A-U+202E, U+2066-U+2069), as itself or as a \u
// escape (an escaped backslash before "u" counts too: a false alarm costs
// only the escaping renderable).
bool json_holds_bidi_controls(std::string_view text);
// A JSON renderable whose bidirectional formatting characters are shown as
// escapes, as the data views show them, its lines wrapped with the escapes
// in them.
std::unique_ptr<vorn::Renderable> bidi_visible(std::unique_ptr<vorn::Renderable> json);

// A decoded string as it is shown: the reader keeps a lone surrogate escape
// ("\udcff", as Python's json writes a name it could not decode) as its
// three-byte form, which is one character that cannot be, so one U+FFFD
// rather than one for each of its bytes. Other text is returned unchanged.
std::string shown_string(std::string text);

// Whether a text that heads or labels a record's line (its time, level or a
// field name) must be shown through sanitize_single_line to stay on one line:
// it holds a line break, a tab, a control or a bidirectional control.
bool needs_one_line(std::string_view text);

// Every string of the value, object keys included, made free of terminal
// controls (sanitize_terminal_controls), at any depth, each lone surrogate
// shown as one U+FFFD (shown_string). True when anything changed.
bool sanitize_json_value(vorn::json::Node& value);
// Parses, sanitises and writes the text back as compact JSON.
vorn::VornResult<std::string> sanitize_json_source(std::string_view text);

}  // namespace vorn_cli
