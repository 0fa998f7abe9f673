/*
 * Looks for display problems in styled terminal output and returns them as a flat list of
 * findings. Markup is parsed and passed to lint_text, which inspects the spans of a text. A
 * renderable goes through lint, which can first run the layout stress test at the requested
 * widths, then renders once at the widest and passes the segments to lint_segments. Both routes
 * share check_url and the small predicates for blank and blinking text. LintReport turns the
 * collected findings into a table with a summary, or into JSON.
 */
#include "vorn_ext/qa/lint.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "vorn/color.h"
#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/markup.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/utf8.h"
#include "vorn_ext/fidelity.h"
#include "vorn_ext/qa/probe.h"
#include "vorn_ext/qa/stress.h"
#include "vorn_ext/theme.h"

namespace vorn_ext::qa::lint {
namespace {

using capabilities::ColorDepth;
using vorn::json::Node;

std::string quote_value(std::string_view text) { return vorn::detail::quote_literal(text); }

LintFinding finding(Rule rule, Severity severity, std::string message,
                    std::optional<std::size_t> width, std::optional<std::size_t> line) {
  return LintFinding{rule, severity, std::move(message), width, line};
}

bool is_blank(std::string_view text) { return vorn::utf8::trim_unicode_space(text).empty(); }

bool blinks(const vorn::Style& style) {
  return style.is_on(vorn::Attr::Blink) || style.is_on(vorn::Attr::Blink2);
}

// The number stored in Probe::color for a target depth. TrueColor leaves the switch and takes the
// final return, so a value outside the enumerators also gives 3. With no default label, a compiler
// can warn when a new enumerator is not handled; the other switches over depth, kind and severity
// are built the same way.
std::uint8_t probe_color(ColorDepth depth) {
  switch (depth) {
    case ColorDepth::None: return 0;
    case ColorDepth::Ansi16: return 1;
    case ColorDepth::Ansi256: return 2;
    case ColorDepth::TrueColor: break;
  }
  return 3;
}

// None shares the "ansi16" name, but the messages that use this are built after lint_segments has
// ruled None out.
std::string_view target_name(ColorDepth depth) {
  switch (depth) {
    case ColorDepth::Ansi256: return "ansi256";
    case ColorDepth::TrueColor: return "truecolor";
    case ColorDepth::None:
    case ColorDepth::Ansi16: break;
  }
  return "ansi16";
}

// Absent for None. The caller in lint_segments dereferences the result, so it has to exclude None
// first.
std::optional<vorn::ColorSystem> color_system(ColorDepth depth) {
  switch (depth) {
    case ColorDepth::None: return std::nullopt;
    case ColorDepth::Ansi16: return vorn::ColorSystem::Standard;
    case ColorDepth::Ansi256: return vorn::ColorSystem::EightBit;
    case ColorDepth::TrueColor: break;
  }
  return vorn::ColorSystem::Truecolor;
}

// A colour's depth level: standard and Windows 1, 8-bit 2, truecolor 3; none
// for the default colour.
std::optional<int> color_level(const vorn::Color& c) {
  switch (c.kind) {
    case vorn::ColorType::Default: return std::nullopt;
    case vorn::ColorType::Standard:
    case vorn::ColorType::Windows: return 1;
    case vorn::ColorType::EightBit: return 2;
    case vorn::ColorType::Truecolor: break;
  }
  return 3;
}

// "#rrggbb" of the colour, or its name when it has neither number nor triplet.
std::string color_key(const vorn::Color& c) {
  // Colours are keyed by appearance, not by how they were specified: an 8-bit colour and a
  // truecolor one with the same RGB value share a key and count as one colour in the reports. The
  // modulo keeps the index into the two small palettes below 16, so number 20 reads entry 4.
  if (c.kind == vorn::ColorType::Truecolor && c.triplet) return c.triplet->hex();
  if (c.number) {
    const std::uint8_t n = *c.number;
    switch (c.kind) {
      case vorn::ColorType::EightBit: return vorn::EIGHT_BIT_PALETTE[n].hex();
      case vorn::ColorType::Standard: return vorn::STANDARD_PALETTE[n % 16].hex();
      case vorn::ColorType::Windows: return vorn::WINDOWS_PALETTE[n % 16].hex();
      default: break;
    }
  }
  if (c.triplet) return c.triplet->hex();
  return c.name;
}

// A stretch of adjacent segments on one line that point to the same URL. The line counts from 1.
// The URL is an owned copy, because lint_segments keeps views into it while it works through its
// later stages.
struct LinkRun {
  std::size_t line = 0;
  std::string url;
  std::string text;
};

// Decides whether a token is the kind of short sign that a reader might tell apart by colour.
// Characters and symbols must match exactly, while words are compared in ASCII lower case, so
// "FAILED" and "Failed" both match "failed". The token must be the whole marker: "failed3" does
// not match.
bool is_status_marker(std::string_view token) {
  static constexpr std::array<std::string_view, 5> CHARS = {"*", "x", "v", "!", "?"};
  static constexpr std::array<std::string_view, 20> SYMBOLS = {
      "●", "○", "◉", "■", "□", "◆", "◇", "•", "✔", "✓",
      "✖", "✗", "✘", "⚠", "▲", "▼", "⬤", "★", "☆", "×"};
  static constexpr std::array<std::string_view, 27> WORDS = {
      "ok",      "okay",    "pass",    "passed",  "fail",    "failed",    "error",
      "warn",    "warning", "info",    "skip",    "skipped", "pending",   "success",
      "failure", "up",      "down",    "yes",     "no",      "on",        "off",
      "true",    "false",   "healthy", "unhealthy", "online", "offline"};
  for (std::string_view c : CHARS) {
    if (token == c) return true;
  }
  for (std::string_view s : SYMBOLS) {
    if (token == s) return true;
  }
  // Nine bytes is the length of "unhealthy", the longest entry in WORDS, so longer tokens need no
  // lower-case copy. A longer word added to the list would need a higher limit here.
  if (token.size() > 9) return false;
  std::string lower(token);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view w : WORDS) {
    if (lower == w) return true;
  }
  return false;
}

// Makes "[ok]:" and "ok," both come out as "ok". An exclamation or question mark stays, since it
// is a marker itself. A token of punctuation alone becomes empty, which the caller skips. The
// result is a view into the argument's storage.
std::string_view trim_marker_punctuation(std::string_view token) {
  const auto strip = [](char c) { return c == ',' || c == '.' || c == ':' || c == '[' || c == ']'; };
  while (!token.empty() && strip(token.front())) token.remove_prefix(1);
  while (!token.empty() && strip(token.back())) token.remove_suffix(1);
  return token;
}

// The tokens of `text` split at Unicode white space.
std::vector<std::string_view> tokens(std::string_view text) {
  std::vector<std::string_view> out;
  // npos means that no token is open. White space closes an open token, so runs of it produce no
  // empty entries, and the code after the loop closes a token that reaches the end of the text.
  // The returned views are valid as long as the text they point into.
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t ws = vorn::detail::white_space_at(text, i);
    if (ws > 0) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
      i += ws;
      continue;
    }
    if (start == std::string_view::npos) start = i;
    ++i;
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

Rule rule_of(stress::IssueKind kind) {
  switch (kind) {
    case stress::IssueKind::Overflow: return Rule::Overflow;
    case stress::IssueKind::Clipping: return Rule::ClippedText;
    case stress::IssueKind::UnstableWrapping: return Rule::UnstableWrapping;
    case stress::IssueKind::Panic: return Rule::Panic;
    case stress::IssueKind::MeasureMismatch: break;
  }
  return Rule::MeasureMismatch;
}

// Sets what counts as an error among layout issues: overflow and panic make LintReport::has_errors
// true, while clipping, unstable wrapping and measure mismatches do not.
Severity severity_of(stress::IssueKind kind) {
  switch (kind) {
    case stress::IssueKind::Overflow:
    case stress::IssueKind::Panic: return Severity::Error;
    case stress::IssueKind::Clipping: return Severity::Warning;
    case stress::IssueKind::UnstableWrapping:
    case stress::IssueKind::MeasureMismatch: break;
  }
  return Severity::Info;
}

}  // namespace

