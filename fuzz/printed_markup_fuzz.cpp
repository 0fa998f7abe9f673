// Markup printed by the command line: where the runs of styles take a markup,
// they draw it segment for segment and style for style as the console's text
// of it draws, and measure it alike. The first byte picks the width, the
// justification, the overflow, wrapping and highlighting; the rest is the
// markup.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/text_render.h"
#include "vorn_cli/printed_markup.h"

namespace {

std::string show(const std::vector<vorn::Segment>& segments) {
  std::string out;
  for (const vorn::Segment& s : segments) {
    out += s.text;
    out += '\x01';
    if (s.style) out += s.style->definition();
    out += '\x02';
  }
  return out;
}

const vorn::Console& console_for(bool highlight) {
  static const vorn::Console with = [] {
    vorn::ConsoleBuilder builder;
    builder.emoji = false;
    builder.highlight = true;
    return vorn::testing::detached_console(std::move(builder));
  }();
  static const vorn::Console without = [] {
    vorn::ConsoleBuilder builder;
    builder.emoji = false;
    builder.highlight = false;
    return vorn::testing::detached_console(std::move(builder));
  }();
  return highlight ? with : without;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return 0;
  const std::uint8_t knobs = data[0];
  const std::string markup(reinterpret_cast<const char*>(data) + 1, size - 1);
  const vorn::Console& console = console_for((knobs & 0x80) == 0);

  const std::unique_ptr<vorn_cli::PrintedMarkup> printed = vorn_cli::printed_markup(console, markup);
  if (!printed) return 0;
  vorn::VornResult<vorn::Text> built = console.try_build_text(markup);
  FUZZ_CHECK(built.ok());

  static constexpr std::size_t WIDTHS[] = {1, 5, 17, 80};
  static constexpr vorn::Justify JUSTIFY[] = {vorn::Justify::Default, vorn::Justify::Left, vorn::Justify::Center,
                                              vorn::Justify::Full};
  vorn::ConsoleOptions options = vorn::testing::options_at(console, WIDTHS[knobs & 3]);
  options.justify = JUSTIFY[(knobs >> 2) & 3];
  switch ((knobs >> 4) & 3) {
    case 0: break;
    case 1: options.overflow = vorn::Overflow::Crop; break;
    case 2: options.overflow = vorn::Overflow::Ellipsis; break;
    default: options.overflow = vorn::Overflow::Ignore; break;
  }
  options.no_wrap = (knobs & 0x40) != 0;
  FUZZ_CHECK(show(printed->vorn_render(console, options)) ==
             show(vorn::text_render::render(*built, console, options)));
  FUZZ_CHECK(printed->measure(console, options).maximum == vorn::text_render::measure(*built, options).maximum);
  return 0;
}
