// Theme files: any text reads as a theme or as an error, never anything else,
// and a theme read keeps a style for each of its names.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/theme.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const bool inherit = (in.byte() & 1) != 0;
  vorn::VornResult<vorn::Theme> theme = vorn::Theme::from_file(in.rest(), inherit);
  if (theme && inherit) FUZZ_CHECK(theme->styles().size() >= vorn::Theme::default_shared().styles().size());
  return 0;
}