std::string_view severity_name(Severity severity) {
  switch (severity) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    case Severity::Info: break;
  }
  return "info";
}

std::string_view rule_json_name(Rule rule) {
  // Indexed by the enumerator's value, so the order here must follow the declaration order of
  // Rule. A new rule needs an entry at the same place in this table and in the one for display
  // names; a value past the end would read outside the array.
  static constexpr std::array<std::string_view, 14> NAMES = {
      "overflow",       "clipped_text",   "panic",
      "unstable_wrapping", "measure_mismatch", "markup_error",
      "unknown_style",  "broken_hyperlink", "empty_link_text",
      "color_only_distinction", "color_depth", "non_ascii_glyph",
      "hyperlinks_unsupported", "blink"};
  return NAMES[static_cast<std::size_t>(rule)];
}

std::string_view rule_display_name(Rule rule) {
  static constexpr std::array<std::string_view, 14> NAMES = {
      "overflow",       "clipped-text",   "panic",
      "unstable-wrapping", "measure-mismatch", "markup-error",
      "unknown-style",  "broken-hyperlink", "empty-link-text",
      "color-only-distinction", "color-depth", "non-ascii-glyph",
      "hyperlinks-unsupported", "blink"};
  return NAMES[static_cast<std::size_t>(rule)];
}

