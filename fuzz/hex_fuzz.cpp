// Hex view and needles: parse_needle gives bytes or a message, never both
// empty; the dump's lines fit the width; every occurrence find_all reports is
// the needle.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn_ext/hex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::size_t width = 1 + in.byte() % 120;
  const std::size_t group = in.byte() % 40;
  const std::string_view rest = in.rest();
  namespace hx = vorn_ext::hex;
  auto needle = hx::parse_needle(rest);
  if (needle) FUZZ_CHECK(!needle->empty());
  else FUZZ_CHECK(!needle.error().empty());
  hx::HexView view{std::string(rest)};
  view.group(group).highlight(needle ? *needle : std::string(rest.substr(0, 2)));
  if (group & 1) view.bytes_per_line(group * 7);
  const auto& console = vorn::fuzz::console();
  FUZZ_CHECK(vorn::fuzz::lines_fit(view.vorn_render(console, console.options().update_width(width)), width));
  if (needle) {
    for (std::size_t at : hx::find_all(rest, *needle)) FUZZ_CHECK(rest.substr(at, needle->size()) == *needle);
  }
  return 0;
}
