// Grapheme clusters and the Unicode inspector: the boundaries start at 0, grow
// strictly, end at the text's end and never fall inside a well-formed UTF-8
// character; the count agrees; the inspector's clusters cover the input in
// order (invalid sequences included) and its summary counts them; drawn in
// either layout, the view puts no control character on a line and no line
// past the width.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "test_support.h"
#include "vorn/console.h"
#include "vorn/segment.h"
#include "vorn/unicode_graphemes.h"
#include "vorn/utf8.h"
#include "vorn_ext/unicode_inspect.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::string_view text = in.rest();
  namespace g = vorn::unicode_graphemes;

  const std::vector<std::size_t> breaks = g::grapheme_breaks(text);
  FUZZ_CHECK(text.empty() ? breaks.empty() : breaks.front() == 0 && breaks.back() == text.size());
  for (std::size_t k = 1; k < breaks.size(); ++k) {
    FUZZ_CHECK(breaks[k - 1] < breaks[k]);
    FUZZ_CHECK(vorn::utf8::floor_boundary(text, breaks[k]) == breaks[k]);
  }
  FUZZ_CHECK(g::grapheme_count(text) == (breaks.empty() ? 0 : breaks.size() - 1));

  const auto view = vorn_ext::unicode_inspect::UnicodeView::from_bytes(text);
  std::size_t at = 0, valid = 0, invalid = 0;
  for (const auto& c : view.clusters()) {
    FUZZ_CHECK(c.offset == at && !c.bytes.empty());
    FUZZ_CHECK(text.substr(at, c.bytes.size()) == c.bytes);
    at += c.bytes.size();
    (c.text ? valid : invalid) += 1;
  }
  FUZZ_CHECK(at == text.size());
  FUZZ_CHECK(view.summary.graphemes == valid && view.summary.invalid == invalid);

  if (text.size() > 128) return 0;  // a table row per cluster: short inputs keep runs fast
  static const vorn::Console console = vorn::testing::make_console(100);
  for (std::size_t width : {100, 60}) {
    const std::vector<vorn::Segment> segments = view.vorn_render(console, console.options().update_width(width));
    for (const vorn::Segment& s : segments) {
      char32_t c;
      for (std::size_t i = 0; i < s.text.size();) {
        i += vorn::utf8::decode(s.text, i, c);
        FUZZ_CHECK(c == '\n' || !(c < 0x20 || (c >= 0x7F && c <= 0x9F)));
      }
    }
    for (const vorn::Line& line : vorn::Segment::split_lines(segments)) FUZZ_CHECK(vorn::line_cell_length(line) <= width);
  }
  return 0;
}