// The default theme is the extended one, so style names it defines resolve when lint renders
// without a theme chosen by the caller.
LintOptions::LintOptions() : theme(theme::extended_theme()) {}

Node LintFinding::to_json() const {
  Node::Object m;
  m.emplace_back("rule", Node::string(std::string(rule_json_name(rule))));
  m.emplace_back("severity", Node::string(std::string(severity_name(severity))));
  m.emplace_back("message", Node::string(message));
  // An absent width or line is written as null instead of being left out, so each finding has the
  // same five keys.
  m.emplace_back("width", width ? Node::number(std::to_string(*width)) : Node::null());
  m.emplace_back("line", line ? Node::number(std::to_string(*line)) : Node::null());
  return Node::object(std::move(m));
}

bool LintReport::has_errors() const {
  return std::any_of(findings.begin(), findings.end(),
                     [](const LintFinding& f) { return f.severity == Severity::Error; });
}

// Findings keep the order in which they were collected; the sort by severity belongs to the
// terminal table.
Node LintReport::to_json() const {
  Node::Array list;
  list.reserve(findings.size());
  for (const LintFinding& f : findings) list.push_back(f.to_json());
  Node::Object m;
  m.emplace_back("findings", Node::array(std::move(list)));
  return Node::object(std::move(m));
}

std::vector<vorn::Segment> LintReport::vorn_render(const vorn::Console& console,
                                                   const vorn::ConsoleOptions& options) const {
  // Severity doubles as an index here and into STYLES below, and the summary reads the slots as
  // errors, warnings and info. That holds while Error is 0, Warning 1 and Info 2; the ascending
  // sort also relies on it to put errors on top.
  std::array<std::size_t, 3> counts{};
  for (const LintFinding& f : findings) ++counts[static_cast<std::size_t>(f.severity)];
  std::optional<vorn::Table> table;
  if (!findings.empty()) {
    std::vector<const LintFinding*> sorted;
    sorted.reserve(findings.size());
    // Pointers are sorted instead of findings, because the report is const and its own order has
    // to survive.
    for (const LintFinding& f : findings) sorted.push_back(&f);
    // The stable sort keeps findings of equal severity in the order they were found.
    std::stable_sort(sorted.begin(), sorted.end(), [](const LintFinding* a, const LintFinding* b) {
      return a->severity < b->severity;
    });
    static constexpr std::array<std::string_view, 3> STYLES = {"bold red", "yellow", "dim"};
    table.emplace();
    for (std::string_view h : {"Severity", "Rule", "Where", "Message"}) {
      table->add_column_justify(h, vorn::Justify::Left);
    }
    for (const LintFinding* f : sorted) {
      std::string where;
      if (f->width && f->line) {
        where = fmt::format("w{} l{}", *f->width, *f->line);
      } else if (f->width) {
        where = fmt::format("w{}", *f->width);
      } else if (f->line) {
        where = fmt::format("l{}", *f->line);
      }
      std::vector<vorn::Text> row;
      row.push_back(vorn::Text::styled(
          severity_name(f->severity),
          vorn::Style::parse_or_null(STYLES[static_cast<std::size_t>(f->severity)])));
      row.emplace_back(rule_display_name(f->rule));
      row.emplace_back(std::move(where));
      row.emplace_back(f->message);
      table->add_row_text(std::move(row));
    }
  }
  const std::string summary =
      fmt::format("{}: {} errors, {} warnings, {} info", count_phrase(findings.size(), "finding"),
                  counts[0], counts[1], counts[2]);
  return table_then_line(table ? &*table : nullptr, summary, console, options);
}

