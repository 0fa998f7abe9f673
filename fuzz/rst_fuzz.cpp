// reStructuredText: any input parses and renders within any width (the first
// byte picks it: 1 + byte % 100), and no control character of the input
// reaches the output: every segment's text holds no C0 control but the line
// feed, no DEL and no C1 control.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/utf8.h"
#include "vorn_ext/rst/inline_markup.h"
#include "vorn_ext/rst/parse.h"
#include "vorn_ext/rst/render.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::size_t width = 1 + in.byte() % 100;
  const std::string_view source = in.rest();

  // The inline parser on the raw text: it never drops a character it does not
  // take as markup, so an input without markup characters comes back whole.
  if (source.find_first_of("*`|_[:\\@") == std::string_view::npos && vorn::utf8::is_valid(source)) {
    std::string shown;
    for (const auto& node : vorn_ext::rst::inline_markup::parse_inline(source)) shown += node.text;
    FUZZ_CHECK(shown == source);
  }

  const vorn_ext::rst::render::RestructuredText document(source);
  const vorn::Console& console = vorn::fuzz::console();
  const auto segments = document.vorn_render(console, console.options().update_width(width));
  for (const vorn::Segment& s : segments) FUZZ_CHECK(s.control || vorn::fuzz::controls_free(s.text, "\n"));
  FUZZ_CHECK(vorn::fuzz::lines_fit(segments, width));
  return 0;
}
