// DOT: the reader never fails without a line inside the source, what parses
// stays within its limits, and the graph draws (or is refused) without a
// control character in any line and within 2,000,000 cells; the renderable
// prints within any width (the first byte picks it: 1 + byte % 100) and puts
// no escape character on the terminal. The source's bytes decode to UTF-8
// text in their declared charset, a bad byte named by a line of the source.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/utf8.h"
#include "vorn_diagram/dot.h"
#include "vorn_diagram/layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::size_t width = 1 + in.byte() % 100;
  const bool ascii = in.byte() & 1;
  const std::string_view source = in.rest();
  namespace dot = vorn_diagram::dot;

  auto parsed = dot::parse(source);
  if (!parsed) {
    std::size_t lines = 1;
    for (char c : source) lines += c == '\n';
    FUZZ_CHECK(parsed.error().line() >= 1 && parsed.error().line() <= lines);
  } else {
    FUZZ_CHECK(parsed->graph.nodes().size() <= dot::MAX_NODES);
    FUZZ_CHECK(parsed->graph.edges().size() <= dot::MAX_EDGES);
    auto drawn = vorn_diagram::layout::draw(parsed->graph, ascii);
    if (drawn) {
      std::size_t cells = 0;
      for (const auto& line : drawn->lines) {
        cells += line.size();
        for (unsigned char c : line) FUZZ_CHECK(c >= 0x20 && c != 0x7f);
      }
      FUZZ_CHECK(drawn->lines.size() * drawn->width <= vorn_diagram::layout::MAX_CELLS);
    }
  }

  const dot::SourceText decoded = dot::decode_source(source);
  FUZZ_CHECK(vorn::utf8::is_valid(decoded.text));
  if (decoded.latin1) FUZZ_CHECK(vorn::utf8::char_count(decoded.text) == source.size());
  if (decoded.invalid_line) {
    std::size_t lines = 1;
    for (char c : source) lines += c == '\n';
    FUZZ_CHECK(!decoded.latin1 && *decoded.invalid_line >= 1 && *decoded.invalid_line <= lines);
    FUZZ_CHECK(!vorn::utf8::is_valid(source));
  }

  const dot::Dot printed{std::string(source), ascii};
  const vorn::Console& console = vorn::fuzz::console();
  const auto segments = printed.vorn_render(console, console.options().update_width(width));
  FUZZ_CHECK(vorn::fuzz::lines_fit(segments, width));
  for (const auto& segment : segments) FUZZ_CHECK(segment.text.find('\x1b') == std::string::npos);
  return 0;
}