// Returns the first problem met, or nothing when the URL is accepted, so the order of the tests
// decides the message. The blank test comes first: a URL of two spaces is reported as empty and
// not as containing white space.
std::optional<std::pair<Severity, std::string>> check_url(std::string_view url) {
  if (vorn::utf8::trim_unicode_space(url).empty()) {
    return std::pair{Severity::Error, std::string("link with an empty URL")};
  }
  for (std::size_t i = 0; i < url.size();) {
    char32_t c = 0;
    const std::size_t n = vorn::utf8::decode(url, i, c);
    // Covers the C0 controls, DEL and the C1 controls as well as Unicode white space. The URL is
    // decoded by character, so the bytes of a multi-byte character are not mistaken for C1 codes.
    if (c <= 0x1f || (c >= 0x7f && c <= 0x9f) || vorn::utf8::is_unicode_space(c)) {
      return std::pair{Severity::Error,
                       fmt::format("link URL {} contains whitespace or control characters",
                                   quote_value(url))};
    }
    i += n;
  }
  const std::size_t colon = url.find(':');
  const std::string_view scheme = colon == std::string_view::npos ? url.substr(0, 0)
                                                                  : url.substr(0, colon);
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // A scheme starts with a letter and goes on with letters, digits, "+", "-" or ".". In "docs/a:b"
  // the part before the colon holds a slash, so the URL is treated as relative. Without a colon
  // the scheme is empty and fails in the same way.
  bool has_scheme = !scheme.empty() && letter(scheme.front());
  for (const char c : scheme) {
    if (!(letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) {
      has_scheme = false;
    }
  }
  if (!has_scheme) {
    return std::pair{Severity::Warning,
                     fmt::format("relative link URL {}: a terminal has no base to resolve it against",
                                 quote_value(url))};
  }
  // Schemes compare without regard to case, so "HTTPS" is handled as "https". The messages still
  // show the scheme as it was written.
  std::string lower(scheme);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "data" || lower == "javascript" || lower == "vbscript") {
    return std::pair{Severity::Error, fmt::format("unsafe link scheme {}:", scheme)};
  }
  if (lower == "http" || lower == "https") {
    const std::string_view rest = url.substr(colon + 1);
    if (rest.substr(0, 2) == "//") {
      const std::string_view after = rest.substr(2);
      const std::size_t end = after.find_first_of("/?#");
      if (!after.substr(0, end).empty()) return std::nullopt;
    }
    return std::pair{Severity::Error, fmt::format("link URL {} has no host", quote_value(url))};
  }
  static constexpr std::array<std::string_view, 18> KNOWN = {
      "file", "ftp",    "mailto",   "sftp",          "ssh",    "git",  "tel",  "irc",  "news",
      "x-man-page", "vscode", "vscodium", "vscode-insiders", "cursor", "idea", "subl", "txmt", "zed"};
  // For these schemes the rest of the URL is not examined.
  if (std::find(KNOWN.begin(), KNOWN.end(), lower) != KNOWN.end()) return std::nullopt;
  return std::pair{Severity::Warning,
                   fmt::format("link scheme {}: is not widely supported by terminals", scheme)};
}

