// Grapheme clusters and the Unicode inspector: the boundaries start at 0, grow
// strictly, end at the text's end and never fall inside a well-formed UTF-8
// character; the count agrees; the inspector's clusters cover the input in
// order (invalid sequences included) and its summary counts them.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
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
  return 0;
}
