// Cell widths: measuring and grapheme splitting agree, set_cell_size always
// gives the width asked for, chop_cells keeps the text and no piece of more than
// one cluster is wider than the width, and split_text_inner keeps the widths.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/cells.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::size_t width = in.byte() % 24;
  const std::string_view text = in.rest();
  namespace cells = vorn::cells;

  const std::size_t len = cells::cell_len(text);
  const cells::Graphemes g = cells::split_graphemes(text);
  FUZZ_CHECK(g.total == len);
  std::size_t at = 0;
  for (const cells::GraphemeSpan& span : g.spans) {
    FUZZ_CHECK(span.start == at && span.start < span.end && span.end <= text.size());
    at = span.end;
  }
  FUZZ_CHECK(at == text.size());

  FUZZ_CHECK(cells::cell_len(cells::set_cell_size(text, width)) == width);

  const std::vector<std::string> pieces = cells::chop_cells(text, width);
  std::string rejoined;
  for (const std::string& piece : pieces) {
    rejoined += piece;
    if (width > 0 && cells::split_graphemes(piece).spans.size() > 1) {
      FUZZ_CHECK(cells::cell_len(piece) <= width);
    }
  }
  FUZZ_CHECK(rejoined == text);
  FUZZ_CHECK(!text.empty() || pieces.size() == (width == 0 ? 1u : 0u));

  const auto [left, right] = cells::split_text_inner(text, width);
  if (width <= len) FUZZ_CHECK(cells::cell_len(left) == width);
  FUZZ_CHECK(cells::cell_len(left) + cells::cell_len(right) >= len);
  return 0;
}
