// Image header sniffing of micro-asset packages: no crash and no read outside
// the input; a result has both sides non-zero, at least one frame, and, for a
// GIF or WebP, at most one frame past the bound (an APNG reports its declared
// count); every failure is an InvalidImage with a message.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_support.h"
#include "vorn_micro/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input input(data, size);
  const std::uint32_t bound = input.byte();
  const std::string_view rest = input.rest();
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());
  auto sniffed = vorn_micro::image::sniff(bytes, bound);
  if (sniffed) {
    FUZZ_CHECK(sniffed->width > 0 && sniffed->height > 0 && sniffed->frames >= 1);
    if (sniffed->format == vorn_micro::SniffedFormat::Gif || sniffed->format == vorn_micro::SniffedFormat::Webp)
      FUZZ_CHECK(sniffed->frames <= std::max<std::uint32_t>(bound, 1) + 1);
  } else {
    FUZZ_CHECK(sniffed.error().kind == vorn_micro::MicroErrorKind::InvalidImage && !sniffed.error().text.empty());
  }
  return 0;
}
