// JSON reading and writing: whatever reads is written as JSON that reads back to
// the same shape (no member lost, every distinct key kept) and is written again
// to the same text; the highlight spans lie inside the written text. The
// renderable's line-at-a-time render equals the render of every written line
// as a text of its own, and its lines encoded from runs equal its encoded
// segments; a text written straight from its source gives the same text and
// render. The raw text's terminal-safe part ends where a character-by-
// character look says.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/json_render.h"
#include "vorn/json_source.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"

namespace {

using vorn::json::Node;

// Same kinds and sizes everywhere, walked without recursion (documents nest
// 10,000 deep).
bool same_shape(const Node& a, const Node& b) {
  std::vector<std::pair<const Node*, const Node*>> todo{{&a, &b}};
  while (!todo.empty()) {
    const auto [x, y] = todo.back();
    todo.pop_back();
    if (x->kind() != y->kind()) return false;
    if (x->kind() == Node::Kind::Array) {
      if (x->elements().size() != y->elements().size()) return false;
      for (std::size_t i = 0; i < x->elements().size(); ++i) todo.push_back({&x->elements()[i], &y->elements()[i]});
    } else if (x->kind() == Node::Kind::Object) {
      if (x->members().size() != y->members().size()) return false;
      for (std::size_t i = 0; i < x->members().size(); ++i) {
        todo.push_back({&x->members()[i].second, &y->members()[i].second});
      }
    }
  }
  return true;
}

// Whether a terminal could obey the character at text[i] of byte length n
// (0 for a malformed byte).
bool obeyed(std::string_view text, std::size_t i, std::size_t n) {
  if (n == 0) return true;
  char32_t c = 0;
  vorn::utf8::scan(text, i, c);
  return (c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::uint8_t flags = in.byte();
  const std::string_view text = in.rest();
  // The safe part of the raw text (the CLI's sanitising scan) ends at the
  // first character a terminal could obey, character by character.
  {
    const std::size_t safe = vorn::utf8::terminal_safe_prefix(text);
    std::size_t i = 0;
    char32_t c = 0;
    while (i < text.size() && !obeyed(text, i, vorn::utf8::scan(text, i, c))) i += vorn::utf8::scan(text, i, c);
    FUZZ_CHECK(safe == i);
  }
  vorn::VornResult<Node> node = vorn::json::Parser::parse(text);
  if (!node) return 0;

  vorn::json::JsonOptions options;
  if (flags & 1) options.indent.reset();
  options.ensure_ascii = (flags & 2) != 0;
  options.sort_keys = (flags & 4) != 0;
  const vorn::json::Dumped first = vorn::json::dumps(*node, options);
  for (const vorn::json::TokenSpan& span : first.spans) FUZZ_CHECK(span.start <= span.end && span.end <= first.text.size());
  for (const vorn::json::TokenSpan& span : first.key_spans) FUZZ_CHECK(span.end <= first.text.size());
  // The renderable's marks: the same text, one mark a span, ordered by start.
  const vorn::json::MarkedDump marked = vorn::json::dumps_marked(*node, options);
  FUZZ_CHECK(marked.text == first.text && marked.spans_exact == first.spans_exact && marked.fits);
  FUZZ_CHECK(marked.marks.size() == first.spans.size() + first.key_spans.size());
  for (std::size_t i = 1; i < marked.marks.size(); ++i) FUZZ_CHECK(marked.marks[i - 1].start <= marked.marks[i].start);

  vorn::VornResult<Node> back = vorn::json::Parser::parse(first.text);
  FUZZ_CHECK(back.ok());
  // Raw bytes that are not UTF-8 have no faithful JSON form in every
  // combination (a stray byte next to a lone surrogate); well-formed text does.
  {
    vorn::VornResult<vorn::json::Json> json = vorn::json::Json::with_options(text, options);
    FUZZ_CHECK(json.ok());
    vorn::ConsoleBuilder builder;
    builder.width = static_cast<std::size_t>(1 + (flags >> 3) % 24);
    builder.color_system = std::optional<vorn::ColorSystem>(vorn::ColorSystem::Truecolor);
    builder.is_terminal = false;
    const vorn::Console console = builder.build();
    vorn::ConsoleOptions opts = console.options();
    if (flags & 0x80) opts.justify = vorn::Justify::Center;
    std::vector<vorn::Segment> expected;
    bool first = true;
    for (const vorn::Text& line : json->lines()) {
      const vorn::Lines wrapped = line.render_lines_wrapped_tabs(
          vorn::text_render::resolver(console), console.base_style(), opts.max_width, opts.justify,
          vorn::Overflow::Fold, false, console.tab_size());
      for (const vorn::Line& l : wrapped) {
        if (!first) expected.push_back(vorn::Segment::line());
        first = false;
        expected.insert(expected.end(), l.begin(), l.end());
      }
    }
    FUZZ_CHECK(json->vorn_render(console, opts) == expected);
    // Lines handed to an encoding sink as runs give the bytes of the
    // segments of the same streamed render.
    vorn::SegmentCollector collected;
    console.render_segments_stream(*json, opts, collected);
    std::string encoded;
    vorn::EncodingSink sink(console, encoded);
    console.render_segments_stream(*json, opts, sink);
    FUZZ_CHECK(encoded == console.segments_to_string(collected.take()));
    // Written straight from the text, where that is allowed: the same text,
    // in pieces of whole lines, and the same render.
    if (const std::optional<vorn::json::SourceFacts> facts = vorn::json::check_source(text, options)) {
      vorn::json::SourceWriter writer(text, options, *facts);
      vorn::json::MarkedDump piece;
      std::string joined;
      bool any = false;
      while (writer.next(piece, 1 + flags % 64)) {
        if (any) joined += '\n';
        joined += piece.text;
        any = true;
      }
      FUZZ_CHECK(joined == marked.text);
      vorn::VornResult<vorn::json::Json> from_text = vorn::json::Json::from_source(std::string(text), options);
      FUZZ_CHECK(from_text.ok() && from_text->vorn_render(console, opts) == json->vorn_render(console, opts));
    }
  }
  if (vorn::utf8::is_valid(text)) {
    FUZZ_CHECK(vorn::json::dumps(*back, options).text == first.text);
    // The shape in member order: written unsorted.
    vorn::json::JsonOptions unsorted = options;
    unsorted.sort_keys = false;
    vorn::VornResult<Node> again = vorn::json::Parser::parse(vorn::json::dumps(*node, unsorted).text);
    FUZZ_CHECK(again.ok() && same_shape(*node, *again));
  }
  return 0;
}
