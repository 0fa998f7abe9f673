#pragma once
// vorn_ext::qa::conformance: checks that a code highlighter (built in, from a
// plug-in or written in Python) behaves the way the renderers rely on.
//
// The checks, in order: the default theme is one of the themes ("themes"); an
// unknown theme is refused with the unknown-theme error ("unknown theme");
// nine fixed code cases in four languages highlight without error
// ("highlights"), one highlighted line per piece of the code split at "\n"
// ("line count"), spans non-empty, ordered, inside their line and on
// character boundaries ("spans"); an unknown language behaves as no language
// ("unknown language"); a Syntax drawn with the highlighter writes no stray
// control character ("no control characters"); and, optionally, highlighting
// ten times more code takes at most forty times as long ("scaling"). Every
// check runs; the result lists every failure found. A highlighter call that
// throws counts as an error of that call, "panicked: {}".

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/result.h"

namespace vorn {
class CodeHighlighter;
namespace json {
class Node;
}  // namespace json
}  // namespace vorn

namespace vorn_ext::qa::conformance {

struct Failure {
  // "themes", "unknown theme", "highlights", "line count", "spans",
  // "unknown language", "no control characters" or "scaling".
  std::string check;
  std::string message;

  bool operator==(const Failure&) const = default;
};

struct ConformanceError {
  // In the order found; never empty.
  std::vector<Failure> failures;

  // "the adapter failed {n} conformance check(s):\n" and "- {check}: {message}\n"
  // per failure.
  std::string message() const;
  // {"failures": [{"check", "message"}, ...]}.
  vorn::json::Node to_json() const;
};

// Runs every check on `highlighter`: every theme with `all_themes`, else the
// default theme and "ansi_dark" when offered; the timing check only with
// `scaling`.
vorn::Result<vorn::Unit, ConformanceError> check_with(
    const std::shared_ptr<const vorn::CodeHighlighter>& highlighter, bool all_themes,
    bool scaling);

// The first character of terminal output that the no-control-characters check
// refuses: anything below U+0020 but the line feed, U+007F to U+009F, an ESC
// that does not begin "[" digits-and-";" "m" (reported as the ESC itself, or
// as the first other character inside such a sequence). None for clean text.
std::optional<char32_t> stray_control(std::string_view text);

// The control character as the report writes it: '\t', '\r', '\0', else
// '\u{hex}' in lower case.
std::string char_literal(char32_t c);

}  // namespace vorn_ext::qa::conformance
