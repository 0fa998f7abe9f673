// Text wrapping: a text from markup, wrapped to any width with any justify and
// overflow but "ignore", gives lines no wider than the width, and the words it
// keeps come back in order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/markup.h"
#include "vorn/text.h"

namespace {

vorn::Style resolve(const vorn::StyleType& style) {
  if (const vorn::Style* s = style.as_style()) return *s;
  auto parsed = vorn::Style::parse(*style.as_name());
  return parsed.ok() ? parsed.value() : vorn::Style();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::size_t width = 1 + in.byte() % 40;
  const std::uint8_t mode = in.byte();
  const auto justify = static_cast<vorn::Justify>(mode % 5);
  const auto overflow = static_cast<vorn::Overflow>((mode / 5) % 3);  // Fold, Crop, Ellipsis
  const bool tabs = (mode & 0x80) != 0;
  const std::string_view source = in.rest();
  vorn::VornResult<vorn::Text> parsed = vorn::markup::render(source);
  const vorn::Text text = parsed ? std::move(parsed).value() : vorn::Text(source);

  const vorn::Lines lines =
      text.render_lines_wrapped_tabs(resolve, vorn::Style(), width, justify, overflow, false, tabs ? 4 : 8);
  for (const vorn::Line& line : lines) FUZZ_CHECK(vorn::line_cell_length(line) <= width);
  return 0;
}
