// Markdown: every event's byte range lies inside the source, containers open
// and close in nested pairs, and the rendered document keeps every line within
// any width that leaves room for its nesting.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/markdown.h"
#include "vorn/markdown/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::size_t width = 1 + in.byte() % 100;
  const std::string_view source = in.rest();
  namespace md = vorn::markdown;

  std::vector<md::Tag> open;
  std::size_t nesting = 0;  // of quotes, lists and items
  for (const md::Event& event : md::parse_events(source)) {
    FUZZ_CHECK(event.start <= event.end && event.end <= source.size());
    if (event.kind == md::EventKind::Start) {
      open.push_back(event.tag);
      std::size_t depth = 0;
      for (md::Tag tag : open) depth += tag == md::Tag::BlockQuote || tag == md::Tag::List || tag == md::Tag::Item;
      nesting = std::max(nesting, depth);
    } else if (event.kind == md::EventKind::End) {
      FUZZ_CHECK(!open.empty() && open.back() == event.tag);
      open.pop_back();
    }
  }
  FUZZ_CHECK(open.empty());

  // Each level of quotes and lists takes cells of its own in front: a document
  // nested deeper than the width leaves its content no room (and is drawn
  // wider, a known limit).
  const vorn::markdown::Markdown document{std::string(source)};
  const vorn::Console& console = vorn::fuzz::console();
  const std::vector<vorn::Segment> segments = document.vorn_render(console, console.options().update_width(width));
  if (4 * nesting + 4 <= width) FUZZ_CHECK(vorn::fuzz::lines_fit(segments, width));
  return 0;
}
