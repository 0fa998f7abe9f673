// Standard input's lines as the list commands read them, the text arriving in
// pieces of a size the first byte gives (1 to 256 bytes): the lines are those
// of the whole text made valid UTF-8 and then split, whatever the pieces.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/utf8_text.h"
#include "vorn_cli/interactive.h"
#include "vorn_cli/line_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = std::size_t{data[0]} + 1;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<std::string> got;
  vorn_cli::interactive::LineSplitter splitter;
  auto line = [&](std::string_view l) { got.emplace_back(l); };
  for (std::size_t at = 0; at < text.size(); at += piece) splitter.feed(text.substr(at, piece), line);
  splitter.finish(line);
  FUZZ_CHECK(splitter.pending() == 0);

  const std::string whole = vorn::utf8::lossy(text);
  const auto expected = vorn_cli::interactive::split_lines(whole, SIZE_MAX);
  FUZZ_CHECK(expected.has_value());
  FUZZ_CHECK(got.size() == expected->size());
  for (std::size_t i = 0; i < got.size(); ++i) FUZZ_CHECK(got[i] == (*expected)[i]);
  return 0;
}
