// The property the chart harnesses share: a drawn chart is a block. No
// control segment, control character or bidi formatting character reaches
// the output, every line has the same width, and none is wider than asked.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "vorn/cells.h"
#include "vorn/segment.h"
#include "vorn/utf8.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::chart::fuzz {

inline void check_block(const std::vector<vorn::Segment>& segments, std::size_t width) {
  std::string out;
  for (const auto& s : segments) {
    FUZZ_CHECK(!s.control);
    out += s.text;
  }
  char32_t c;
  std::size_t line_width = 0;
  std::optional<std::size_t> block;
  auto end_line = [&] {
    FUZZ_CHECK(line_width <= width);
    if (block) FUZZ_CHECK(*block == line_width);
    block = line_width;
    line_width = 0;
  };
  for (std::size_t i = 0; i < out.size();) {
    i += vorn::utf8::decode(out, i, c);
    if (c == '\n') {
      end_line();
      continue;
    }
    FUZZ_CHECK(c >= 0x20 && !(c >= 0x7f && c <= 0x9f));
    FUZZ_CHECK(!sanitize::is_bidi_control(c));
    line_width += vorn::cells::char_cell_width(c);
  }
  end_line();
}

}  // namespace vorn_ext::chart::fuzz
