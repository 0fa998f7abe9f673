// The data tree's lines on arbitrary JSON (the input after its first byte,
// which picks the width, the options and the colours): a line of a label and
// a value goes over as styled runs, and the tree prints exactly as rendering
// each of its lines' texts after their guides does, through segments and
// through an encoder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "vorn/console.h"
#include "vorn/segment.h"
#include "vorn/text_render.h"
#include "vorn_ext/data/explorer.h"
#include "vorn_ext/data/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace explorer = vorn_ext::data::explorer;
  vorn::fuzz::Input input(data, size);
  const std::uint8_t pick = input.byte();
  auto parsed = vorn_ext::data::json::parse(input.rest());
  if (!parsed) return 0;
  const std::size_t width = 1 + pick % 48;
  static const vorn::Console coloured = vorn::testing::detached_console(48, vorn::ColorSystem::Truecolor);
  static const vorn::Console plain = vorn::testing::detached_console(48);
  const vorn::Console& console = (pick & 0x40) != 0 ? plain : coloured;
  explorer::Explorer x(std::move(parsed).value());
  if ((pick & 0x80) != 0) x.root_label = "doc";
  if ((pick & 0x20) != 0) x.max_length = 3;
  const vorn::StyleResolver resolve = vorn::text_render::resolver(console);
  const vorn::Style* themed = console.theme().get("tree.line");
  std::vector<vorn::Segment> expected;
  for (explorer::Line& line : x.tree_lines(console, width)) {
    if (!expected.empty()) expected.push_back(vorn::Segment::line());
    if (!line.prefix.empty()) expected.emplace_back(line.prefix, themed ? *themed : vorn::Style());
    for (vorn::Segment& s : line.text.render(resolve, vorn::Style())) expected.push_back(std::move(s));
  }
  const std::string want = console.segments_to_string(expected);
  const vorn::ConsoleOptions options = console.options().update_width(width);
  FUZZ_CHECK(console.segments_to_string(x.vorn_render(console, options)) == want);
  std::string encoded;
  vorn::EncodingSink sink(console, encoded);
  x.vorn_render_stream(console, options, sink);
  FUZZ_CHECK(encoded == want);
  return 0;
}
