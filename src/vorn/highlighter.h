// vorn::highlighter: colouring text by regular expressions.
//
// Every match of a pattern, and every named group inside a match, becomes a span
// whose style is a style name: a prefix followed by the group's name
// ("repr." + "number"). Names are resolved later through the console's theme.
//
// ReprHighlighter colours the text of Python object representations (prefix
// "repr."), ISO8601Highlighter whole-text ISO 8601 dates and times (prefix
// "iso8601."). Their patterns are compiled once per process and shared.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vorn/errors.h"
#include "vorn/protocol/highlight.h"
#include "vorn/regex.h"
#include "vorn/text.h"

namespace vorn {

// Stateless; safe to use from any number of threads at once.
class ReprHighlighter final : public Highlighter {
 public:
  // Adds the spans of the repr patterns, pattern by pattern, in order.
  void highlight(Text& text) const override;
};

// Stateless; safe to use from any number of threads at once.
class ISO8601Highlighter final : public Highlighter {
 public:
  // Adds the spans of the ISO 8601 patterns (all anchored to the whole text).
  void highlight(Text& text) const override;
};

namespace highlighter {

// The ISO 8601 pattern sources, in the order they are applied.
std::span<const std::string_view> iso8601_sources();

// The compiled repr patterns (REPR_PATTERNS of vorn/repr_patterns.h) and ISO 8601
// patterns, built once on first use (thread-safe) and read-only afterwards.
std::span<const Regex> repr_patterns();
std::span<const Regex> iso8601_patterns();

// Adds spans for every match of `regex` in the text's plain: with a `style`, one
// span over each non-empty match (the style as given, even a falsy one); for each
// named group that took part and is non-empty, a span named prefix + group name.
// Matches do not overlap; empty matches count but add no span. A matcher failure
// (backtracking limit) ends the scan quietly. Returns the number of matches.
std::size_t highlight_with_regex(Text& text, const Regex& regex,
                                 const std::optional<StyleType>& style, std::string_view prefix);

// The spans of the repr patterns, pattern by pattern (as highlight_with_regex
// with each of repr_patterns() and the prefix "repr.", found by
// ReprMatchIter). May throw vorn::interrupt::Interrupted.
void highlight_repr(Text& text);

// Compiles `pattern`, then highlight_with_regex. A pattern that does not compile
// gives a Regex error "invalid pattern: {engine message}" and leaves the text
// unchanged.
VornResult<std::size_t> highlight_regex(Text& text, std::string_view pattern,
                                        const std::optional<StyleType>& style,
                                        std::string_view prefix);

// Styles every occurrence of any of `words` (matched literally; leftmost wins,
// then the earlier word) with the style name `style`. No words, or one empty
// word, returns 0 and changes nothing. Returns the number of occurrences.
VornResult<std::size_t> highlight_words(Text& text, std::span<const std::string> words,
                                        std::string_view style, bool case_sensitive);

}  // namespace highlighter

}  // namespace vorn
