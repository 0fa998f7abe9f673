/*
 * Supports checks that render something or explain a mismatch. NoHeight passes rendering on with a
 * changed copy of the options, while inert_diff and quoted_line prepare text for messages: one
 * makes the displayed lines of a diff harmless to print, the other cuts and escapes a single line.
 */
#include "vorn_ext/qa/helpers.h"

#include "vorn/console.h"
#include "vorn/measure.h"
#include "vorn/protocol.h"
#include "vorn/segment.h"
#include "vorn/utf8.h"
#include "vorn/text.h"
#include "vorn_ext/diff/engine.h"
#include "vorn_ext/qa/probe.h"
#include "vorn_ext/sanitize.h"
#include "vorn_ext/target.h"

namespace vorn_ext::qa {

std::vector<vorn::Segment> NoHeight::vorn_render(const vorn::Console& console,
                                                 const vorn::ConsoleOptions& options) const {
  vorn::ConsoleOptions unbounded = options;
  unbounded.height = std::nullopt;
  return inner_.vorn_render(console, unbounded);
}

vorn::Measurement NoHeight::measure(const vorn::Console& console,
                                    const vorn::ConsoleOptions& options) const {
  return inner_.measure(console, options);
}

diff::DiffView inert_diff(std::string_view old_text, std::string_view new_text) {
  const std::vector<std::string> a = diff::split_lines(old_text), b = diff::split_lines(new_text);
  auto display = [](const std::vector<std::string>& pieces) {
    std::vector<vorn::Text> out;
    out.reserve(pieces.size());
    for (std::string_view piece : pieces) {
      // Shown without its terminator, as DiffView::make shows it.
      if (!piece.empty() && piece.back() == '\n') piece.remove_suffix(1);
      // Tested after the newline, so "a\r\n" is shown as "a"; the other order would leave the
      // carriage return.
      if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
      out.emplace_back(sanitize::has_terminal_or_bidi_controls(piece)
                           ? sanitize::sanitize_terminal_and_bidi_controls(piece)
                           : std::string(piece));
    }
    return out;
  };
  // The raw lines a and b go along with the display texts, so two lines that look alike once
  // sanitized can still differ.
  return diff::DiffView::from_parts(display(a), display(b), a, b, false);
}

std::string quoted_line(std::string_view line) {
  const std::string_view trimmed = vorn::utf8::trim_unicode_space(line);
  std::string_view kept;
  if (!trimmed.empty()) {
    // trimmed is a view into line, so the pointer difference is the leading white space, which is
    // kept. "  ab " gives 2 + 2 = 4 bytes, "  ab".
    kept = line.substr(0, static_cast<std::size_t>(trimmed.data() - line.data()) + trimmed.size());
  }
  return vorn::protocol::quote_literal(kept);
}

}  // namespace vorn_ext::qa
