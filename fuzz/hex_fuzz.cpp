// Hex view and needles: parse_needle gives bytes or a message, never both
// empty; the dump's lines fit the width; every occurrence find_all reports is
// the needle; the same bytes read from a source a few at a time draw the same
// dump.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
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
  // The same bytes read from a source, a few at a time, draw the same dump.
  struct Pieces final : hx::HexSource {
    std::string bytes;
    std::uint64_t size() const override { return bytes.size(); }
    std::size_t read(std::uint64_t at, char* out, std::size_t count) const override {
      if (at >= bytes.size()) return 0;
      return bytes.copy(out, std::min<std::size_t>({count, bytes.size() - at, 3}), at);
    }
  };
  auto source = std::make_shared<Pieces>();
  source->bytes = std::string(rest);
  hx::HexView read(source);
  read.group(group).highlight(needle ? *needle : std::string(rest.substr(0, 2)));
  if (group & 1) read.bytes_per_line(group * 7);
  const auto options = console.options().update_width(width);
  const auto held = view.vorn_render(console, options);
  const auto drawn = read.vorn_render(console, options);
  FUZZ_CHECK(held.size() == drawn.size());
  for (std::size_t i = 0; i < held.size() && i < drawn.size(); ++i) FUZZ_CHECK(held[i].text == drawn[i].text);
  return 0;
}
