#pragma once
// vorn_ext::qa::lint: the render lint and the markup lint.
//
// `lint` renders a renderable as a terminal of the given capabilities would
// receive it and reports what its reader would miss or be misled by: layout
// faults found at every width by the stress check, then, from one render at
// the widest width, broken, empty or lost links, colours the target cannot
// show or that merge, status markers told apart by colour alone, blinking text
// and glyphs an ASCII-only terminal cannot draw. `lint_markup` lints console
// markup without rendering it: markup errors, unknown style names (with a
// suggestion), broken and empty links and blinking spans.
//
// Nothing here fails: every problem is a finding. Each distinct URL is checked
// once per render, and every list in a message is in sorted order.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/theme.h"
#include "vorn_ext/capabilities.h"

namespace vorn {
class Text;
namespace json {
class Node;
}  // namespace json
}  // namespace vorn

namespace vorn_ext::qa::lint {

// Most severe first: the sort order of reports.
enum class Severity : std::uint8_t { Error, Warning, Info };

enum class Rule : std::uint8_t {
  Overflow,
  ClippedText,
  Panic,
  UnstableWrapping,
  MeasureMismatch,
  MarkupError,
  UnknownStyle,
  BrokenHyperlink,
  EmptyLinkText,
  ColorOnlyDistinction,
  ColorDepth,
  NonAsciiGlyph,
  HyperlinksUnsupported,
  Blink,
};

// "error", "warning", "info".
std::string_view severity_name(Severity severity);
// "overflow", "clipped_text", ..., "blink".
std::string_view rule_json_name(Rule rule);
// "overflow", "clipped-text", ..., "blink".
std::string_view rule_display_name(Rule rule);

struct LintFinding {
  Rule rule = Rule::Overflow;
  Severity severity = Severity::Error;
  std::string message;
  // The render width; absent for markup and text lint.
  std::optional<std::size_t> width;
  // 1-based line at that width; absent for findings about the whole render.
  std::optional<std::size_t> line;

  // {"rule","severity","message","width","line"}.
  vorn::json::Node to_json() const;
  bool operator==(const LintFinding&) const = default;
};

struct LintOptions {
  std::vector<std::size_t> widths = {20, 40, 80};
  // Resolves style names while rendering and while linting markup; the
  // extended theme when default-constructed.
  vorn::Theme theme;
  capabilities::ColorDepth color = capabilities::ColorDepth::Ansi16;
  bool unicode = true;
  bool hyperlinks = false;
  // Run the multi-width layout (stress) checks.
  bool layout = true;

  LintOptions();
};

class LintReport final : public vorn::Renderable {
 public:
  LintReport() = default;
  explicit LintReport(std::vector<LintFinding> findings) : findings(std::move(findings)) {}

  // In the order produced.
  std::vector<LintFinding> findings;

  bool has_errors() const;
  // {"findings": [...]}.
  vorn::json::Node to_json() const;

  // A table of the findings, most severe first (Severity, Rule, Where,
  // Message), then "{n findings}: {e} errors, {w} warnings, {i} info".
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
};

// The full render lint. An empty width list gives no findings.
std::vector<LintFinding> lint(const vorn::Renderable& renderable, const LintOptions& options);
// The segment checks of one render at `width`; every finding records it.
std::vector<LintFinding> lint_segments(std::span<const vorn::Segment> segments, std::size_t width,
                                       const LintOptions& options);
// Console markup parsed (no emoji codes) and linted; a parse error is the one
// finding.
std::vector<LintFinding> lint_markup(std::string_view markup, const vorn::Theme& theme);
// The span checks of a styled text.
std::vector<LintFinding> lint_text(const vorn::Text& text, const vorn::Theme& theme);
// The URL rules; nothing for an acceptable URL.
std::optional<std::pair<Severity, std::string>> check_url(std::string_view url);

// Levenshtein distance over code points.
std::size_t edit_distance(std::string_view a, std::string_view b);
// The theme's style name nearest to `name` (distance at most 2, ties to the
// smaller name); none when no name is that close.
std::optional<std::string> nearest(std::string_view name, const vorn::Theme& theme);

}  // namespace vorn_ext::qa::lint
