// Markdown: every event's byte range lies inside the source, containers open
// and close in nested pairs, the document renders within any width (the
// first byte picks it: 1 + byte % 100), the link normalisations' shortcut
// for plain web links gives what parsing the link gives, and without "~~" the
// strikethrough pass that hands events on as they come gives what marking
// whole runs gives.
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

  if (source.find("~~") == std::string_view::npos) {
    // "~~" past the end of a copy (out of every event's reach) makes the pass
    // mark whole runs.
    md::ParserOptions options;
    options.tables = true;
    const std::vector<md::Event> events = md::check_links(md::parse_events(source, options), source);
    const std::string longer = std::string(source) + "\n\n~~";
    const std::vector<md::Event> passed = md::mark_strikethrough(events, source);
    const std::vector<md::Event> marked = md::mark_strikethrough(events, longer);
    FUZZ_CHECK(passed.size() == marked.size());
    for (std::size_t i = 0; i < passed.size(); ++i) {
      const md::Event& a = passed[i];
      const md::Event& b = marked[i];
      FUZZ_CHECK(a.kind == b.kind && a.tag == b.tag && a.text == b.text && a.start == b.start && a.end == b.end);
    }
  }

  if (source.size() <= 512) {
    namespace url = vorn::markdown_url;
    FUZZ_CHECK(url::normalize_link(source) == url::detail::normalize_link_parsed(source));
    FUZZ_CHECK(url::normalize_link_text(source) == url::detail::normalize_link_text_parsed(source));
  }

  // However deep the nesting and whatever the blocks, no line is wider than
  // the width.
  const vorn::markdown::Markdown document{std::string(source)};
  const vorn::Console& console = vorn::fuzz::console();
  FUZZ_CHECK(vorn::fuzz::lines_fit(document.vorn_render(console, console.options().update_width(width)), width));
  return 0;
}
