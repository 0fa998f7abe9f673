#include "vorn/highlighter.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vorn/repr_matches.h"
#include "vorn/repr_patterns.h"
#include "vorn/varint.h"

namespace vorn {

namespace highlighter {

namespace {


// Each anchored at both ends, so it matches only a whole date, time or
// date-time. The date and time joined by a blank come in two forms, with
// hyphens and colons (the first hyphen styled as such) or with neither.
constexpr std::array<std::string_view, 14> ISO8601_PATTERNS = {
    R"re(^(?P<year>[0-9]{4})-(?P<month>1[0-2]|0[1-9])$)re",
    R"re(^(?P<date>(?P<year>[0-9]{4})(?P<month>1[0-2]|0[1-9])(?P<day>3[01]|0[1-9]|[12][0-9]))$)re",
    R"re(^(?P<date>(?P<year>[0-9]{4})-?(?P<day>36[0-6]|3[0-5][0-9]|[12][0-9]{2}|0[1-9][0-9]|00[1-9]))$)re",
    R"re(^(?P<date>(?P<year>[0-9]{4})-?W(?P<week>5[0-3]|[1-4][0-9]|0[1-9]))$)re",
    R"re(^(?P<date>(?P<year>[0-9]{4})-?W(?P<week>5[0-3]|[1-4][0-9]|0[1-9])-?(?P<day>[1-7]))$)re",
    R"re(^(?P<time>(?P<hour>2[0-3]|[01][0-9]):?(?P<minute>[0-5][0-9]))$)re",
    R"re(^(?P<time>(?P<hour>2[0-3]|[01][0-9])(?P<minute>[0-5][0-9])(?P<second>[0-5][0-9]))$)re",
    R"re(^(?P<timezone>(Z|[+-](?:2[0-3]|[01][0-9])(?::?(?:[0-5][0-9]))?))$)re",
    R"re(^(?P<time>(?P<hour>2[0-3]|[01][0-9])(?P<minute>[0-5][0-9])(?P<second>[0-5][0-9]))(?P<timezone>Z|[+-](?:2[0-3]|[01][0-9])(?::?(?:[0-5][0-9]))?)$)re",
    R"re(^(?P<date>(?P<year>[0-9]{4})(?P<hyphen>-)(?P<month>1[0-2]|0[1-9])-(?P<day>3[01]|0[1-9]|[12][0-9])) (?P<time>(?P<hour>2[0-3]|[01][0-9]):(?P<minute>[0-5][0-9]):(?P<second>[0-5][0-9]))$)re",
    R"re(^(?P<date>(?P<year>[0-9]{4})(?P<month>1[0-2]|0[1-9])(?P<day>3[01]|0[1-9]|[12][0-9])) (?P<time>(?P<hour>2[0-3]|[01][0-9])(?P<minute>[0-5][0-9])(?P<second>[0-5][0-9]))$)re",
    R"re(^(?P<date>(?P<year>-?(?:[1-9][0-9]*)?[0-9]{4})-(?P<month>1[0-2]|0[1-9])-(?P<day>3[01]|0[1-9]|[12][0-9]))(?P<timezone>Z|[+-](?:2[0-3]|[01][0-9]):[0-5][0-9])?$)re",
    R"re(^(?P<time>(?P<hour>2[0-3]|[01][0-9]):(?P<minute>[0-5][0-9]):(?P<second>[0-5][0-9])(?P<frac>\.[0-9]+)?)(?P<timezone>Z|[+-](?:2[0-3]|[01][0-9]):[0-5][0-9])?$)re",
    R"re(^(?P<date>(?P<year>-?(?:[1-9][0-9]*)?[0-9]{4})-(?P<month>1[0-2]|0[1-9])-(?P<day>3[01]|0[1-9]|[12][0-9]))T(?P<time>(?P<hour>2[0-3]|[01][0-9]):(?P<minute>[0-5][0-9]):(?P<second>[0-5][0-9])(?P<ms>\.[0-9]+)?)(?P<timezone>Z|[+-](?:2[0-3]|[01][0-9]):[0-5][0-9])?$)re",
};

template <std::size_t N>
std::vector<Regex> compile_all(const std::array<std::string_view, N>& sources) {
  std::vector<Regex> out;
  out.reserve(N);
  for (const std::string_view source : sources) {
    // The built-in sources all compile (the tests hold them to it); one that
    // did not would be skipped rather than stop the process.
    auto compiled = Regex::compile(source);
    if (compiled.ok()) out.push_back(std::move(compiled).value());
  }
  return out;
}

void highlight_with(Text& text, std::span<const Regex> patterns, std::string_view prefix) {
  for (const Regex& regex : patterns) highlight_with_regex(text, regex, std::nullopt, prefix);
}

}  // namespace

std::span<const std::string_view> iso8601_sources() { return ISO8601_PATTERNS; }

std::span<const Regex> repr_patterns() {
  static const std::vector<Regex> compiled = compile_all(repr_patterns::REPR_PATTERNS);
  return compiled;
}

std::span<const Regex> iso8601_patterns() {
  static const std::vector<Regex> compiled = compile_all(ISO8601_PATTERNS);
  return compiled;
}

namespace {

// The spans of the matches `it` walks (a MatchIter or a ReprMatchIter), the
// groups named as `groups` names them.
template <typename Matches>
std::size_t highlight_matches(Text& text, const std::vector<NamedGroup>& groups, Matches& it,
                              const std::optional<StyleType>& style, std::string_view prefix) {
  std::vector<StyleType> group_styles;
  group_styles.reserve(groups.size());
  for (const NamedGroup& group : groups) {
    std::string name;
    name.reserve(prefix.size() + group.name.size());
    name.append(prefix);
    name.append(group.name);
    group_styles.emplace_back(std::move(name));
  }

  // The matches are kept as a few bytes each while they are found (the gap
  // from the last start, the length, and which style), and become spans only
  // once their number is known: the spans are made in one room of the right
  // size rather than in rooms doubled as they fill.
  std::vector<std::uint8_t> found;
  std::size_t added = 0;
  std::size_t last_start = 0;
  auto note = [&](std::size_t start, std::size_t end, std::size_t which) {
    // A start before the last one (a group may start before the whole match
    // does) is kept as a gap with its sign in the lowest bit.
    const std::size_t gap = start >= last_start ? (start - last_start) << 1 : ((last_start - start) << 1) | 1;
    vorn::varint::put(found, gap);
    vorn::varint::put(found, end - start);
    vorn::varint::put(found, which);
    last_start = start;
    ++added;
  };
  std::size_t count = 0;
  while (it.next()) {
    const ByteRange whole = it.range();
    if (style && !whole.empty()) note(whole.start, whole.end, 0);
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const std::optional<ByteRange> range = it.group(groups[i].number);
      if (range && !range->empty()) note(range->start, range->end, i + 1);
    }
    ++count;
  }
  if (added != 0) {
    std::vector<Span> spans;
    spans.reserve(text.spans().size() + added);
    spans = text.spans();
    std::size_t start = 0;
    for (std::size_t at = 0; at < found.size();) {
      const std::size_t gap = vorn::varint::take(found, at);
      start = (gap & 1) ? start - (gap >> 1) : start + (gap >> 1);
      const std::size_t length = vorn::varint::take(found, at);
      const std::size_t which = vorn::varint::take(found, at);
      spans.push_back(Span{start, start + length, which == 0 ? *style : group_styles[which - 1]});
    }
    std::vector<std::uint8_t>().swap(found);
    text.set_spans(std::move(spans));
  }
  return count;
}

}  // namespace

std::size_t highlight_with_regex(Text& text, const Regex& regex,
                                 const std::optional<StyleType>& style, std::string_view prefix) {
  MatchIter it(regex, text.plain());
  return highlight_matches(text, regex.named_groups(), it, style, prefix);
}

void highlight_repr(Text& text) {
  const std::span<const Regex> patterns = repr_patterns();
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    ReprMatchIter it(i, text.plain());
    highlight_matches(text, patterns[i].named_groups(), it, std::nullopt, "repr.");
  }
}

VornResult<std::size_t> highlight_regex(Text& text, std::string_view pattern,
                                        const std::optional<StyleType>& style,
                                        std::string_view prefix) {
  auto compiled = Regex::compile(pattern);
  if (!compiled.ok()) {
    return err(VornError::regex(fmt::format("invalid pattern: {}", compiled.error().message())));
  }
  return highlight_with_regex(text, compiled.value(), style, prefix);
}

VornResult<std::size_t> highlight_words(Text& text, std::span<const std::string> words,
                                        std::string_view style, bool case_sensitive) {
  std::string pattern;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) pattern += '|';
    pattern += regex_escape(words[i]);
  }
  if (pattern.empty()) return std::size_t{0};
  if (!case_sensitive) pattern.insert(0, "(?i)");
  return highlight_regex(text, pattern, StyleType(style), "");
}

}  // namespace highlighter

void ReprHighlighter::highlight(Text& text) const { highlighter::highlight_repr(text); }

void ISO8601Highlighter::highlight(Text& text) const {
  highlighter::highlight_with(text, highlighter::iso8601_patterns(), "iso8601.");
}

}  // namespace vorn
