#pragma once
// vorn_ext::qa: the render harness every QA engine shares.
//
// A Probe describes one deterministic off-screen render: width, optional
// height, the named styles, and the capabilities of a capture target. Every
// segments() call builds a fresh console, so probes are plain values that can
// be used from several threads at once. The free functions read a render as
// plain lines, turn a caught failure into text, check a renderable against the
// maximum width it reports, pick the visible content out of lines and lay out
// the QA report views (a table, then one summary line).

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/theme.h"

namespace vorn {
class Console;
class Renderable;
class Table;
struct ConsoleOptions;
struct Segment;
}  // namespace vorn

namespace vorn_ext::qa {

struct Probe {
  // Handed to the renderable through the options; absent means no height.
  std::optional<std::size_t> height;
  vorn::Theme theme;
  std::size_t width = 80;
  bool unicode = true;
  bool hyperlinks = true;
  // 0 no colour, 1 standard, 2 256 colours, 3 truecolor, 4 windows.
  std::uint8_t color = 0;

  // The renderable's segments on a capture target of this description, with
  // control segments removed and, without hyperlinks, links taken out of the
  // styles. Nothing is rendered at width 0. A failure of the renderable passes
  // through: see render_guarded.
  std::vector<vorn::Segment> segments(const vorn::Renderable& renderable) const;
};

// The console Probe::segments renders on for `probe`: a capture target of the
// probe's width, its height or 10000 rows, its theme, colour, Unicode and
// hyperlink settings. Its options narrowed to the probe's width, with the
// probe's height, are those the probe hands the renderable.
vorn::Console probe_console(const Probe& probe);
vorn::ConsoleOptions probe_options(const Probe& probe, const vorn::Console& console);

// A render run under the catch-all guard: the segments, or the failure's text.
struct GuardedRender {
  std::vector<vorn::Segment> segments;
  std::optional<std::string> failure;
};
GuardedRender render_guarded(const Probe& probe, const vorn::Renderable& renderable);

// The plain text of the non-control segments cut at line feeds; a final line
// feed ends the last line rather than starting an empty one.
std::vector<std::string> plain_lines(std::span<const vorn::Segment> segments);

// The text of a caught failure: an exception's what(), a thrown string, or
// "<non-string panic payload>".
std::string panic_message(std::exception_ptr payload);

// Whether a renderable really fits the maximum width it reports. `cap` is the
// measured maximum limited to the probe's width and `lines` a render at the
// probe's width; the message says how the render at `cap` differs.
std::optional<std::string> measure_shortfall(const vorn::Renderable& renderable,
                                             const Probe& probe, std::size_t cap,
                                             std::span<const std::string> lines, bool strict);

// The characters of `lines` other than white space, box drawing and block
// elements, the ellipsis and, with `ascii_borders`, "+", "-", "=" and "|".
std::vector<char32_t> content_chars(std::span<const std::string> lines, bool ascii_borders);

// A table (when given) and then the plain line `line`, each ending in a line
// feed.
std::vector<vorn::Segment> table_then_line(const vorn::Table* table, std::string_view line,
                                           const vorn::Console& console,
                                           const vorn::ConsoleOptions& options);

// "{count} {noun}", with "s" after the noun unless the count is exactly 1: the
// counted nouns of every QA summary.
std::string count_phrase(std::size_t count, std::string_view noun);

// The largest cell width among `lines`, each trimmed of spaces at both ends.
std::size_t widest_trimmed(std::span<const std::string> lines);

}  // namespace vorn_ext::qa
