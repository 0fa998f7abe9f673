// Markdown: every event's byte range lies inside the source, containers open
// and close in nested pairs, the document renders within any width (the
// first byte picks it: 1 + byte % 100), the link normalisations' shortcut
// for plain web links gives what parsing the link gives, and the
// strikethrough pass that hands events on early (as they come without "~~",
// once no "~~" may still open a pair with it) gives what one pass over the
// whole list gives, the events handed on read from the source the texts
// the listed events hold, and the document streamed gives what its blocks
// drawn as lines give; and the source as a code block of an unstyled
// highlighter draws as the code renderable draws it. The blocks read once
// and held until every link definition is known give the events of the two
// reads (a first that collects the definitions), whether the room to hold
// them runs out at once, part way or never.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/markdown.h"
#include "vorn/markdown/parser.h"
#include "vorn/markdown_prepare.h"
#include "vorn/markdown_url.h"
#include "vorn/syntax.h"
#include "vorn/syntax/grammar_adapter.h"
#include "vorn/syntax/unstyled.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::size_t width = 1 + in.byte() % 100;
  const std::string_view source = in.rest();
  namespace md = vorn::markdown;

  std::vector<md::Tag> open;
  for (const md::Event& event : md::parse_events(source)) {
    FUZZ_CHECK(event.start <= event.end && event.end <= source.size());
    if (event.kind == md::EventKind::Start) {
      open.push_back(event.tag);
    } else if (event.kind == md::EventKind::End) {
      FUZZ_CHECK(!open.empty() && open.back() == event.tag);
      open.pop_back();
    }
  }
  FUZZ_CHECK(open.empty());

  {
    md::ParserOptions options;
    options.tables = true;
    const std::vector<md::Event> events = md::check_links(md::parse_events(source, options), source);
    // Without "~~", one past the end of a copy (out of every event's reach)
    // makes the whole pass mark every run.
    const std::string longer = std::string(source) + "\n\n~~";
    const bool tildes = source.find("~~") != std::string_view::npos;
    const std::vector<md::Event> passed = md::mark_strikethrough(events, source);
    const std::vector<md::Event> whole = md::mark_strikethrough_whole(events, tildes ? source : longer);
    FUZZ_CHECK(passed.size() == whole.size());
    for (std::size_t i = 0; i < passed.size(); ++i) {
      const md::Event& a = passed[i];
      const md::Event& b = whole[i];
      FUZZ_CHECK(a.kind == b.kind && a.tag == b.tag && a.text == b.text && a.start == b.start && a.end == b.end);
    }
  }

  // One read and two give the same events, and so does a read that gives up
  // the blocks it held part way.
  {
    struct Collect final : md::EventSink {
      std::vector<md::Event> events;
      void event(md::Event&& e) override {
        e.own();
        events.push_back(std::move(e));
      }
    };
    for (const bool tables : {false, true}) {
      md::ParserOptions options;
      options.tables = tables;
      Collect once, twice, part;
      md::detail::parse_events_holding(source, options, once, SIZE_MAX);
      md::detail::parse_events_holding(source, options, twice, 0);
      md::detail::parse_events_holding(source, options, part, 100 * width);
      for (const Collect* other : {&twice, &part}) {
        FUZZ_CHECK(once.events.size() == other->events.size());
        for (std::size_t i = 0; i < once.events.size(); ++i) {
          const md::Event& a = once.events[i];
          const md::Event& b = other->events[i];
          FUZZ_CHECK(a.kind == b.kind && a.tag == b.tag && a.level == b.level && a.setext == b.setext &&
                     a.code_kind == b.code_kind && a.ordered == b.ordered && a.tight == b.tight &&
                     a.link_type == b.link_type && a.text == b.text && a.start == b.start && a.end == b.end &&
                     a.list_start() == b.list_start() && a.dest() == b.dest() && a.title() == b.title() &&
                     a.alignments() == b.alignments());
        }
      }
    }
  }

  // The events handed on read their texts from the source, inside it, and
  // give the texts the listed events hold.
  {
    struct Streamed final : md::EventSink {
      std::string_view source;
      std::vector<md::Event> events;
      bool inside = true;
      void event(md::Event&& e) override {
        if (e.slice.data() != nullptr)
          inside = inside && e.slice.data() >= source.data() &&
                   e.slice.data() + e.slice.size() <= source.data() + source.size();
        events.push_back(std::move(e));
      }
    } streamed;
    streamed.source = source;
    md::prepare_events(source, streamed);
    FUZZ_CHECK(streamed.inside);
    const std::vector<md::Event> listed = md::prepare_events(source);
    FUZZ_CHECK(listed.size() == streamed.events.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
      const md::Event& a = listed[i];
      const md::Event& b = streamed.events[i];
      FUZZ_CHECK(a.slice.data() == nullptr && a.kind == b.kind && a.tag == b.tag && a.text == b.view() &&
                 a.start == b.start && a.end == b.end);
    }
  }

  if (source.size() <= 512) {
    namespace url = vorn::markdown_url;
    FUZZ_CHECK(url::normalize_link(source) == url::detail::normalize_link_parsed(source));
    FUZZ_CHECK(url::normalize_link_text(source) == url::detail::normalize_link_text_parsed(source));
  }

  // However deep the nesting and whatever the blocks, no line is wider than
  // the width; and the document streamed (its plain lines written as rows,
  // framed in the items and quotes around them) gives the segments of its
  // lines drawn one by one, a newline segment between each two.
  const vorn::markdown::Markdown document{std::string(source)};
  const vorn::Console& console = vorn::fuzz::console();
  const vorn::ConsoleOptions options = console.options().update_width(width);
  const std::vector<vorn::Segment> streamed = document.vorn_render(console, options);
  FUZZ_CHECK(vorn::fuzz::lines_fit(streamed, width));
  if (source.size() <= 4096) {
    const std::vector<md::Block> blocks = md::parse(document.source, document.options);
    vorn::Lines lines = md::render_blocks(blocks, console, options, width, true, document.options.style);
    if (!blocks.empty() && blocks.back().is<md::Rule>()) lines.emplace_back();
    std::vector<vorn::Segment> drawn;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) drawn.push_back(vorn::Segment::line());
      drawn.insert(drawn.end(), lines[i].begin(), lines[i].end());
    }
    FUZZ_CHECK(streamed == drawn);
  }

  // Lines that fit and lines that wrap, however their white space falls.
  if (source.size() <= 2048) {
    static const std::shared_ptr<const vorn::CodeHighlighter> unstyled =
        vorn::syntax::unstyled(vorn::syntax::GrammarHighlighter::shared());
    md::Code code;
    code.code = std::string(source);
    code.highlighter = unstyled;
    const vorn::Lines drawn = md::render_blocks({md::Block{code}}, console, options, width, true, std::nullopt);
    vorn::syntax::Syntax renderable(code.code, "");
    renderable.word_wrap = true;
    renderable.padding = vorn::PaddingSizes{1, 1, 1, 1};
    renderable.highlighter = unstyled;
    vorn::Lines expected = renderable.render_lines(console, options);
    for (vorn::Line& line : expected) {
      if (vorn::line_cell_length(line) > width) line = vorn::Segment::crop_line(line, width);
    }
    FUZZ_CHECK(drawn == expected);
  }
  return 0;
}