// Levenshtein distance over decoded characters instead of bytes, so replacing an accented letter
// costs one edit. A single row of the table is kept, which needs memory for the second text's
// length alone.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  const auto chars = [](std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
      char32_t c = 0;
      i += vorn::utf8::decode(s, i, c);
      out.push_back(c);
    }
    return out;
  };
  const std::vector<char32_t> x = chars(a);
  const std::vector<char32_t> y = chars(b);
  std::vector<std::size_t> row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    // diagonal holds the value up and to the left, which the row has already overwritten by the
    // time it is needed; above saves the old cell for the next column. For "ab" and "b" the row
    // starts as 0 1, becomes 1 1 after "a" and 2 1 after "b", so the distance is 1.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

std::optional<std::string> nearest(std::string_view name, const vorn::Theme& theme) {
  std::optional<std::pair<std::size_t, std::string>> best;
  for (std::string& candidate : theme.names()) {
    const std::size_t d = edit_distance(name, candidate);
    // More than two edits is too far for a suggestion. "erorr" is two substitutions from "error"
    // and still finds it.
    if (d > 2) continue;
    // Equal distances go to the name that sorts first, so the suggestion does not depend on the
    // order in which the theme lists its names.
    if (!best || d < best->first || (d == best->first && candidate < best->second)) {
      best = std::pair{d, std::move(candidate)};
    }
  }
  if (!best) return std::nullopt;
  return std::move(best->second);
}

// Checks the spans of a text before layout, so its findings carry neither a width nor a line. A
// style that resolves is tested for links and blinking; one that does not is reported when it is a
// name, with a close match from the theme if there is one.
std::vector<LintFinding> lint_text(const vorn::Text& text, const vorn::Theme& theme) {
  std::vector<LintFinding> out;
  const std::string& plain = text.plain();
  std::map<std::string, std::optional<std::string>, std::less<>> suggestions;
  for (const vorn::Span& span : text.spans()) {
    std::string_view span_text;
    // A span that is reversed, runs past the text or cuts through a character gets an empty
    // span_text in place of an out-of-range slice. A link on such a span then counts as having no
    // visible text.
    if (span.start <= span.end && span.end <= plain.size() &&
        vorn::utf8::floor_boundary(plain, span.start) == span.start &&
        vorn::utf8::floor_boundary(plain, span.end) == span.end) {
      span_text = std::string_view(plain).substr(span.start, span.end - span.start);
    }
    const vorn::VornResult<vorn::Style> resolved = theme.get_style(span.style);
    if (!resolved.ok()) {
      if (const std::string* name = span.style.as_name()) {
        // A name repeated over many spans is looked up once.
        auto known = suggestions.find(*name);
        // The cached value is itself optional, so a name without a close match is remembered too
        // and does not scan the theme again.
        if (known == suggestions.end()) known = suggestions.emplace(*name, nearest(*name, theme)).first;
        const std::optional<std::string>& suggestion = known->second;
        out.push_back(finding(
            Rule::UnknownStyle, Severity::Error,
            fmt::format("unknown style {} on {}{}", quote_value(*name), quote_value(span_text),
                        suggestion ? fmt::format("; did you mean {}?", quote_value(*suggestion))
                                   : std::string()),
            std::nullopt, std::nullopt));
      }
      // An unresolved style has no value to read, so the link and blink tests below must be
      // skipped.
      continue;
    }
    const vorn::Style& style = resolved.value();
    if (const std::string* link = style.link()) {
      if (auto problem = check_url(*link)) {
        out.push_back(finding(Rule::BrokenHyperlink, problem->first, std::move(problem->second),
                              std::nullopt, std::nullopt));
      }
      if (is_blank(span_text)) {
        out.push_back(finding(Rule::EmptyLinkText, Severity::Warning,
                              fmt::format("link to {} has no visible text", quote_value(*link)),
                              std::nullopt, std::nullopt));
      }
    }
    if (blinks(style)) {
      out.push_back(finding(Rule::Blink, Severity::Warning,
                            fmt::format("blinking text {}", quote_value(span_text)), std::nullopt,
                            std::nullopt));
    }
  }
  return out;
}

