// Markdown: every event's byte range lies inside the source, containers open
// and close in nested pairs, the document renders within any width (the
// first byte picks it: 1 + byte % 100), and the link normalisations' shortcut
// for plain web links gives what parsing the link gives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/markdown.h"
#include "vorn/markdown/parser.h"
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
