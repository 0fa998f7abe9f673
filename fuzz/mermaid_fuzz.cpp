// Mermaid: a syntax error names a line of the source and is one line of
// text; what parses stays within its limits and its edges name its nodes; the
// renderable prints within any width (the first byte picks it: 1 + byte %
// 100) and puts no escape character on the terminal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn_mermaid/flowchart.h"
#include "vorn_mermaid/mermaid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::size_t width = 1 + in.byte() % 100;
  const bool ascii = in.byte() & 1;
  const std::string_view source = in.rest();
  namespace fc = vorn_mermaid::flowchart;

  auto parsed = fc::parse(source);
  if (!parsed) {
    const std::string message = parsed.error().display();
    FUZZ_CHECK(message.find('\n') == std::string::npos);
    if (parsed.error().kind() == fc::ParseError::Kind::Syntax) {
      std::size_t lines = 1;
      for (char c : source) lines += c == '\n';
      FUZZ_CHECK(parsed.error().line() >= 1 && parsed.error().line() <= lines);
    }
  } else {
    FUZZ_CHECK(parsed->nodes.size() <= fc::MAX_NODES);
    FUZZ_CHECK(parsed->edges.size() <= fc::MAX_EDGES);
    for (const auto& e : parsed->edges) {
      FUZZ_CHECK(e.source < parsed->nodes.size() && e.target < parsed->nodes.size());
      FUZZ_CHECK(e.min_length >= 1 && e.min_length <= fc::MAX_LINK_LENGTH);
    }
    (void)vorn_mermaid::layout::draw(parsed.value(), ascii);
  }

  const vorn_mermaid::Mermaid printed{std::string(source), vorn_mermaid::DrawBackend::AsText, ascii};
  const vorn::Console& console = vorn::fuzz::console();
  const auto segments = printed.vorn_render(console, console.options().update_width(width));
  FUZZ_CHECK(vorn::fuzz::lines_fit(segments, width));
  for (const auto& segment : segments) FUZZ_CHECK(segment.text.find('\x1b') == std::string::npos);
  return 0;
}