std::vector<LintFinding> lint_markup(std::string_view markup, const vorn::Theme& theme) {
  vorn::VornResult<vorn::Text> parsed = vorn::markup::render(markup);
  if (!parsed.ok()) {
    // Markup that does not parse gives no text to inspect, so the parse error is the single
    // finding.
    return {finding(Rule::MarkupError, Severity::Error, parsed.error().to_string(), std::nullopt,
                    std::nullopt)};
  }
  return lint_text(parsed.value(), theme);
}

// Runs a series of independent stages over segments that are already laid out, and their findings
// follow in stage order. The width is copied into the findings as a label; nothing is wrapped or
// measured against it here. The options describe the target, so the same segments can give
// different findings for different targets.
std::vector<LintFinding> lint_segments(std::span<const vorn::Segment> segments, std::size_t width,
                                       const LintOptions& options) {
  std::vector<LintFinding> out;
  // A. Lines.
  const vorn::Lines lines = vorn::Segment::split_lines(segments);

  // B. Link runs.
  std::vector<LinkRun> runs;
  // A run ends at a segment without a link, at a different URL or at the end of the line. A link
  // wrapped over two lines therefore gives two runs, while one whose words differ in style stays a
  // single run.
  for (std::size_t li = 0; li < lines.size(); ++li) {
    std::optional<LinkRun> current;
    for (const vorn::Segment& s : lines[li]) {
      const std::string* link = s.style ? s.style->link() : nullptr;
      if (!link) {
        if (current) runs.push_back(std::move(*current));
        current.reset();
        continue;
      }
      if (current && current->url == *link) {
        current->text += s.text;
        continue;
      }
      if (current) runs.push_back(std::move(*current));
      current = LinkRun{li + 1, *link, s.text};
    }
    if (current) runs.push_back(std::move(*current));
  }

  // C. Each distinct URL checked once; every run's text checked.
  std::set<std::string_view> seen;
  for (const LinkRun& run : runs) {
    // insert reports true for the first occurrence alone, so a bad URL used in ten places gives
    // one finding, with the line of its first run.
    if (seen.insert(run.url).second) {
      if (auto problem = check_url(run.url)) {
        out.push_back(finding(Rule::BrokenHyperlink, problem->first, std::move(problem->second),
                              width, run.line));
      }
    }
    // The run's text is joined from its segments, so a lone space inside a linked phrase is not
    // reported.
    if (is_blank(run.text)) {
      out.push_back(finding(Rule::EmptyLinkText, Severity::Warning,
                            fmt::format("link to {} has no visible text", quote_value(run.url)), width,
                            run.line));
    }
  }

  // D. Links a target without OSC 8 loses.
  if (!options.hyperlinks && !runs.empty()) {
    // Segments are joined without separators, so a URL whose letters are spread over neighbouring
    // segments is still found.
    std::string full;
    for (const vorn::Segment& s : segments) full += s.text;
    std::vector<std::string> lost;
    for (const std::string_view url : seen) {
      if (full.find(url) == std::string::npos) lost.emplace_back(url);
    }
    // One missing URL is enough for the warning, which counts distinct URLs. The milder message
    // counts runs instead: one URL linked on two lines counts as 2.
    if (!lost.empty()) {
      out.push_back(finding(Rule::HyperlinksUnsupported, Severity::Warning,
                            fmt::format("target has no OSC 8 support: {} lost (URL not in the text: {})",
                                        count_phrase(lost.size(), "link"), join(lost, ", ")),
                            width, std::nullopt));
    } else {
      out.push_back(finding(
          Rule::HyperlinksUnsupported, Severity::Info,
          fmt::format("{} dropped on a target without OSC 8; each URL is still in the text",
                      count_phrase(runs.size(), "link")),
          width, std::nullopt));
    }
  }

  // E. The first blinking segment.
  [&] {
    for (std::size_t li = 0; li < lines.size(); ++li) {
      for (const vorn::Segment& s : lines[li]) {
        if (s.style && blinks(*s.style)) {
          out.push_back(finding(Rule::Blink, Severity::Warning,
                                fmt::format("blinking text {}: distracting, and ignored by many terminals",
                                            quote_value(vorn::utf8::trim_unicode_space(s.text))),
                                width, li + 1));
          // Leaves the lambda and with it both loops, and the later stages still run. A plain
          // break would end the inner loop alone.
          return;
        }
      }
    }
  }();

  // F. Glyphs an ASCII-only target cannot draw.
  if (!options.unicode) {
    // The set orders glyphs by code point and drops repeats. first_line belongs to the first glyph
    // met in the output, which need not be the first one in the sample.
    std::set<char32_t> glyphs;
    std::optional<std::size_t> first_line;
    for (std::size_t li = 0; li < lines.size(); ++li) {
      for (const std::string& text : plain_lines(lines[li])) {
        for (std::size_t i = 0; i < text.size();) {
          char32_t c = 0;
          i += vorn::utf8::decode(text, i, c);
          if (c >= 0x80) {
            glyphs.insert(c);
            if (!first_line) first_line = li + 1;
          }
        }
      }
    }
    if (!glyphs.empty()) {
      std::string sample;
      std::size_t k = 0;
      for (const char32_t c : glyphs) {
        // The sample stops after 12 glyphs, while the count in the message covers the whole set.
        if (k++ == 12) break;
        vorn::utf8::append(sample, c);
      }
      out.push_back(finding(Rule::NonAsciiGlyph, Severity::Warning,
                            fmt::format("{} on an ASCII-only target: {}",
                                        count_phrase(glyphs.size(), "non-ASCII glyph"), sample),
                            width, first_line));
    }
  }

  // G. Colours deeper than the target.
  if (options.color != ColorDepth::None) {
    // Uses the same scale as color_level, so the two can be compared. An 8-bit colour (2) is too
    // deep for an Ansi16 target (1) but fits Ansi256 (2). With a truecolor target the level is 3,
    // nothing exceeds it and the stage reports nothing.
    const int target_level = options.color == ColorDepth::Ansi16    ? 1
                             : options.color == ColorDepth::Ansi256 ? 2
                                                                    : 3;
    const vorn::ColorSystem system = *color_system(options.color);
    // Maps each colour that is too deep to its number after downgrading. Repeated uses collapse
    // into one entry, and the sorted keys give the message a fixed order.
    std::map<std::string, std::optional<std::uint8_t>> deeper;
    for (const vorn::Segment& s : segments) {
      if (!s.style) continue;
      for (const vorn::Color* c : {s.style->color(), s.style->bgcolor()}) {
        if (!c) continue;
        const std::optional<int> level = color_level(*c);
        if (!level || *level <= target_level) continue;
        deeper.emplace(color_key(*c), c->downgrade(system).number);
      }
    }
    if (!deeper.empty()) {
      // Turns the map round, from downgraded number to the colours that end there. If "#fe0000"
      // and "#ff0000" both become 9, the group for 9 has two keys and a difference visible in the
      // source is lost on the target. Colours without a number after downgrading cannot be
      // grouped.
      std::map<std::uint8_t, std::vector<std::string>> groups;
      for (const auto& [key, number] : deeper) {
        if (number) groups[*number].push_back(key);
      }
      std::vector<std::string> merges;
      for (const auto& [number, keys] : groups) {
        if (keys.size() >= 2) merges.push_back(fmt::format("{} → {}", join(keys, ", "), number));
      }
      // Merged colours replace the general notice: the listing of approximated colours appears
      // just when no two of them collide.
      if (!merges.empty()) {
        out.push_back(finding(Rule::ColorDepth, Severity::Warning,
                              fmt::format("distinct colours become one on the {} target: {}",
                                          target_name(options.color), join(merges, "; ")),
                              width, std::nullopt));
      } else {
        std::vector<std::string> entries;
        for (const auto& [key, number] : deeper) {
          entries.push_back(number ? fmt::format("{} → {}", key, *number) : key);
        }
        out.push_back(finding(Rule::ColorDepth, Severity::Info,
                              fmt::format("{} deeper than the {} target, approximated: {}",
                                          count_phrase(deeper.size(), "colour"),
                                          target_name(options.color), join(entries, ", ")),
                              width, std::nullopt));
      }
    }
  }

  // H. Status markers told apart by colour alone.
  std::map<std::pair<std::string, std::string>, std::map<std::string, std::size_t>> markers;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    for (const vorn::Segment& s : lines[li]) {
      if (!s.style) continue;
      const vorn::Style& style = *s.style;
      const auto key_of = [](const vorn::Color* c) -> std::optional<std::string> {
        // An explicit default colour is treated like an absent one, so the two do not count as
        // different styles.
        if (!c || c->kind == vorn::ColorType::Default) return std::nullopt;
        return color_key(*c);
      };
      const std::optional<std::string> fg = key_of(style.color());
      const std::optional<std::string> bg = key_of(style.bgcolor());
      std::string description;
      if (fg && bg) {
        description = fmt::format("{} on {}", *fg, *bg);
      } else if (bg) {
        description = "on " + *bg;
      } else if (fg) {
        description = *fg;
      } else {
        description = "default";
      }
      std::string style_class;
      bool classed = false;
      for (const std::string_view raw : tokens(s.text)) {
        const std::string_view token = trim_marker_punctuation(raw);
        if (token.empty() || !is_status_marker(token)) continue;
        // The colourless style is worked out once per segment, and just for segments that contain
        // a marker.
        if (!classed) {
          style_class = fidelity::style_without_color(style).definition();
          classed = true;
        }
        // emplace leaves an existing entry alone, and lines are visited in ascending order, so the
        // stored line is the earliest. The token keeps its case, so "OK" and "ok" are tracked
        // separately.
        markers[{std::string(token), style_class}].emplace(description, li + 1);
      }
    }
  }
  for (const auto& [key, descriptions] : markers) {
    if (descriptions.size() < 2) continue;
    std::size_t line = SIZE_MAX;
    std::vector<std::string> names;
    for (const auto& [description, first] : descriptions) {
      line = std::min(line, first);
      names.push_back(description);
    }
    out.push_back(finding(
        Rule::ColorOnlyDistinction, Severity::Warning,
        fmt::format("{} appears in {} that differ only by colour ({}); add a distinct symbol or word",
                    quote_value(key.first), count_phrase(descriptions.size(), "style"), join(names, ", ")),
        width, line));
  }
  return out;
}

