#include "vorn/json_render.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "vorn/console.h"
#include "vorn/highlighter.h"
#include "vorn/text_render.h"

namespace vorn::json {

namespace {

constexpr std::string_view STRING_PATTERN = R"re((?<![\\\w])(?P<str>b?".*?(?<!\\)"))re";

// The source of the highlighter pattern: four alternatives, the string last.
std::string highlighter_source() {
  std::string source;
  source += R"re((?P<brace>[\{\[\(\)\]\}]))re";
  source += "|";
  source += R"re(\b(?P<bool_true>true)\b|\b(?P<bool_false>false)\b|\b(?P<null>null)\b)re";
  source += "|";
  source += R"re((?P<number>(?<!\w)\-?[0-9]+\.?[0-9]*(e[\-\+]?\d+?)?\b|0x[0-9a-fA-F]*))re";
  source += "|";
  source += STRING_PATTERN;
  return source;
}

// The built-in patterns always compile; should the engine ever refuse one, a
// pattern that matches nothing stands in, so highlighting adds no spans
// instead of failing.
Regex compile_or_inert(std::string_view pattern) {
  VornResult<Regex> compiled = Regex::compile(pattern);
  if (compiled.ok()) return std::move(compiled).value();
  VornResult<Regex> inert = Regex::compile("(?!)");
  return std::move(inert).value();
}

// A non-finite number anywhere in the tree, searched depth first with later
// siblings taken before earlier ones.
const Node* find_non_finite(const Node& root) {
  std::vector<const Node*> work{&root};
  while (!work.empty()) {
    const Node* node = work.back();
    work.pop_back();
    switch (node->kind()) {
      case Node::Kind::NonFinite: return node;
      case Node::Kind::Array:
        for (const Node& child : node->elements()) work.push_back(&child);
        break;
      case Node::Kind::Object:
        for (const Node::Member& member : node->members()) work.push_back(&member.second);
        break;
      default: break;
    }
  }
  return nullptr;
}

std::string_view python_float_word(std::string_view word) {
  if (word == "NaN") return "nan";
  if (word == "-Infinity") return "-inf";
  return "inf";
}

std::vector<Text> write_lines(const Node& root, const JsonOptions& options) {
  Dumped dumped = dumps(root, options);
  Text text;
  if (options.highlight && !dumped.spans_exact) {
    text = json_highlight(dumped.text);
  } else {
    std::vector<Span> spans;
    if (options.highlight) spans = text_spans(dumped);
    text = Text(std::move(dumped.text));
    text.set_spans(std::move(spans));
  }
  if (text.plain().find('\n') == std::string::npos) return {std::move(text)};
  auto parts = text.split("\n", /*include_separator=*/false, /*allow_blank=*/true);
  if (!parts.ok()) return {std::move(text)};  // the separator is never empty
  return std::move(parts).value();
}

}  // namespace

const JsonPatterns& json_patterns() {
  static const JsonPatterns patterns{compile_or_inert(highlighter_source()),
                                     compile_or_inert(STRING_PATTERN)};
  return patterns;
}

Text json_highlight(std::string_view text) {
  Text out(text);
  const JsonPatterns& patterns = json_patterns();
  highlighter::highlight_with_regex(out, patterns.highlighter, std::nullopt, "json.");
  const std::string& plain = out.plain();
  std::vector<ByteRange> keys;
  MatchIter it(patterns.string, plain);
  while (it.next()) {
    const ByteRange match = it.range();
    std::size_t at = match.end;
    while (at < plain.size() &&
           (plain[at] == ' ' || plain[at] == '\t' || plain[at] == '\n' || plain[at] == '\r')) {
      ++at;
    }
    if (at < plain.size() && plain[at] == ':') keys.push_back(match);
  }
  for (const ByteRange& key : keys) out.stylize("json.key", key.start, key.end);
  return out;
}

VornResult<Json> Json::create(std::string_view text) { return with_options(text, JsonOptions()); }

VornResult<Json> Json::with_options(std::string_view text, const JsonOptions& options) {
  VornResult<Node> parsed = Parser::parse(text);
  if (!parsed.ok()) return err(std::move(parsed).error());
  Node root = std::move(parsed).value();
  if (!options.allow_nan) {
    if (const Node* bad = find_non_finite(root)) {
      return err(VornError::json("Out of range float values are not JSON compliant: " +
                                 std::string(python_float_word(bad->text()))));
    }
  }
  return Json(options, std::move(root));
}

const std::vector<Text>& Json::lines() const {
  static const std::vector<Text> none;
  if (!cache_) return none;  // a moved-from renderable shows nothing
  std::call_once(cache_->once, [this] { cache_->lines = write_lines(root_, options_); });
  return cache_->lines;
}

std::vector<Segment> Json::vorn_render(const Console& console,
                                       const ConsoleOptions& options) const {
  const std::vector<Text>& texts = lines();
  const StyleResolver resolve = text_render::resolver(console);
  const std::size_t tab_size = console.tab_size() == 0 ? 8 : console.tab_size();
  const Overflow overflow = options.overflow.value_or(Overflow::Fold);
  const bool no_wrap = options.no_wrap == true;
  std::vector<Segment> out;
  bool first = true;
  for (const Text& text : texts) {
    Lines wrapped = text.render_lines_wrapped_tabs(resolve, console.base_style(), options.max_width,
                                                   options.justify, overflow, no_wrap, tab_size);
    for (Line& line : wrapped) {
      if (!first) out.push_back(Segment::line());
      first = false;
      out.insert(out.end(), std::make_move_iterator(line.begin()),
                 std::make_move_iterator(line.end()));
    }
  }
  return out;
}

Measurement Json::measure(const Console&, const ConsoleOptions&) const {
  Measurement result;
  for (const Text& text : lines()) {
    const Measurement m = text::measure_plain(text.plain());
    result.minimum = std::max(result.minimum, m.minimum);
    result.maximum = std::max(result.maximum, m.maximum);
  }
  return result;
}

}  // namespace vorn::json