std::vector<LintFinding> lint(const vorn::Renderable& renderable, const LintOptions& options) {
  std::vector<LintFinding> out;
  // Without widths there is nothing to render, and max_element below would return the end
  // iterator, which must not be dereferenced.
  if (options.widths.empty()) return out;
  if (options.layout) {
    stress::StressOptions so;
    so.widths = options.widths;
    // A single entry without a value: the stress test varies the width alone and puts no limit on
    // the height.
    so.heights = {std::nullopt};
    so.unicode = options.unicode;
    const stress::StressReport report = stress::stress(renderable, so);
    for (const stress::Issue& issue : report.issues) {
      out.push_back(finding(rule_of(issue.kind), severity_of(issue.kind), issue.detail,
                            issue.width, std::nullopt));
    }
  }
  // The content stages run at the widest width alone, so their findings are not repeated for each
  // narrower one. The narrower widths matter to the layout stage.
  const std::size_t w = *std::max_element(options.widths.begin(), options.widths.end());
  Probe probe;
  probe.width = w;
  probe.height = std::nullopt;
  probe.theme = options.theme;
  probe.color = probe_color(options.color);
  probe.unicode = options.unicode;
  // Links stay on even when the target lacks them, because lint_segments reads the URLs from the
  // segment styles and applies options.hyperlinks itself.
  probe.hyperlinks = true;
  const GuardedRender render = render_guarded(probe, renderable);
  if (render.failure) {
    // Without the layout stage nothing else would say that the render failed.
    if (!options.layout) {
      out.push_back(finding(Rule::Panic, Severity::Error, "panicked: " + *render.failure, w,
                            std::nullopt));
    }
    // A failed render leaves no complete output to inspect, so the content stages are skipped.
    // Layout findings gathered before are still returned.
    return out;
  }
  std::vector<LintFinding> found = lint_segments(render.segments, w, options);
  out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  return out;
}

}  // namespace vorn_ext::qa::lint
